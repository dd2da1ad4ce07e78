// The in-memory backend: no window, a virtual clock, boxes answered from a script.
//
// Tests use it to drive the program and to read back what it showed: every message box
// (text, caption, style), every beep, every title, every batch log line. With no script
// a box is written to standard error and answered with its default button, so a run on a
// machine without a display never blocks. Timers run on a virtual clock: the run loop
// fires the earliest one at once, without sleeping, so a batch run's one-second first tick
// and its exit delay cost no wall time.
//
// The window is a rectangle on a screen of the size a test sets: moving it, showing or
// hiding a scroll bar and going full screen change the client area and tell the shell at
// once (MainWindowSize, and MainWindowMove for a new place), as the desktop does. Menus keep each item's enabled and checked
// state. Paint() runs the shell's paint handler into a frame of 32-bit pixels a test reads,
// with the overlay (the selection) inverted over it as the desktop shows it.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>

#include "platform/platform.h"

// One drawing call of a paint, as the shell made it.
struct PaintCall {
    enum Action { Fill, Draw } Kind;
    PixelRect Source;
    PixelRect Destination;
    const std::uint8_t* Bits = nullptr; // the bitmap drawn
};

// One step of a scripted dialog: set a control, or press one (a Command event).
struct DialogStep {
    enum Action { SetText, SetChecked, SetPosition, Press } Kind;
    int Id = 0;
    std::string Text{};
    int Value = 0;
};

// A bitmap a dialog showed in a picture control through SetPicture (a preview, the Exif
// thumbnail): 24-bit rows bottom-up, 3 x Width bytes a row.
struct RecordedBitmap {
    int Width = 0;
    int Height = 0;
    bool TopLeft = false; // placed at the area's corner rather than centred in it
    std::vector<std::uint8_t> Pixels;
};

// A dialog as it was shown: its name and its controls' state when it ended.
struct RecordedDialog {
    std::string ResourceName;
    std::map<int, std::string> Texts;
    std::map<int, bool> Checks;
    std::map<int, int> Positions;
    std::set<int> Disabled;
    std::map<int, RecordedBitmap> Bitmaps; // the last bitmap each picture control showed
    int BitmapsShown = 0;                  // SetPicture calls, every control counted
    std::set<int> UnknownControls; // ids the procedure used that its template lacks
    int Result = 0;
};

// A print job as the program made it.
struct RecordedPrint {
    std::string DocumentName;
    bool Started = false;
    bool Finished = false;
    struct Draw {
        PixelRect Source;
        PixelRect Destination;
        int BitmapWidth = 0;
        int BitmapHeight = 0;
    };
    std::vector<Draw> Draws;
    struct Text {
        int X = 0;
        int Y = 0;
        std::string Line;
    };
    std::vector<Text> Texts;
};

struct RecordedMessage {
    std::string Text;
    std::string Caption;
    unsigned Style = 0;
};

class HeadlessPlatform : public Platform {
public:
    bool Interactive() const override { return false; }
    int MessageBox(WindowHandle window, const std::string& text, const std::string& caption,
                   unsigned style) override;
    void Beep(unsigned type) override;
    void SetWindowTitle(WindowHandle window, const std::string& title) override;
    std::string WindowTitle(WindowHandle window) const override { return Title; }
    bool SetTimer(WindowHandle window, int id, std::uint32_t milliseconds) override;
    void KillTimer(WindowHandle window, int id) override;
    bool SetStayOnTop(WindowHandle, bool top) override
    {
        StayOnTopCalls.push_back(top);
        return true;
    }
    bool FocusedWindow(WindowHandle, std::uint32_t& nativeId, bool& isWindow) const override
    {
        nativeId = FocusedId;
        isWindow = ViewerFocused;
        return FocusKnown;
    }
    CursorShape SetCursor(CursorShape shape) override;
    void ShowCursor(bool show) override { CursorVisible = show; }
    std::uint16_t DisplayColours() const override { return Colours; }
    ScreenMetrics Metrics() const override { return Screen; }
    void WriteStandardOutput(const std::string& text) override;
    void InvalidateWindow(WindowHandle) override { ++Invalidations; }
    void SetOverlay(WindowHandle window, const std::vector<PixelRect>& inverted) override;
    void ScrollWindow(WindowHandle window, int dx, int dy) override;
    void MoveWindow(WindowHandle window, const PixelRect& place) override;
    PixelRect WindowPlace(WindowHandle) const override { return Place; }
    ClientArea ClientSize(WindowHandle window) const override;
    void ShowWindow(WindowHandle) override
    {
        Visible = true;
        Minimised = false;
        CaptureSteps.push_back("show");
    }
    bool IsWindowMinimised(WindowHandle) const override { return Minimised; }
    void SetFullScreen(WindowHandle window, bool fullScreen) override;
    void SetScrollRange(WindowHandle window, ScrollBar bar, int maximum) override;
    void SetScrollPosition(WindowHandle window, ScrollBar bar, int position) override;
    bool HasScrollBar(WindowHandle, ScrollBar bar) const override { return ScrollMaximum(bar) > 0; }
    void SetMenu(WindowHandle window, const MenuBar& menu) override;
    void EnableMenuItem(WindowHandle window, int command, bool enabled) override;
    void CheckMenuItem(WindowHandle window, int command, bool checked) override;
    bool OpenFileDialog(WindowHandle window, FileDialogRequest& request) override;
    bool SaveFileDialog(WindowHandle window, FileDialogRequest& request) override;
    int DialogBox(WindowHandle window, const std::string& resourceName,
                  const DialogProcedure& procedure) override;
    int RunProgram(const std::vector<std::string>& arguments) override;
    bool OpenWithDesktop(const std::string& path) override;
    void CloseWindow(WindowHandle window) override;
    int RunLoop() override;
    bool ClipboardHasPicture() const override { return ClipboardImage.has_value(); }
    bool ReadClipboardPicture(DesktopPicture& picture) override;
    bool WriteClipboardPicture(const BitmapView& picture) override;
    bool WriteClipboardText(const std::string& text) override;
    void HideWindow(WindowHandle) override;
    PixelRect DisplayRectangle() const override { return {0, 0, Screen.ScreenWidth, Screen.ScreenHeight}; }
    void LetWindowsRepaint() override { CaptureSteps.push_back("repaint"); }
    ActiveWindowKind ActiveWindowPlace(WindowHandle window, PixelRect& place) override;
    ScreenGrab GrabScreen(const PixelRect& area, DesktopPicture& picture, std::string& failure) override;
    std::unique_ptr<PrintJob> ChoosePrinter(WindowHandle window, const std::string& documentName) override;

    // The user drags the window or one of its borders to `place`: the shell hears of the
    // new place (and of a new client size), as from the desktop; Places does not list it.
    void UserMovesWindow(const PixelRect& place);

    // Fires timer `id` now, as if it had come due (tests).
    void FireTimer(int id);
    bool TimerRunning(int id) const { return Timers.count(id) != 0; }
    std::uint32_t TimerInterval(int id) const;

    // Runs the shell's paint handler into Frame (black first) and PaintCalls.
    void Paint();
    // A pixel of the last painted frame as 0xRRGGBB.
    std::uint32_t FramePixel(int x, int y) const;
    int ScrollMaximum(ScrollBar bar) const { return bar == ScrollBar::Horizontal ? HorizontalMaximum : VerticalMaximum; }
    int ScrollPosition(ScrollBar bar) const { return bar == ScrollBar::Horizontal ? HorizontalPosition : VerticalPosition; }
    bool MenuItemEnabled(int command) const { return !GreyedItems.count(command); }
    bool MenuItemChecked(int command) const { return CheckedItems.count(command) != 0; }

    // --- What a test sets ---
    std::uint16_t Colours = 0;        // true-colour display
    ScreenMetrics Screen;
    std::vector<bool> StayOnTopCalls; // every SetStayOnTop, in order
    bool FocusKnown = false;          // FocusedWindow answers FocusedId / ViewerFocused
    std::uint32_t FocusedId = 0;
    bool ViewerFocused = false;
    std::set<int> RefusedTimers;      // SetTimer of these ids fails
    std::deque<int> BoxAnswers;       // answers for the next boxes; empty: default button
    // Answers for the next file dialogs: the chosen path and filter position; an empty
    // path cancels. With none left the dialog is cancelled.
    std::deque<FileDialogRequest> FileDialogAnswers;
    // Scripts for the next dialogs, one per dialog opened. A dialog whose script runs out
    // before it ends (or that has none) is cancelled: its procedure gets a press of
    // IDCANCEL, and if it still has not ended it ends with IDCANCEL.
    std::deque<std::vector<DialogStep>> DialogScripts;
    std::deque<int> ProgramResults;   // exit statuses of the next programs run; empty: 0
    // When set, answers RunProgram instead (a test looks at the world as the program would).
    std::function<int(const std::vector<std::string>& arguments)> ProgramRunner;
    bool OpenerWorks = true;          // what OpenWithDesktop answers
    // The clipboard: a picture (none: no picture offered) and a text. A write stores the
    // picture as 24-bit top-down rows.
    std::optional<DesktopPicture> ClipboardImage;
    std::string ClipboardText;
    bool ClipboardRefuses = false;    // the Write calls fail
    // The screen's pixels (24 bits, top-down, Screen's size); none: grabs fail.
    std::optional<DesktopPicture> ScreenPixels;
    bool GrabCancelled = false;       // the user turns down the desktop's question: grabs cancel
    ActiveWindowKind ActiveKind = ActiveWindowKind::Window;
    PixelRect ActivePlace{100, 100, 200, 150};
    // The printer: none cancels the print dialog. Page size and resolution in device pixels;
    // a text is CharWidth per character wide and TextLineHeight high.
    bool PrinterChosen = true;
    int PrinterPageWidth = 4960, PrinterPageHeight = 7016, PrinterDpi = 600;
    int CharWidth = 50, TextLineHeight = 100;
    bool PrinterRefusesPage = false;  // StartPage fails
    bool PrinterFailsAtEnd = false;   // Finish fails
    bool EchoStandardOutput = true;   // also write batch lines to the real stdout
    bool EchoBoxes = true;            // write unanswered boxes to stderr

    // --- What the program did ---
    std::vector<RecordedMessage> Messages;
    std::vector<unsigned> Beeps;
    std::vector<std::string> Titles;  // every title set, in order
    std::vector<std::string> CaptureSteps; // "hide", "repaint", "grab", "show", in order
    std::vector<PixelRect> Grabs;          // every rectangle grabbed
    std::vector<RecordedPrint> Prints;
    std::string Title;
    std::string StandardOutput;
    std::vector<FileDialogRequest> FileDialogsShown;
    std::vector<RecordedDialog> DialogsShown;
    std::vector<std::vector<std::string>> ProgramsRun; // each program's arguments, in order
    std::vector<std::string> OpenedFiles;             // OpenWithDesktop paths, in order
    CursorShape Cursor = CursorShape::Arrow;
    bool CursorVisible = true;
    PixelRect Place{160, 120, 500, 300}; // the window as created
    std::vector<PixelRect> Places;       // every MoveWindow, in order
    bool FullScreen = false;
    bool Visible = false;
    bool Minimised = false;              // the user minimised the window; ShowWindow restores it
    int HorizontalMaximum = 0, VerticalMaximum = 0;
    int HorizontalPosition = 0, VerticalPosition = 0;
    std::vector<std::pair<int, int>> Scrolls; // ScrollWindow offsets
    MenuBar Menu;
    std::set<int> GreyedItems;
    std::set<int> CheckedItems;
    std::vector<std::uint32_t> Frame;     // the last paint, top-down rows of 0xFFRRGGBB
    ClientArea FrameSize;
    std::vector<PaintCall> PaintCalls;
    std::vector<PixelRect> Overlay;                // the areas shown inverted now
    std::vector<std::vector<PixelRect>> Overlays;  // every SetOverlay, in order
    int Invalidations = 0;
    bool Closed = false;
    int ExitCode = 0;
    std::uint64_t Clock = 0;          // virtual milliseconds since start

private:
    // Tells the shell of a changed client area.
    void ReportClientSize(ClientArea before);
    // Puts the window at `place` and tells the shell.
    void PlaceWindow(const PixelRect& place);

    struct Timer {
        std::uint32_t Interval;
        std::uint64_t Due;
    };
    std::map<int, Timer> Timers;
};

// The headless backend in use, or nullptr when another backend runs.
HeadlessPlatform* Headless();
