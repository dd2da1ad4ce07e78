// A viewer for the desktop checks that need more than one program on a real display: the
// whole program (the Qt backend, the program's connections, its main window) driven by its
// commands instead of keys, so that a test can have two viewers share the clipboard, or
// have one capture the screen with another program's window on it.
//
//   qob_desktop_peer copy PICTURE
//       opens PICTURE, copies it (Copy), writes "copied" on standard output and keeps the
//       clipboard until its standard input closes
//   qob_desktop_peer paste OUT.bmp
//       waits for a picture on the clipboard, pastes it (Paste) and saves it as OUT.bmp
//   qob_desktop_peer copytext TEXT
//       puts TEXT on the clipboard the way the Exif report's Copy button does, writes
//       "copied" and keeps the clipboard until its standard input closes
//   qob_desktop_peer readtext OUT.txt
//       waits for a text on the clipboard and writes its bytes (UTF-8) into OUT.txt
//   qob_desktop_peer capture 97|98 OUT.bmp [PICTURE]
//       shows PICTURE (or the opening picture), captures the active window (97) or the
//       screen (98) and saves the capture as OUT.bmp
//
// Exit status 0 when done, 1 with the reason on standard error. A message box the program
// shows ends the run (its text is the reason): nobody is there to answer it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include "app/connections.h"
#include "core/current_image.h"
#include "core/save_pipeline.h"
#include "platform/qt/qt_platform.h"
#include "platform/window_events.h"
#include "shell/main_window.h"

namespace {

int ExitCode = 0;

void Finish(int code, const std::string& reason = {})
{
    if (!reason.empty())
        std::fprintf(stderr, "qob_desktop_peer: %s\n", reason.c_str());
    ExitCode = code;
    ThePlatform().CloseWindow(MainWindow);
}

// Calls `act` once `ready` holds, checking every 20 ms; after `limit` milliseconds the run
// fails with `what`.
void When(std::function<bool()> ready, std::function<void()> act, int limit, const std::string& what)
{
    auto* timer = new QTimer;
    auto* started = new QElapsedTimer;
    started->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        const bool now = ready();
        if (!now && started->elapsed() < limit)
            return;
        timer->stop();
        timer->deleteLater();
        delete started;
        if (now)
            act();
        else
            Finish(1, "timed out waiting for " + what);
    });
    timer->start(20);
}

// A box on screen ends the run with its text.
void WatchForBoxes()
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        const std::string text = box->text().toStdString();
        box->done(QMessageBox::Cancel);
        // Said at once: the command that showed it may end the run before the timer below.
        std::fprintf(stderr, "qob_desktop_peer: the program showed a box: %s\n", text.c_str());
        QTimer::singleShot(0, [] { Finish(1); });
    });
    timer->start(50);
}

bool WindowShown()
{
    const QWindow* window = QtMainWindow(MainWindow)->windowHandle();
    return window && window->isExposed();
}

// Saves the current picture as a BMP file and ends the run.
void Saved(const std::string& path)
{
    SaveKind = 0;
    if (WriteCurrentImage(MainWindow, path) < 0)
        Finish(1, "the picture could not be saved as " + path);
    else
        Finish(0);
}

// Says "copied" and serves the clipboard from this process until standard input closes.
void KeepClipboard();

void Copy()
{
    MainWindowCommand(MainWindow, 90);
    if (!ThePlatform().ClipboardHasPicture()) {
        Finish(1, "the clipboard holds no picture after Copy");
        return;
    }
    KeepClipboard();
}

void CopyText(const std::string& text)
{
    if (!ThePlatform().WriteClipboardText(text)) {
        Finish(1, "the clipboard refused the text");
        return;
    }
    KeepClipboard();
}

bool ClipboardHasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

void ReadText(const std::string& out)
{
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    std::ofstream file(out, std::ios::binary);
    file.write(text.constData(), text.size());
    if (!file.flush())
        Finish(1, "could not write " + out);
    else
        Finish(0);
}

void KeepClipboard()
{
    std::printf("copied\n");
    std::fflush(stdout);
    // The clipboard is served from this process: it stays until the test is done with it.
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input, &QSocketNotifier::activated, [input] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input->setEnabled(false);
            Finish(0);
        }
    });
}

void Paste(const std::string& out)
{
    MainWindowCommand(MainWindow, 91);
    if (CurrentImage.Title.rfind("QOB: (Clipboard", 0) != 0) {
        Finish(1, "Paste gave no picture (title \"" + CurrentImage.Title + "\")");
        return;
    }
    Saved(out);
}

void Capture(int command, const std::string& out)
{
    MainWindowCommand(MainWindow, command);
    if (CurrentImage.Title.rfind("QOB: (Capture", 0) != 0) {
        Finish(1, "the capture gave no picture (title \"" + CurrentImage.Title + "\")");
        return;
    }
    Saved(out);
}

int Usage()
{
    std::fprintf(stderr, "usage: qob_desktop_peer copy PICTURE | paste OUT.bmp | copytext TEXT | readtext OUT.txt | capture 97|98 OUT.bmp [PICTURE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2)
        return Usage();
    const std::string& role = args[0];
    std::vector<std::string> opening;
    int command = 0;
    std::string out;
    if (role == "copy" && args.size() == 2) {
        opening = {args[1]};
    } else if ((role == "paste" || role == "copytext" || role == "readtext") && args.size() == 2) {
        out = args[1];
    } else if (role == "capture" && (args.size() == 3 || args.size() == 4) && (args[1] == "97" || args[1] == "98")) {
        command = std::atoi(args[1].c_str());
        out = args[2];
        if (args.size() == 4)
            opening = {args[3]};
    } else {
        return Usage();
    }

    std::unique_ptr<Platform> platform = MakeQtPlatform(argc, argv);
    MainWindow = QtWindowHandle(*platform);
    SetPlatform(std::move(platform));
    ConnectProgram();
    WatchForBoxes();
    CreateMainWindow(MainWindow, opening);
    ThePlatform().ShowWindow(MainWindow);
    constexpr int Limit = 30000;
    if (role == "copy")
        When(WindowShown, Copy, Limit, "the window to show");
    else if (role == "paste")
        When([] { return WindowShown() && ThePlatform().ClipboardHasPicture(); }, [out] { Paste(out); }, Limit,
             "a picture on the clipboard");
    else if (role == "copytext")
        When(WindowShown, [out] { CopyText(out); }, Limit, "the window to show");
    else if (role == "readtext")
        When([] { return WindowShown() && ClipboardHasText(); }, [out] { ReadText(out); }, Limit,
             "a text on the clipboard");
    else
        When(WindowShown, [command, out] { Capture(command, out); }, Limit, "the window to show");
    ThePlatform().RunLoop();
    SetPlatform(nullptr);
    delete QApplication::instance();
    return ExitCode;
}
