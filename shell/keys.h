// Keys of the main window: virtual-key codes, and what each key does with the modifiers
// held. Every key reaches the command of its menu item, so the two behave the same.
#pragma once

#include "platform/platform.h"
#include "platform/window_events.h"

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
