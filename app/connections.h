// The program's composition: where the subsystems join the core's registry and hooks and
// the shell's command table. Everything is connected here, once, at start-up.
#pragma once

// Registers the file formats, sets the load pipeline's hooks and connects the commands of
// the subsystems to the main window. Calling it again puts the same connections back.
void ConnectProgram();
