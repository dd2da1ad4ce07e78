// The main window's commands of the "&Lossless JPEG Translations" menu.
#pragma once

#include "platform/platform.h"

// Commands 156-160 and 166-168: the lossless transform of the current file with the
// caption "Viewer", then the file loaded again; nothing while the ZAAP link is active
// (the result is then 0).
int LosslessRotate90Command(WindowHandle window);
int LosslessRotate180Command(WindowHandle window);
int LosslessRotate270Command(WindowHandle window);
int LosslessFlipHorizontalCommand(WindowHandle window);
int LosslessFlipVerticalCommand(WindowHandle window);
int LosslessTransposeCommand(WindowHandle window);
int LosslessTransverseCommand(WindowHandle window);
int LosslessNullTransformCommand(WindowHandle window);
