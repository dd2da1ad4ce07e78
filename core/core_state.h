// The image core's mutable state as a whole: the picture, the settings record, the
// FileBuffer, the undo store, the message route and the save and output choices.
#pragma once

// Puts every piece of that state back to its start value (test fixtures and fuzz runs).
// The format registry and the load hooks, which the program connects once, stay.
void ResetCoreState();
