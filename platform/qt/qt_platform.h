// The desktop backend: Qt 6 Widgets. One main window (class "Viewer"): a menu bar built from
// the shell's menus, a client widget that paints the picture through the shell's paint
// handler, two scroll bars, and the toolkit's message boxes, file dialogs, timers and
// cursors. Dialogs are built from the templates of resources/dialog_templates.h and driven
// by the portable dialog procedures.
#pragma once

#include <memory>

#include "platform/platform.h"

class QWidget;
class QMainWindow;

// Makes the application object when there is none yet (with these arguments), then the
// backend and its main window. The window is the MainWindow handle of the run.
std::unique_ptr<Platform> MakeQtPlatform(int& argc, char** argv);

// The backend's main window and its client area (tests grab them).
QMainWindow* QtMainWindow(WindowHandle window);
QWidget* QtClientWidget(WindowHandle window);

// The handle of the Qt backend's main window.
WindowHandle QtWindowHandle(Platform& platform);
