// Help (commands 110 and 111, F1): the program's own HTML help file, installed beside the
// program (HelpFilePath), opened with the desktop's opener.
#pragma once

#include "platform/platform.h"

// Opens the help file; a missing file or an opener that fails is reported. 0 or -1.
int OpenHelpFile(WindowHandle window);
