// What a backend delivers to the main window: the portable handlers of the shell.
// Each backend calls these from its run loop; they are the window procedure's entries.
#pragma once

#include "platform/platform.h"

// A tick of timer `id` (1 slide show, 2 animation, 3 auto exit, 4 batch step, 5 ZAAP poll).
void MainWindowTimer(WindowHandle window, int id);

// The window is closing: stop timers, write the settings, free the picture.
void MainWindowDestroy(WindowHandle window);
