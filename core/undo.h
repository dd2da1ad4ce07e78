// The undo store: snapshots of the picture taken before each operation changes it.
#pragma once

#include <string>

#include "platform/platform.h"

// Empties the store (every load does this).
void ResetUndoStore();

// Copies the current picture into the store before an operation changes it.
int TakeSnapshot(WindowHandle window);
