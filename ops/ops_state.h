// The picture operations' mutable state as a whole: the reduction kept for the writers and
// the settings of the operation dialogs that last for the run.
#pragma once

// Puts that state back to its start value (test fixtures).
void ResetOpsState();
