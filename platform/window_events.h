// What a backend delivers to the main window: the portable handlers of the shell.
// Each backend calls these from its run loop; they are the window procedure's entries.
#pragma once

#include "platform/platform.h"

// Virtual-key codes. Letters and digits are their capital ASCII codes ('A', '7').
enum : int {
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21, // Page Up
    VK_NEXT = 0x22,  // Page Down
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_NUMPAD0 = 0x60, // to VK_NUMPAD9 = 0x69
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, // to VK_F11 = 0x7A
    VK_OEM_PLUS = 0xBB,  // the '=' key
    VK_OEM_COMMA = 0xBC, // the ',' key
};

// A menu item or a command the shell sends itself (the command numbers of the table).
void MainWindowCommand(WindowHandle window, int command);

// A key pressed, as a virtual-key code (below), with the modifiers held.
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

// The window was moved or sized, by the user or by MoveWindow: `place` is its new place on
// the screen, frame, caption and menu included, as WindowPlace gives it.
void MainWindowMove(WindowHandle window, const PixelRect& place);

// The menu bar is opened, and one of its popups (by position: 0 File, 1 Edit, 2 View,
// 3 Image, 4 Setup, 5 Help) is about to show.
void MainWindowInitMenu(WindowHandle window);
void MainWindowInitMenuPopup(WindowHandle window, int position);

// A tick of timer `id` (1 slide show, 2 animation, 3 auto exit, 4 batch step, 5 ZAAP poll).
void MainWindowTimer(WindowHandle window, int id);

// The window is closing: stop timers, write the settings, free the picture.
void MainWindowDestroy(WindowHandle window);
