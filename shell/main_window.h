// The main window's life: creation (settings, command line, opening picture), the timer
// dispatch and destruction (settings written back).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// Window creation with the program's arguments (without the program name). Returns the
// batch parser's result: 0 normal start, 2 a batch run started, -1 the run could not start.
int CreateMainWindow(WindowHandle window, const std::vector<std::string>& arguments);
