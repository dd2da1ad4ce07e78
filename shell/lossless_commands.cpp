/*
 * Every lossless menu command passes its transform constant, the current file path and the caption
 * "Viewer" to LosslessTransform through one shared helper.
 */
#include "shell/lossless_commands.h"

#include "formats/jpeg_transform.h"
#include "shell/shell_state.h"

namespace {

int RunCommand(WindowHandle window, int command)
{
    // The ZAAP guard sits in the shared helper, so every command skips the transform in the same
    // way and returns 0 without calling LosslessTransform.
    if (ZaapActive)
        return 0;
    // The result of LosslessTransform is returned unchanged.
    return LosslessTransform(window, command, CurrentPath, "Viewer");
}

} // namespace

int LosslessRotate90Command(WindowHandle window) { return RunCommand(window, LosslessRotate90); }
int LosslessRotate180Command(WindowHandle window) { return RunCommand(window, LosslessRotate180); }
int LosslessRotate270Command(WindowHandle window) { return RunCommand(window, LosslessRotate270); }
int LosslessFlipHorizontalCommand(WindowHandle window) { return RunCommand(window, LosslessFlipHorizontal); }
int LosslessFlipVerticalCommand(WindowHandle window) { return RunCommand(window, LosslessFlipVertical); }
int LosslessTransposeCommand(WindowHandle window) { return RunCommand(window, LosslessTranspose); }
int LosslessTransverseCommand(WindowHandle window) { return RunCommand(window, LosslessTransverse); }
int LosslessNullTransformCommand(WindowHandle window) { return RunCommand(window, LosslessNullTransform); }
