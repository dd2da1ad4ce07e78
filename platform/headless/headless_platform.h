// The in-memory backend: no window, a virtual clock, boxes answered from a script.
//
// Tests use it to drive the program and to read back what it showed: every message box
// (text, caption, style), every beep, every title, every batch log line. With no script
// a box is written to standard error and answered with its default button, so a run on a
// machine without a display never blocks. Timers run on a virtual clock: the run loop
// fires the earliest one at once, without sleeping, so a batch run's one-second first tick
// and its exit delay cost no wall time.
#pragma once

#include <deque>
#include <map>
#include <set>

#include "platform/platform.h"

// One step of a scripted dialog: set a control, or press one (a Command event).
struct DialogStep {
    enum Action { SetText, SetChecked, SetPosition, Press } Kind;
    int Id = 0;
    std::string Text;
    int Value = 0;
};

// A dialog as it was shown: its name and its controls' state when it ended.
struct RecordedDialog {
    std::string ResourceName;
    std::map<int, std::string> Texts;
    std::map<int, bool> Checks;
    std::map<int, int> Positions;
    std::set<int> Disabled;
    int Result = 0;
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
    CursorShape SetCursor(CursorShape shape) override;
    std::uint16_t DisplayColours() const override { return Colours; }
    ScreenMetrics Metrics() const override { return Screen; }
    void WriteStandardOutput(const std::string& text) override;
    void InvalidateWindow(WindowHandle) override { ++Invalidations; }
    bool OpenFileDialog(WindowHandle window, FileDialogRequest& request) override;
    bool SaveFileDialog(WindowHandle window, FileDialogRequest& request) override;
    int DialogBox(WindowHandle window, const std::string& resourceName,
                  const DialogProcedure& procedure) override;
    void CloseWindow(WindowHandle window) override;
    int RunLoop() override;

    // Fires timer `id` now, as if it had come due (tests).
    void FireTimer(int id);
    bool TimerRunning(int id) const { return Timers.count(id) != 0; }
    std::uint32_t TimerInterval(int id) const;

    // --- What a test sets ---
    std::uint16_t Colours = 0;        // true-colour display
    ScreenMetrics Screen;
    std::set<int> RefusedTimers;      // SetTimer of these ids fails
    std::deque<int> BoxAnswers;       // answers for the next boxes; empty: default button
    // Answers for the next file dialogs: the chosen path and filter position; an empty
    // path cancels. With none left the dialog is cancelled.
    std::deque<FileDialogRequest> FileDialogAnswers;
    // Scripts for the next dialogs, one per dialog opened. A dialog whose script runs out
    // before it ends (or that has none) is cancelled: its procedure gets a press of
    // IDCANCEL, and if it still has not ended it ends with IDCANCEL.
    std::deque<std::vector<DialogStep>> DialogScripts;
    bool EchoStandardOutput = true;   // also write batch lines to the real stdout
    bool EchoBoxes = true;            // write unanswered boxes to stderr

    // --- What the program did ---
    std::vector<RecordedMessage> Messages;
    std::vector<unsigned> Beeps;
    std::vector<std::string> Titles;  // every title set, in order
    std::string Title;
    std::string StandardOutput;
    std::vector<FileDialogRequest> FileDialogsShown;
    std::vector<RecordedDialog> DialogsShown;
    CursorShape Cursor = CursorShape::Arrow;
    int Invalidations = 0;
    bool Closed = false;
    int ExitCode = 0;
    std::uint64_t Clock = 0;          // virtual milliseconds since start

private:
    struct Timer {
        std::uint32_t Interval;
        std::uint64_t Due;
    };
    std::map<int, Timer> Timers;
};

// The headless backend in use, or nullptr when another backend runs.
HeadlessPlatform* Headless();
