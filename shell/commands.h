// The command table of the main window: every menu item and internal command by number,
// with its guards, the rule that enables its menu item, and the handler that does the
// work. A key and its menu item reach the same entry, so they behave the same.
#pragma once

#include "platform/platform.h"

using CommandHandler = void (*)(WindowHandle window);

// Guards: a command is refused (does nothing) while one of its guards holds.
enum CommandGuard : unsigned {
    GuardZaap = 1u << 0,          // the ZTreeWin link runs
    GuardAnimation = 1u << 1,     // an animation plays (loaded and not paused)
    GuardPicture = 1u << 2,       // no picture is loaded (or only the opening bitmap shows)
    GuardOpeningBitmap = 1u << 3, // the opening bitmap is shown
    GuardThumbnailOpen = 1u << 4, // a picture opened from a thumbnail sheet is shown
    GuardSlideShow = 1u << 5,     // a slide show runs
    GuardJpegSave = 1u << 6,      // the last Save As was not a JPEG one
};

// When a command's menu item is enabled (besides its handler being connected).
enum class MenuRule {
    Always,
    Editable,        // a picture (not the opening bitmap), no ZAAP link, no animation playing
    UndoAble,        // the undo store holds a snapshot
    Rotatable,       // a picture (not the opening bitmap), no ZAAP link
    JpegOnly,        // the picture is a JPEG file
    NotSlideShow,    // greyed while a slide show runs
    AnimationLoaded, // greyed while no animation is loaded
};

struct CommandEntry {
    int Command;
    unsigned Guards;
    MenuRule Rule;
    CommandHandler Handler; // null: the command's subsystem has not joined yet
};

// The entry of a command, or nullptr for a number the table does not know.
const CommandEntry* FindCommand(int command);

// Connects a command to its handler; its menu item is enabled from then on.
void ConnectCommand(int command, CommandHandler handler);

// True when the command's handler is connected and no guard holds now.
bool CommandAllowed(int command);

// True when the command's menu item is enabled in the present state.
bool MenuItemEnabled(int command);

// The menus: VIEWER, the normal one, and ZAAP, used while the ZTreeWin link runs.
const MenuBar& ViewerMenu();
const MenuBar& ZaapMenu();

// A GIF or cursor animation is loaded; it plays (loaded and not paused).
bool AnimationLoaded();
bool AnimationPlaying();

// Loads the current picture again without the Open dialog, as ReOpen does (for example
// after the GIF animation setting changed).
void ReloadPicture(WindowHandle window);

// Shows or hides the cursor so that it ends in exactly that state.
void ShowCursorState(bool show);
