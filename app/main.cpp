// Program entry: picks the backend, creates the main window, runs the loop.
//
// With a display (DISPLAY or WAYLAND_DISPLAY set) the desktop window runs; without one
// the headless backend runs, which is enough for command-line conversions.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/connections.h"
#include "app/program_info.h"
#include "collections/batch.h"
#include "core/current_image.h"
#include "platform/headless/headless_platform.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"

#ifdef QOB_HAVE_QT
#include <QApplication>

#include "platform/qt/qt_platform.h"
#endif

namespace {

#ifdef QOB_HAVE_QT
bool DisplayAvailable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}
#endif

int RunHeadless(const std::vector<std::string>& arguments)
{
    SetPlatform(std::make_unique<HeadlessPlatform>());
    MainWindow = nullptr;
    ConnectProgram();
    const int batch = CreateMainWindow(MainWindow, arguments);
    if (batch != 2) {
        std::fprintf(stderr,
                     "qob: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "only command-line conversions run without one. See qob --help.\n");
        ThePlatform().CloseWindow(MainWindow);
        return 2;
    }
    ThePlatform().RunLoop();
    return ProgramExitCode;
}

#ifdef QOB_HAVE_QT
int RunDesktop(int& argc, char** argv, const std::vector<std::string>& arguments)
{
    std::unique_ptr<Platform> platform = MakeQtPlatform(argc, argv);
    MainWindow = QtWindowHandle(*platform);
    SetPlatform(std::move(platform));
    ConnectProgram();
    CreateMainWindow(MainWindow, arguments);
    ThePlatform().ShowWindow(MainWindow);
    ThePlatform().RunLoop();
    const int code = ProgramExitCode;
    // The window goes before the application object.
    SetPlatform(nullptr);
    delete QApplication::instance();
    return code;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    KeepFreedPictureMemory();

    std::vector<std::string> arguments;
    for (int k = 1; k < argc; ++k)
        arguments.emplace_back(argv[k]);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::printf("%s", ProgramHelpText);
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::printf("%s %s\n", ProgramName, ProgramVersion);
        return 0;
    }
    for (const std::string& ignored : IgnoredArguments(arguments))
        std::fprintf(stderr, "qob: ignored argument: %s\n", ignored.c_str());
#ifdef QOB_HAVE_QT
    if (DisplayAvailable())
        return RunDesktop(argc, argv, arguments);
#endif
    return RunHeadless(arguments);
}
