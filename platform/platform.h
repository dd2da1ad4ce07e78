// The only door between the portable program and the desktop.
//
// Everything above platform/ talks to the screen, the user and the clock through the
// Platform interface below. Two backends implement it: platform/qt/ (the real desktop,
// Qt 6 Widgets) and platform/headless/ (in memory: tests, and runs with no display).
// The calls mirror what the program asks of its desktop: message boxes and beeps, the
// window title, timers by id, the cursor, the display's colour count and metrics,
// standard output for batch log lines, the window's place and scroll bars, menus,
// painting, file dialogs, modal dialogs and closing. What the desktop sends back (commands,
// keys, mouse, paint and size requests, timer ticks) enters the shell through the
// handlers of platform/window_events.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Opaque handle of the main window. The portable code only passes it along.
struct WindowTag;
using WindowHandle = WindowTag*;

// Message-box styles and answers, with the values the program's messages are written for.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONHAND = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Cursor shapes. Hidden is the shape of a cursor the user asked to hide (see ShowCursor).
enum class CursorShape { Arrow, Wait, Hidden, SizeAll };

// Sizes the window-placement code needs, as the desktop reports them.
struct ScreenMetrics {
    int ScreenWidth = 1920;
    int ScreenHeight = 1080;
    int FrameWidth = 4;       // width of a sizing border
    int FrameHeight = 4;      // height of a sizing border
    int CaptionHeight = 23;   // title bar
    int MenuHeight = 20;      // one menu bar line
    int ScrollBarWidth = 17;  // a vertical scroll bar
    int ScrollBarHeight = 17; // a horizontal scroll bar
    int MinWindowWidth = 136; // the narrowest a framed window can be
};

// A rectangle in pixels: of the screen for window places, of the client area for painting.
struct PixelRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct ClientArea {
    int Width = 0;
    int Height = 0;
    bool operator==(const ClientArea&) const = default;
};

enum class ScrollBar { Horizontal, Vertical };

// A picture to paint: 24-bit pixels blue, green, red; rows bottom-up (row 0 of the memory is
// the bottom row on screen), `Stride` bytes apart. The backend reads it in place.
struct BitmapView {
    const std::uint8_t* Bits = nullptr;
    int Width = 0;
    int Height = 0;
    std::int64_t Stride = 0;
};

// What a paint request draws on: the client area, black before the shell paints. Source
// rectangles count rows from the top of the picture as it is shown.
class PaintSurface {
public:
    virtual ~PaintSurface() = default;
    virtual ClientArea Size() const = 0;
    virtual void FillBlack(const PixelRect& area) = 0;
    // Draws `source` of the bitmap into `destination`, deleting or repeating rows and
    // columns (no averaging); parts outside the client area or the bitmap stay as they were.
    virtual void DrawBitmap(const BitmapView& bitmap, const PixelRect& source, const PixelRect& destination) = 0;
    // A solid colour, and a text word-wrapped and centred both ways in `area`.
    virtual void FillColour(const PixelRect& area, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        (void)red;
        (void)green;
        (void)blue;
        FillBlack(area);
    }
    virtual void DrawCentredText(const PixelRect& area, const std::string& text)
    {
        (void)area;
        (void)text;
    }
};

// A menu bar: popups of items. Items are named by their command numbers; the texts keep the
// '&' of the access key and a '\t' before the key text.
struct MenuItem {
    int Command = 0;             // 0: a separator, or a popup when Items is not empty
    std::string Text;
    std::vector<MenuItem> Items; // the items of a popup
};
struct MenuBar {
    std::string Name; // "VIEWER" or "ZAAP"
    std::vector<MenuItem> Popups;
};

// One entry of a file dialog's filter list: the text shown and its patterns.
struct FileFilter {
    std::string Text;
    std::string Pattern;
};

// What a file dialog is asked to do, and what it answers.
struct FileDialogRequest {
    std::vector<FileFilter> Filters;
    int SelectedFilter = 1;        // 1-based position, in and out
    std::string InitialDirectory;  // empty: the current directory
    std::string DefaultExtension;  // without the dot
    std::string FileName;          // offered name in, chosen full path out
};

// Modal dialogs. A dialog is named by its resource name ("ColourDepthDlg", "JPEGQualityDlg"
// ...); the backend renders its template (control ids as the program's dialog resources
// number them). The dialog procedure is portable code: it receives the opening event and
// every command (a button, radio button or check box pressed, an edit box changed, a
// slider moved) and reads and sets the controls by id through DialogControls.
enum class DialogEvent { Init, Command };

class DialogControls {
public:
    virtual ~DialogControls() = default;
    virtual std::string Text(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual bool Checked(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual int Position(int id) const = 0;          // sliders and scroll bars
    virtual void SetRange(int id, int low, int high) = 0;
    virtual void SetPosition(int id, int position) = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void SetFocus(int id) = 0;
    // Shows a picture in a picture control one to one: centred in the control's area (a
    // preview), or at the area's top-left corner with the control sized to the picture (the
    // Exif thumbnail). SetText on the control shows a text instead. The backend copies the
    // pixels: the view may be released after the call.
    enum class PicturePlace { Centred, TopLeft };
    virtual void SetPicture(int id, const BitmapView& bitmap, PicturePlace place = PicturePlace::Centred) = 0;
    virtual void End(int result) = 0;                // closes the dialog; DialogBox returns result
};

using DialogProcedure = std::function<void(DialogControls& controls, DialogEvent event, int controlId)>;

// A picture from the desktop (the clipboard, or the screen), as the desktop decoded it.
// Rows top-down, `Stride` bytes apart. 1, 4 and 8 bits: indices into Palette (leftmost pixel
// in the highest bits); 24: blue, green, red; 32: blue, green, red, unused. Nothing in it is
// trusted: the portable code checks the sizes against the bytes before using them.
struct DesktopPicture {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    std::int64_t Stride = 0;
    std::vector<std::array<std::uint8_t, 3>> Palette; // red, green, blue
    std::vector<std::uint8_t> Bits;
};

// Which window an Active Window capture takes.
enum class ActiveWindowKind { None, NotVisible, Desktop, Window };

// What a screen grab came to: the pixels, a failure, or the user's "no" to a question the
// desktop asked before letting the program read the screen.
enum class ScreenGrab { Taken, Failed, Cancelled };

// One printed page, in the printer's device pixels. Source rectangles count rows from the
// top of the picture as it is shown (as PaintSurface does).
class PrintJob {
public:
    virtual ~PrintJob() = default;
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    virtual int DotsPerInchX() const = 0;
    virtual int DotsPerInchY() const = 0;
    // Starts the document and its page; false when the printer refuses.
    virtual bool StartPage() = 0;
    // Draws `source` of the bitmap scaled into `destination` of the page.
    virtual void DrawBitmap(const BitmapView& bitmap, const PixelRect& source, const PixelRect& destination) = 0;
    virtual int TextWidth(const std::string& text) const = 0;
    virtual int TextHeight(const std::string& text) const = 0;
    // Writes a line of text with its top left corner at (x, y).
    virtual void DrawText(int x, int y, const std::string& text) = 0;
    // Ends the page and the document; false when the output could not be finished.
    virtual bool Finish() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // True when a person can answer boxes and see the window.
    virtual bool Interactive() const = 0;

    // A message box; returns IDOK, IDCANCEL, IDYES or IDNO.
    virtual int MessageBox(WindowHandle window, const std::string& text, const std::string& caption,
                           unsigned style) = 0;
    virtual void Beep(unsigned type) = 0;

    virtual void SetWindowTitle(WindowHandle window, const std::string& title) = 0;
    virtual std::string WindowTitle(WindowHandle window) const = 0;

    // Timers by id. SetTimer replaces a running timer of the same id; it returns false when
    // the desktop refuses the timer. Ticks reach OnTimer (shell) through the run loop.
    virtual bool SetTimer(WindowHandle window, int id, std::uint32_t milliseconds) = 0;
    virtual void KillTimer(WindowHandle window, int id) = 0;

    // Sets the cursor shape and returns the previous one.
    virtual CursorShape SetCursor(CursorShape shape) = 0;
    // Shows or hides the mouse cursor over the window, whatever its shape.
    virtual void ShowCursor(bool show) = 0;

    // 2^(bits per pixel of the screen) kept in 16 bits: 2, 16 and 256 are palette
    // displays; a 24- or 32-bit screen gives 0.
    virtual std::uint16_t DisplayColours() const = 0;
    virtual ScreenMetrics Metrics() const = 0;

    // One batch log line (already ending with a line feed) on standard output.
    virtual void WriteStandardOutput(const std::string& text) = 0;

    // The picture (or its palette) changed: paint the window again.
    virtual void InvalidateWindow(WindowHandle window) = 0;
    // The selection drawn over the picture: each area of the client area shows inverted
    // (every colour byte v as 255 - v; a pixel inside two areas shows as it is) until the
    // next call, and an empty list removes it. The backend draws it over each paint and
    // repaints; the picture's own pixels are never changed.
    virtual void SetOverlay(WindowHandle window, const std::vector<PixelRect>& inverted) = 0;
    // The client area's pixels move by (dx, dy) after a scroll; what is uncovered is painted.
    virtual void ScrollWindow(WindowHandle window, int dx, int dy) = 0;

    // The window's place on the screen, frame, caption and menu included. A backend tells
    // the shell of a new client size (MainWindowSize) before MoveWindow returns when it can,
    // and of every new place, whoever moved or sized the window (MainWindowMove).
    virtual void MoveWindow(WindowHandle window, const PixelRect& place) = 0;
    virtual PixelRect WindowPlace(WindowHandle window) const = 0;
    // The client area: the window without frame, caption, menu and scroll bars.
    virtual ClientArea ClientSize(WindowHandle window) const = 0;
    // Keeps the window above all others (or lets it sink below them) without moving it or
    // taking the focus; false when the desktop refuses.
    virtual bool SetStayOnTop(WindowHandle window, bool top)
    {
        (void)window;
        (void)top;
        return true;
    }
    // The desktop window that has the keyboard focus, as its native id, and whether it is
    // `window` itself. False when the desktop cannot tell.
    virtual bool FocusedWindow(WindowHandle window, std::uint32_t& nativeId, bool& isWindow) const
    {
        (void)window;
        (void)nativeId;
        (void)isWindow;
        return false;
    }
    // Shows the window (normal, not minimised or maximised) and brings it forward.
    virtual void ShowWindow(WindowHandle window) = 0;
    // True while the window is minimised: the user sees it only in the desktop's task bar.
    virtual bool IsWindowMinimised(WindowHandle window) const = 0;
    // Borderless full screen: no frame, caption or menu; the client area is the screen.
    virtual void SetFullScreen(WindowHandle window, bool fullScreen) = 0;

    // Scroll bars: positions run from 0 to `maximum`; a maximum of 0 hides the bar.
    virtual void SetScrollRange(WindowHandle window, ScrollBar bar, int maximum) = 0;
    virtual void SetScrollPosition(WindowHandle window, ScrollBar bar, int position) = 0;
    virtual bool HasScrollBar(WindowHandle window, ScrollBar bar) const = 0;

    // Menus: SetMenu replaces the window's menu bar; items keep their state until changed.
    virtual void SetMenu(WindowHandle window, const MenuBar& menu) = 0;
    virtual void EnableMenuItem(WindowHandle window, int command, bool enabled) = 0;
    virtual void CheckMenuItem(WindowHandle window, int command, bool checked) = 0;

    // File dialogs; false when the user cancels.
    virtual bool OpenFileDialog(WindowHandle window, FileDialogRequest& request) = 0;
    virtual bool SaveFileDialog(WindowHandle window, FileDialogRequest& request) = 0;

    // Runs a modal dialog until its procedure calls End; returns End's result.
    virtual int DialogBox(WindowHandle window, const std::string& resourceName,
                          const DialogProcedure& procedure) = 0;

    // Starts a program of the desktop (found on PATH) without a shell, each argument passed
    // as it is, and waits for it. Its exit status, or -1 when it could not be started.
    virtual int RunProgram(const std::vector<std::string>& arguments) = 0;
    // Opens a file with the desktop's opener for its kind (the help file in a browser);
    // false when the desktop could not.
    virtual bool OpenWithDesktop(const std::string& path) = 0;

    // The clipboard. ReadClipboardPicture is false when the clipboard holds no picture or
    // the desktop cannot decode it; the Write calls (a picture, or a text such as the Exif
    // report) replace what the clipboard holds and are false when the desktop refuses.
    virtual bool ClipboardHasPicture() const = 0;
    virtual bool ReadClipboardPicture(DesktopPicture& picture) = 0;
    virtual bool WriteClipboardPicture(const BitmapView& picture) = 0;
    virtual bool WriteClipboardText(const std::string& text) = 0;

    // Screen capture. HideWindow hides the main window (ShowWindow shows it again);
    // LetWindowsRepaint handles pending events and gives the windows uncovered a moment to
    // repaint before the screen is read. ActiveWindowPlace finds the window an Active Window
    // capture takes, frame included. GrabScreen copies a rectangle of the screen (already
    // clipped to it); Failed, with the reason in `failure`, when the desktop does not let the
    // program read the screen; Cancelled when the user turned down the desktop's question.
    virtual void HideWindow(WindowHandle window) = 0;
    virtual void LetWindowsRepaint() = 0;
    // The whole display, in device pixels.
    virtual PixelRect DisplayRectangle() const = 0;
    virtual ActiveWindowKind ActiveWindowPlace(WindowHandle window, PixelRect& place) = 0;
    virtual ScreenGrab GrabScreen(const PixelRect& area, DesktopPicture& picture, std::string& failure) = 0;

    // Printing: asks the user for a printer (with none installed, for a PDF file to print
    // into) and opens a job named `documentName`; nullptr when the user cancels.
    virtual std::unique_ptr<PrintJob> ChoosePrinter(WindowHandle window, const std::string& documentName) = 0;

    // Closes the main window: the shell's close handling runs, then the run loop ends with
    // the given exit code.
    virtual void CloseWindow(WindowHandle window) = 0;

    // Runs until the window is closed; returns the exit code.
    virtual int RunLoop() = 0;
};

// The backend in use. Set once by the program entry (or a test) before anything else runs.
Platform& ThePlatform();
void SetPlatform(std::unique_ptr<Platform> platform);

// The main window of this run.
extern WindowHandle MainWindow;
