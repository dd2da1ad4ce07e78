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
