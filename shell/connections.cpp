// Where the subsystems connect their commands and hooks to the shell. The shell's own
// commands are in its table already; each subsystem that joins adds its lines here.
#include "formats/gif_animation.h"
#include "formats/jpeg_transform.h"
#include "shell/commands.h"
#include "shell/shell_hooks.h"

void ConnectProgramCommands()
{
    // GIF and cursor animations: Setup GIF Animation, Single Step and Resume.
    ConnectCommand(27, [](WindowHandle window) { SetupGifAnimation(window); });
    ConnectCommand(1209, [](WindowHandle window) { SingleStepGifAnimation(window); });
    ConnectCommand(1210, [](WindowHandle window) { ResumeGifAnimation(window); });

    // JPEG: the lossless transforms of the file.
    ConnectCommand(156, [](WindowHandle window) { LosslessRotate90Command(window); });
    ConnectCommand(157, [](WindowHandle window) { LosslessRotate180Command(window); });
    ConnectCommand(158, [](WindowHandle window) { LosslessRotate270Command(window); });
    ConnectCommand(159, [](WindowHandle window) { LosslessFlipHorizontalCommand(window); });
    ConnectCommand(160, [](WindowHandle window) { LosslessFlipVerticalCommand(window); });
    ConnectCommand(166, [](WindowHandle window) { LosslessTransposeCommand(window); });
    ConnectCommand(167, [](WindowHandle window) { LosslessTransverseCommand(window); });
    ConnectCommand(168, [](WindowHandle window) { LosslessNullTransformCommand(window); });

    // Not connected yet (their menu items stay greyed, their keys do nothing):
    //   7 Print, 200 Print Setup; 9 SaveTo Wallpaper; 21 to 26 and 148 file list, slide
    //   show and its setup (timer 1: SlideShowTickHook); 38 mosaic; 41 to 49, 1050, 1300
    //   colour adjustments; 52 and 152 the ZTreeWin link (timer 5: ZaapPollHook,
    //   ZaapPaintHook, ZaapShowPictureHook, ZaapCloseHook, ZaapTimerErrorHook); 60 to 83
    //   filters; 90, 91 clipboard; 97, 98 capture; 110, 111 help (HelpQuitHook); 120
    //   resize; 134, 135 thumbnail sheets (ShowThumbnailSheetHook, OpenThumbnailHook); 140
    //   Build an Icon; 153 and 169 crop (StartSelectionHook, MoveSelectionHook,
    //   FinishSelectionHook, CropSelectionHook, MosaicSelectionHook); 154 SAVEPATHDLG; 170
    //   free rotation; 400 System Resources; 2000 the list batch run; right click
    //   FileInformationHook.
}
