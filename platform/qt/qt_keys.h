// The toolkit's keys as the program's virtual-key codes (shell/keys.h).
#pragma once

class QKeyEvent;

// The virtual-key code of a key press, or 0 for a key the program does not use.
int QtKeyToVirtualKey(const QKeyEvent& event);
