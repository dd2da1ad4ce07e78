// Keys of the main window: virtual-key codes, and what each key does with the modifiers
// held. Every key reaches the command of its menu item, so the two behave the same.
#pragma once

#include "platform/platform.h"
#include "platform/window_events.h"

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

// What a key asks for.
struct KeyAction {
    enum Kind {
        None,
        SendCommand, // send `Command`
        ScrollBy,    // scroll `Bar` by `How`
        Exit,        // the exit key (asks first unless Shift is held)
    } What = None;
    int Command = 0;
    ScrollBar Bar = ScrollBar::Vertical;
    ScrollAction How = ScrollAction::Other;
    bool IgnoredOnOpeningBitmap = false;
};

// The action of a key in the present state (tall picture, animation loaded).
KeyAction KeyToAction(int key, bool shift, bool ctrl);
