// Program entry: picks the backend, creates the main window, runs the loop.
//
// With a display (DISPLAY or WAYLAND_DISPLAY set) the desktop window runs: its backend is
// the module qob-desktop.so, opened only then, so that a conversion without a display does
// not load the desktop libraries. Without a display the headless backend runs, which is
// enough for command-line conversions.
#include <dlfcn.h>
#include <unistd.h>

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
#include "app/desktop_module.h"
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

// `why` says why no window can be shown; empty when no display is set.
int RunHeadless(const std::vector<std::string>& arguments, const std::string& why = {})
{
    SetPlatform(std::make_unique<HeadlessPlatform>());
    MainWindow = nullptr;
    ConnectProgram();
    const int batch = CreateMainWindow(MainWindow, arguments);
    if (batch != 2) {
        if (!why.empty())
            std::fprintf(stderr, "qob: %s; only command-line conversions run without it. See qob --help.\n",
                         why.c_str());
        else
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
// The folder of the running program.
std::string ProgramFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// Opens the desktop module (beside the program, else in the library folder of the prefix
// the program is installed under, bin/../lib/quobrix) and finds its entry; nullptr with
// the reason in `why`.
decltype(&QobRunDesktop) OpenDesktopModule(std::string& why)
{
    const std::string folder = ProgramFolder();
    std::string reason;
    const std::string installed = folder + "/../" + QOB_DESKTOP_MODULE_DIR;
    for (const std::string& place : {folder + "/" + DesktopModuleName, installed + "/" + DesktopModuleName}) {
        if (access(place.c_str(), F_OK) != 0)
            continue;
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            reason = error ? error : place;
            continue;
        }
        if (void* entry = dlsym(module, "QobRunDesktop"))
            return reinterpret_cast<decltype(&QobRunDesktop)>(entry);
        reason = place + " has no desktop entry";
        dlclose(module);
    }
    why = "the desktop window cannot start (" +
          (reason.empty() ? std::string(DesktopModuleName) + " was not found beside the program nor in " +
                                installed
                          : reason) +
          ")";
    return nullptr;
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
    if (DisplayAvailable()) {
        std::string why;
        if (const auto runDesktop = OpenDesktopModule(why))
            return runDesktop(&argc, argv, &arguments);
        return RunHeadless(arguments, why);
    }
#endif
    return RunHeadless(arguments);
}
