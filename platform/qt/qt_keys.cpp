/*
 * Turns a toolkit key press into the program's virtual-key code: letters and digits become their
 * upper-case ASCII codes, F-keys and named keys get the matching VK_ code, and the keypad modifier
 * picks the numeric-pad codes; any other key gives 0.
 */
#include "platform/qt/qt_keys.h"

#include <QKeyEvent>

#include "platform/window_events.h"

int QtKeyToVirtualKey(const QKeyEvent& event)
{
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    // Letters arrive as the upper-case key whether or not Shift is held, so Key_C gives 'C'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? int{VK_NUMPAD0} + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    // The run stops at F11, so F12 falls to the default and gives 0.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F11)
        return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    // An asterisk off the keypad is Shift+8, read as the digit key like the symbols below.
    case Qt::Key_Asterisk: return keypad ? int{VK_MULTIPLY} : int{'8'};
    case Qt::Key_Plus: return keypad ? int{VK_ADD} : int{VK_OEM_PLUS};
    case Qt::Key_Minus: return keypad ? int{VK_SUBTRACT} : 0;
    case Qt::Key_Slash: return keypad ? int{VK_DIVIDE} : 0;
    case Qt::Key_Period: return keypad ? int{VK_DECIMAL} : 0;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VK_OEM_COMMA;
    // With Shift the digit keys give their symbols; the program reads the key itself.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
    }
}
