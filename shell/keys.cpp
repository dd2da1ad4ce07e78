/*
 * Turns a key, with its Shift and Ctrl state, into a KeyAction (a command number, a scroll step or
 * the exit request) and then carries it out in the main window. KeyToAction reads shared state: a
 * tall picture turns the page and arrow keys into vertical scrolling, and without a loaded
 * animation the space bar does nothing. MainWindowKeyDown shows the cursor for every key except
 * the comma, drops marked actions while the opening bitmap is shown, and dispatches the rest.
 */
#include "shell/keys.h"

#include "platform/window_events.h"
#include "shell/commands.h"
#include "shell/display.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"

namespace {

// Builds a command action; the flag marks commands that MainWindowKeyDown drops while the opening
// bitmap is shown.
KeyAction Send(int command, bool ignoredOnOpeningBitmap = false)
{
    KeyAction action;
    action.What = KeyAction::SendCommand;
    action.Command = command;
    action.IgnoredOnOpeningBitmap = ignoredOnOpeningBitmap;
    return action;
}

KeyAction Scroll(ScrollBar bar, ScrollAction how)
{
    KeyAction action;
    action.What = KeyAction::ScrollBy;
    action.Bar = bar;
    action.How = how;
    return action;
}

// Keys marked so are ignored while the opening bitmap is shown.
constexpr bool Dagger = true;

} // namespace

KeyAction KeyToAction(int key, bool shift, bool ctrl)
{
    // The codes 97 to 122 (the keypad's digits and operators, F2 to F11) act like the letter
    // 32 below them; F1 is the help key instead.
    if (key >= 97 && key <= 122 && key != VK_F1)
        key -= 32;
    // Read once per key. When PictureIsTall holds, Page Up, Page Down, Up and Down scroll;
    // otherwise they send commands 25, 24, 23 and 22.
    const bool tall = PictureIsTall();
    switch (key) {
    case VK_TAB: return Send(400);
    case VK_RETURN:
    // Enter and Escape share one action, and ExitKey chooses between the thumbnail sheet and
    // leaving.
    case VK_ESCAPE: {
        KeyAction action;
        action.What = KeyAction::Exit;
        return action;
    }
    case VK_SPACE:
        // Without a loaded animation the space bar gives the empty action, which MainWindowKeyDown
        // ignores.
        if (!AnimationLoaded())
            return {};
        return Send(ctrl ? 1210 : 1209);
    case VK_PRIOR: return tall ? Scroll(ScrollBar::Vertical, ScrollAction::PageUp) : Send(25);
    case VK_NEXT: return tall ? Scroll(ScrollBar::Vertical, ScrollAction::PageDown) : Send(24);
    case VK_END: return Scroll(ScrollBar::Horizontal, ScrollAction::PageDown);
    case VK_HOME: return ctrl ? Send(148) : Scroll(ScrollBar::Horizontal, ScrollAction::PageUp);
    case VK_LEFT: return Scroll(ScrollBar::Horizontal, ScrollAction::LineUp);
    case VK_RIGHT: return Scroll(ScrollBar::Horizontal, ScrollAction::LineDown);
    case VK_UP: return tall ? Scroll(ScrollBar::Vertical, ScrollAction::LineUp) : Send(23);
    case VK_DOWN: return tall ? Scroll(ScrollBar::Vertical, ScrollAction::LineDown) : Send(22);
    case '1': return Send(120, Dagger);
    case '2': return Send(98);
    case '3': return Send(97, Dagger);
    case '5': return Send(38, Dagger);
    case '6': return Send(49, Dagger);
    case '7': return Send(30, Dagger);
    case '8': return Send(29, Dagger);
    case '9': return Send(28, Dagger);
    case 'A': return Send(ctrl ? 4 : 5, Dagger);
    // Ctrl is tested before Shift here, so Ctrl+Shift+B sends 1050.
    case 'B': return Send(ctrl ? 1050 : shift ? 151 : 10, Dagger);
    case 'C': return Send(shift ? 169 : ctrl ? 90 : 41, Dagger); // Shift wins over Ctrl
    case 'D': return ctrl ? Send(515, Dagger) : Send(15);
    case 'E': return Send(ctrl ? 70 : 83, Dagger);
    case 'F': return Send(17);
    case 'G': return ctrl ? Send(1300, Dagger) : Send(43);
    case 'H': return Send(14, Dagger);
    case 'I': return Send(ctrl ? 140 : 42, Dagger);
    case 'J': return Send(62, Dagger);
    case 'K': return Send(66, Dagger);
    // Each of the four modifier combinations picks its own command; for example, Ctrl+L sends 24
    // and Ctrl+Shift+L sends 25, the same numbers as Page Down and Page Up on a picture that is
    // not tall.
    case 'L': return Send(ctrl && shift ? 25 : ctrl ? 24 : shift ? 23 : 22);
    case 'M': return Send(44, Dagger);
    case 'N': return Send(16);
    case 'O': return Send(2);
    case 'P': return Send(ctrl ? 200 : 7, Dagger);
    case 'Q': return Send(18);
    case 'R': return Send(shift ? 170 : ctrl ? 137 : 3, Dagger); // Shift wins over Ctrl
    case 'S': return ctrl ? Send(13) : Send(120, Dagger);
    // Here Ctrl wins over Shift, so Ctrl+Shift+T sends 134.
    case 'T': return ctrl ? Send(134, Dagger) : shift ? Send(135) : Send(19, Dagger);
    case 'U': return Send(82, Dagger);
    case 'V': return ctrl ? Send(91) : Send(20, Dagger);
    case 'W': return Send(ctrl ? 9 : 21, Dagger);
    case 'X': return Send(26);
    case 'Y': return Send(ctrl ? 51 : 27);
    case 'Z': return Send(ctrl ? 50 : 11);
    case VK_F1: return Send(110);
    case VK_OEM_PLUS: return Send(52);
    case VK_OEM_COMMA: return Send(150, Dagger);
    // Unlisted keys, including the digits 0 and 4, give None.
    default: return {};
    }
}

namespace {

// Escape or Enter: back to the thumbnail sheet, or leave the program (asking first unless
// Shift is held).
void ExitKey(WindowHandle window, bool shift)
{
    // In thumbnail mode 2 the key goes back to mode 1 and redraws the sheet through the hook
    // instead of exiting.
    if (ThumbnailMode == 2) {
        ThumbnailMode = 1;
        if (ShowThumbnailSheetHook)
            ShowThumbnailSheetHook(window);
        return;
    }
    // Shift skips the question; any answer other than Yes keeps the program open.
    if (!shift && ThePlatform().MessageBox(window, "Do you wish to exit QOB?", "Leave QOB?",
                                           MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return;
    // The help hook runs before the window closes, and ThumbnailMode is reset to 0 only after
    // CloseWindow returns.
    if (HelpQuitHook)
        HelpQuitHook();
    ThePlatform().CloseWindow(window);
    ThumbnailMode = 0;
}

} // namespace

void MainWindowKeyDown(WindowHandle window, int key, bool shift, bool ctrl)
{
    // The comma key, which sends command 150, is the only key that leaves the cursor state alone.
    if (key != VK_OEM_COMMA) {
        CursorWanted = true;
        ShowCursorState(true);
    }
    const KeyAction action = KeyToAction(key, shift, ctrl);
    // The check uses the flag on the action, so unmarked keys such as O or F1 still work over the
    // opening bitmap.
    if (action.IgnoredOnOpeningBitmap && OpeningBitmapShown)
        return;
    switch (action.What) {
    case KeyAction::SendCommand: MainWindowCommand(window, action.Command); break;
    case KeyAction::ScrollBy: ScrollPicture(window, action.Bar, action.How, 0); break;
    case KeyAction::Exit: ExitKey(window, shift); break;
    case KeyAction::None: break;
    }
}
