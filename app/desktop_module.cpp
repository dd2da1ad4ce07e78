// The desktop window's entry, built into the module qob-desktop.so with the Qt backend.
// The program opens the module only when a display is there (app/main.cpp); the program's
// own code and state come from the executable, which exports them.
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app/connections.h"
#include "app/desktop_module.h"
#include "core/current_image.h"
#include "platform/qt/qt_platform.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"

extern "C" int QobRunDesktop(int* argc, char** argv, const std::vector<std::string>* arguments)
{
    std::unique_ptr<Platform> platform = MakeQtPlatform(*argc, argv);
    MainWindow = QtWindowHandle(*platform);
    SetPlatform(std::move(platform));
    ConnectProgram();
    CreateMainWindow(MainWindow, *arguments);
    ThePlatform().ShowWindow(MainWindow);
    ThePlatform().RunLoop();
    const int code = ProgramExitCode;
    // The window goes before the application object.
    SetPlatform(nullptr);
    delete QApplication::instance();
    return code;
}
