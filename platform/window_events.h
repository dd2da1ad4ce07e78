// What a backend delivers to the main window: the portable handlers of the shell.
// Each backend calls these from its run loop; they are the window procedure's entries.
#pragma once

#include "platform/platform.h"

// A menu item or a command the shell sends itself (the command numbers of the table).
void MainWindowCommand(WindowHandle window, int command);

// A key pressed, as a virtual-key code (shell/keys.h), with the modifiers held.
void MainWindowKeyDown(WindowHandle window, int key, bool shift, bool ctrl);

// Mouse buttons and moves; x and y are client coordinates.
enum class MouseAction { Move, LeftDown, LeftUp, RightDown, MiddleDown, MiddleUp };
void MainWindowMouse(WindowHandle window, MouseAction action, int x, int y, bool shift, bool ctrl);

// The wheel: `notches` > 0 turned forward (away from the user), < 0 backward.
void MainWindowWheel(WindowHandle window, int notches);

// Scroll-bar actions, with the thumb's position for the thumb codes.
enum class ScrollAction { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Other };
void MainWindowScroll(WindowHandle window, ScrollBar bar, ScrollAction action, int thumb);

// The client area must be drawn.
void MainWindowPaint(WindowHandle window, PaintSurface& surface);

// The client area has a new size.
void MainWindowSize(WindowHandle window, int clientWidth, int clientHeight);

// The menu bar is opened, and one of its popups (by position: 0 File, 1 Edit, 2 View,
// 3 Image, 4 Setup, 5 Help) is about to show.
void MainWindowInitMenu(WindowHandle window);
void MainWindowInitMenuPopup(WindowHandle window, int position);

// A tick of timer `id` (1 slide show, 2 animation, 3 auto exit, 4 batch step, 5 ZAAP poll).
void MainWindowTimer(WindowHandle window, int id);

// The window is closing: stop timers, write the settings, free the picture.
void MainWindowDestroy(WindowHandle window);
