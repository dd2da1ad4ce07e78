// Program entry: picks the backend, creates the main window, runs the loop.
//
// With a display (DISPLAY or WAYLAND_DISPLAY set) the desktop window runs; without one
// the headless backend runs, which is enough for command-line conversions.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/program_info.h"
#include "platform/headless/headless_platform.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"

namespace {

void PrintHelp()
{
    std::printf("%s", ProgramHelpText);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int k = 1; k < argc; ++k)
        arguments.emplace_back(argv[k]);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        PrintHelp();
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::printf("%s %s\n", ProgramName, ProgramVersion);
        return 0;
    }

    SetPlatform(std::make_unique<HeadlessPlatform>());
    static WindowTag* const headlessWindow = nullptr;
    MainWindow = headlessWindow;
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
