#include "core/undo.h"

// FIXME: the store keeps no snapshots yet; operations that take one succeed without it.
void ResetUndoStore() {}

int TakeSnapshot(WindowHandle)
{
    return 0;
}
