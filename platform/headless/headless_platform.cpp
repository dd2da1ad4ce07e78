#include "platform/headless/headless_platform.h"

#include <cstdio>
#include <limits>

#include "platform/window_events.h"

namespace {

// The button a box answers when nobody is there: the first of its set, or the second
// when the style names it the default.
int DefaultAnswer(unsigned style)
{
    const bool second = (style & MB_DEFBUTTON2) != 0;
    switch (style & 0xF) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_YESNOCANCEL: return second ? IDNO : IDYES;
    default: return IDOK;
    }
}

} // namespace

HeadlessPlatform* Headless()
{
    return dynamic_cast<HeadlessPlatform*>(&ThePlatform());
}

int HeadlessPlatform::MessageBox(WindowHandle, const std::string& text, const std::string& caption,
                                 unsigned style)
{
    Messages.push_back({text, caption, style});
    if (!BoxAnswers.empty()) {
        const int answer = BoxAnswers.front();
        BoxAnswers.pop_front();
        return answer;
    }
    if (EchoBoxes)
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(style);
}

void HeadlessPlatform::Beep(unsigned type)
{
    Beeps.push_back(type);
}

void HeadlessPlatform::SetWindowTitle(WindowHandle, const std::string& title)
{
    Title = title;
    Titles.push_back(title);
}

bool HeadlessPlatform::SetTimer(WindowHandle, int id, std::uint32_t milliseconds)
{
    if (RefusedTimers.count(id))
        return false;
    Timers[id] = Timer{milliseconds, Clock + milliseconds};
    return true;
}

void HeadlessPlatform::KillTimer(WindowHandle, int id)
{
    Timers.erase(id);
}

std::uint32_t HeadlessPlatform::TimerInterval(int id) const
{
    auto it = Timers.find(id);
    return it == Timers.end() ? 0 : it->second.Interval;
}

CursorShape HeadlessPlatform::SetCursor(CursorShape shape)
{
    const CursorShape old = Cursor;
    Cursor = shape;
    return old;
}

void HeadlessPlatform::WriteStandardOutput(const std::string& text)
{
    StandardOutput += text;
    if (EchoStandardOutput) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

namespace {
bool AnswerFileDialog(std::deque<FileDialogRequest>& answers, std::vector<FileDialogRequest>& shown,
                      FileDialogRequest& request)
{
    shown.push_back(request);
    if (answers.empty())
        return false;
    FileDialogRequest answer = answers.front();
    answers.pop_front();
    if (answer.FileName.empty())
        return false;
    request.FileName = answer.FileName;
    request.SelectedFilter = answer.SelectedFilter;
    return true;
}
} // namespace

bool HeadlessPlatform::OpenFileDialog(WindowHandle, FileDialogRequest& request)
{
    return AnswerFileDialog(FileDialogAnswers, FileDialogsShown, request);
}

bool HeadlessPlatform::SaveFileDialog(WindowHandle, FileDialogRequest& request)
{
    return AnswerFileDialog(FileDialogAnswers, FileDialogsShown, request);
}

namespace {

// The controls of a dialog held in memory.
class HeadlessDialog : public DialogControls {
public:
    explicit HeadlessDialog(RecordedDialog& record) : record_(record) {}
    std::string Text(int id) const override
    {
        auto it = record_.Texts.find(id);
        return it == record_.Texts.end() ? std::string() : it->second;
    }
    void SetText(int id, const std::string& text) override { record_.Texts[id] = text; }
    bool Checked(int id) const override
    {
        auto it = record_.Checks.find(id);
        return it != record_.Checks.end() && it->second;
    }
    void SetChecked(int id, bool checked) override { record_.Checks[id] = checked; }
    int Position(int id) const override
    {
        auto it = record_.Positions.find(id);
        return it == record_.Positions.end() ? 0 : it->second;
    }
    void SetRange(int, int, int) override {}
    void SetPosition(int id, int position) override { record_.Positions[id] = position; }
    void Enable(int id, bool enabled) override
    {
        if (enabled)
            record_.Disabled.erase(id);
        else
            record_.Disabled.insert(id);
    }
    void SetFocus(int) override {}
    void End(int result) override
    {
        if (!ended_) {
            ended_ = true;
            record_.Result = result;
        }
    }
    bool Ended() const { return ended_; }

private:
    RecordedDialog& record_;
    bool ended_ = false;
};

} // namespace

int HeadlessPlatform::DialogBox(WindowHandle, const std::string& resourceName, const DialogProcedure& procedure)
{
    RecordedDialog record;
    record.ResourceName = resourceName;
    std::vector<DialogStep> script;
    if (!DialogScripts.empty()) {
        script = std::move(DialogScripts.front());
        DialogScripts.pop_front();
    }
    HeadlessDialog dialog(record);
    procedure(dialog, DialogEvent::Init, 0);
    for (const DialogStep& step : script) {
        if (dialog.Ended())
            break;
        switch (step.Kind) {
        case DialogStep::SetText: dialog.SetText(step.Id, step.Text); break;
        case DialogStep::SetChecked: dialog.SetChecked(step.Id, step.Value != 0); break;
        case DialogStep::SetPosition: dialog.SetPosition(step.Id, step.Value); break;
        case DialogStep::Press: procedure(dialog, DialogEvent::Command, step.Id); break;
        }
    }
    if (!dialog.Ended())
        procedure(dialog, DialogEvent::Command, IDCANCEL);
    if (!dialog.Ended())
        dialog.End(IDCANCEL);
    DialogsShown.push_back(record);
    return record.Result;
}

void HeadlessPlatform::CloseWindow(WindowHandle window)
{
    if (Closed)
        return;
    Closed = true;
    MainWindowDestroy(window);
    Timers.clear();
}

void HeadlessPlatform::FireTimer(int id)
{
    auto it = Timers.find(id);
    if (it != Timers.end())
        it->second.Due = Clock + it->second.Interval;
    MainWindowTimer(MainWindow, id);
}

int HeadlessPlatform::RunLoop()
{
    // Fire the timer that comes due first, advance the virtual clock to it, repeat.
    // With no timer left nothing can happen any more: the run is over.
    while (!Closed && !Timers.empty()) {
        auto next = Timers.begin();
        for (auto it = Timers.begin(); it != Timers.end(); ++it)
            if (it->second.Due < next->second.Due)
                next = it;
        const int id = next->first;
        Clock = next->second.Due;
        next->second.Due = Clock + next->second.Interval;
        MainWindowTimer(MainWindow, id);
    }
    if (!Closed)
        CloseWindow(MainWindow);
    return ExitCode;
}
