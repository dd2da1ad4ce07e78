#include "app/connections.h"

#include "core/load_pipeline.h"
#include "exif/exif_parser.h"
#include "formats/format_table.h"
#include "formats/jpeg.h"
#include "ops/colour_reduction.h"
#include "shell/commands.h"
#include "shell/display.h"
#include "shell/file_info.h"
#include "shell/gif_player.h"
#include "shell/help.h"
#include "shell/lossless_commands.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"
#include "shell/wallpaper.h"

namespace {

void ConnectLoadPipeline()
{
    LoadHooksRecord& hooks = LoadHooks;
    hooks = LoadHooksRecord{};
    // What belonged to the old picture: a reduction kept for the writers, the pixel-colour
    // mode of the main window.
    hooks.LoadStarting.push_back([](WindowHandle) { ForgetKeptReduction(); });
    hooks.LoadStarting.push_back([](WindowHandle) { PixelColourMode = false; });
    // Playback of an old animation stops before any new file is read.
    hooks.ReadingStarts.push_back(ReleaseGifFramesForLoad);
    // A picture of a kind that carries no Exif block has none of an earlier photo's.
    hooks.HeaderRead.push_back([](WindowHandle, const FormatReader& reader) {
        if (!reader.KeepsExif)
            ForgetKeptExif();
    });
    hooks.HeaderRead.push_back([](WindowHandle, const FormatReader&) { ChooseViewModeForNewPicture(); });
    // The JPEG reader hands the camera data of a file with an APP1 marker to the parser.
    ProcessExifHook = ProcessExif;
    hooks.ReduceForDisplay = ReduceColourDepth;
    hooks.StartAnimation = StartGifPlayback;
    hooks.ShowLoaded = ShowLoadedPicture;
}

void ConnectCommands()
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

    // Reports: File Information on a right click (with the Exif report of a photo after
    // it), System Resources.
    FileInformationHook = FileInformationCommand;
    ConnectCommand(400, [](WindowHandle window) { ShowSystemResources(window); });

    // The picture as the desktop's wallpaper; the help file.
    ConnectCommand(9, [](WindowHandle window) { SetWallpaper(window, SavePath); });
    ConnectCommand(110, [](WindowHandle window) { OpenHelpFile(window); });
    ConnectCommand(111, [](WindowHandle window) { OpenHelpFile(window); });

    // Not connected yet (their menu items stay greyed, their keys do nothing):
    //   7 Print, 200 Print Setup; 21 to 26 and 148 file list, slide
    //   show and its setup (timer 1: SlideShowTickHook); 38 mosaic; 41 to 49, 1050, 1300
    //   colour adjustments; 52 and 152 the ZTreeWin link (timer 5: ZaapPollHook,
    //   ZaapPaintHook, ZaapShowPictureHook, ZaapCloseHook, ZaapTimerErrorHook); 60 to 83
    //   filters; 90, 91 clipboard; 97, 98 capture; 120
    //   resize; 134, 135 thumbnail sheets (ShowThumbnailSheetHook, OpenThumbnailHook); 140
    //   Build an Icon; 153 and 169 crop (StartSelectionHook, MoveSelectionHook,
    //   FinishSelectionHook, CropSelectionHook, MosaicSelectionHook); 154 SAVEPATHDLG; 170
    //   free rotation; 2000 the list batch run.
}

} // namespace

void ConnectProgram()
{
    RegisterFormats();
    ConnectLoadPipeline();
    ConnectCommands();
}
