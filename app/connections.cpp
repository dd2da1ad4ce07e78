#include "app/connections.h"

#include <utility>

#include "collections/batch.h"
#include "collections/file_list.h"
#include "collections/list_file.h"
#include "collections/tns_database.h"
#include "core/load_pipeline.h"
#include "exif/exif_parser.h"
#include "formats/format_table.h"
#include "formats/jpeg.h"
#include "ops/colour_adjust.h"
#include "ops/colour_reduction.h"
#include "ops/filters.h"
#include "ops/preview.h"
#include "ops/resize.h"
#include "ops/rotate_angle.h"
#include "platform/window_events.h"
#include "shell/capture.h"
#include "shell/commands.h"
#include "shell/display.h"
#include "shell/file_info.h"
#include "shell/file_list_commands.h"
#include "shell/gif_player.h"
#include "shell/help.h"
#include "shell/icon_command.h"
#include "shell/lossless_commands.h"
#include "shell/printing.h"
#include "shell/selection.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"
#include "shell/wallpaper.h"
#include "shell/zaap_view.h"
#include "shell/thumbnail_commands.h"

namespace {

void ConnectLoadPipeline()
{
    LoadHooksRecord& hooks = LoadHooks;
    hooks = LoadHooksRecord{};
    // What belonged to the old picture: a reduction kept for the writers, the pixel-colour
    // mode of the main window.
    hooks.LoadStarting.push_back([](WindowHandle) { ForgetKeptReduction(); });
    hooks.LoadStarting.push_back([](WindowHandle) { PixelColourMode = false; });
    hooks.LoadStarting.push_back(HideSelection);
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

// A picture operation run as a command: the wait cursor while it runs, then the picture
// laid out and painted again.
template <typename Operation>
void RunOperation(WindowHandle window, const Operation& operation)
{
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    operation(window);
    ThePlatform().SetCursor(oldCursor);
    ReapplyViewMode(window);
}

// An adjustment dialog run as a command. The dialog shows the wait cursor itself while it
// works on the picture; around the open dialog it would stand over the dialog too.
template <typename Dialog>
void RunAdjustmentDialog(WindowHandle window, const Dialog& dialog)
{
    dialog(window);
    ReapplyViewMode(window);
}

template <int Record>
void FilterMenuCommand(WindowHandle window)
{
    if (FilterCommand(window, Record) == 0)
        ReapplyViewMode(window);
}

template <std::size_t... Records>
void ConnectFilterCommands(std::index_sequence<Records...>)
{
    (ConnectCommand(60 + static_cast<int>(Records), FilterMenuCommand<static_cast<int>(Records)>), ...);
}

template <int Code>
void SwapChannelsCommand(WindowHandle window)
{
    RunOperation(window, [](WindowHandle w) { SwapChannels(w, Code); });
}

// Rotate Variable Angle: the dialog, then the rotation; the exact turns go through their
// own commands (with their own snapshot), Get Colour picks a pixel and comes back here.
void RotateAngleCommand(WindowHandle window)
{
    switch (RotateDialog(window)) {
    case 1: {
        const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
        const int result = RotateByAngle(window);
        ThePlatform().SetCursor(oldCursor);
        if (result == 9 || result == 8 || result == 7)
            MainWindowCommand(window, 28 + (9 - result));
        else if (result == 0)
            ReapplyViewMode(window);
        break;
    }
    case 5:
        PickColourForRotate = true;
        PixelColourMode = true;
        break;
    default:
        break;
    }
}

void ConnectCommands()
{
    // Filters, resize, colour adjustments and the free rotation.
    ConnectFilterCommands(std::make_index_sequence<24>{});
    ConnectCommand(120, [](WindowHandle window) {
        if (ResizeCommand(window) == 0)
            ReapplyViewMode(window);
    });
    ConnectCommand(41, [](WindowHandle window) { RunAdjustmentDialog(window, ColourOffsetDialog); });
    ConnectCommand(140, BuildIconCommand);
    ConnectCommand(42, [](WindowHandle window) { RunOperation(window, MakeNegative); });
    ConnectCommand(43, [](WindowHandle window) { RunOperation(window, MakeGreyscale); });
    ConnectCommand(44, [](WindowHandle window) { RunAdjustmentDialog(window, MonochromeDialog); });
    ConnectCommand(45, SwapChannelsCommand<45>);
    ConnectCommand(46, SwapChannelsCommand<46>);
    ConnectCommand(47, SwapChannelsCommand<47>);
    ConnectCommand(48, SwapChannelsCommand<48>);
    ConnectCommand(49, [](WindowHandle window) { RunAdjustmentDialog(window, HsvDialog); });
    ConnectCommand(1050, [](WindowHandle window) { RunAdjustmentDialog(window, BrightnessDialog); });
    ConnectCommand(1300, [](WindowHandle window) { RunAdjustmentDialog(window, GammaCommand); });
    ConnectCommand(170, RotateAngleCommand);

    // Pictures from the screen and the clipboard, to the clipboard and to the printer.
    ConnectCommand(97, [](WindowHandle window) { CaptureCommand(window, 97); });
    ConnectCommand(98, [](WindowHandle window) { CaptureCommand(window, 98); });
    ConnectCommand(90, [](WindowHandle window) { CopyPictureToClipboard(window); });
    ConnectCommand(91, [](WindowHandle window) { PastePictureFromClipboard(window); });
    ConnectCommand(7, PrintCommand);
    ConnectCommand(200, PrintSetupCommand);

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

    // The mouse selection and what it leads to: the crop dialog, the mosaic of a swept
    // area; Crop Aspect Ratio, the lossless crop of the JPEG file, Mosaic.
    StartSelectionHook = StartSelection;
    MoveSelectionHook = MoveSelection;
    FinishSelectionHook = EndSelection;
    CropSelectionHook = CropSelectionDialog;
    MosaicSelectionHook = MosaicSelection;
    ConnectCommand(153, CropAspectRatioCommand);
    ConnectCommand(169, LosslessCropCommand);
    ConnectCommand(38, MosaicCommand);

    // The file list: stepping, the slide show (timer 1) and its setup.
    ConnectCommand(22, [](WindowHandle window) { StepFileCommand(window, 22); });
    ConnectCommand(23, [](WindowHandle window) { StepFileCommand(window, 23); });
    ConnectCommand(24, [](WindowHandle window) { StepFileCommand(window, 24); });
    ConnectCommand(25, [](WindowHandle window) { StepFileCommand(window, 25); });
    ConnectCommand(148, [](WindowHandle window) { StepFileCommand(window, 148); });
    ConnectCommand(21, SlideShowCommand);
    ConnectCommand(26, SetupSlideShowCommand);
    SlideShowTickHook = SlideShowTick;

    // List files and their batch run, and where a list run writes.
    ListFileCommandHook = MainWindowCommand;
    ConnectCommand(2000, [](WindowHandle window) {
        const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
        RunListBatch(window);
        ThePlatform().SetCursor(oldCursor);
    });
    ConnectCommand(154, [](WindowHandle window) { SetupSaveAsDirectory(window); });

    // Reports: File Information on a right click (with the Exif report of a photo after
    // it), System Resources.
    FileInformationHook = FileInformationCommand;
    ConnectCommand(400, [](WindowHandle window) { ShowSystemResources(window); });

    // The picture as the desktop's wallpaper; the help file.
    ConnectCommand(9, [](WindowHandle window) { SetWallpaper(window, SavePath); });
    ConnectCommand(110, [](WindowHandle window) { OpenHelpFile(window); });
    ConnectCommand(111, [](WindowHandle window) { OpenHelpFile(window); });

    // The file-manager link: start and stop, its path dialog, the poll (timer 5), its
    // painting and showing of loaded pictures, its end with the window, and the ZBar
    // rectangle following the window when the user moves or sizes it.
    ConnectCommand(52, ZaapCommand);
    ConnectCommand(152, ZTreePathCommand);
    ZaapPollHook = ZaapTick;
    ZaapTimerErrorHook = ZaapTimerError;
    ZaapPaintHook = ZaapPaint;
    ZaapShowPictureHook = ShowZaapPicture;
    ZaapCloseHook = ZaapClose;
    ZaapWindowMovedHook = ZaapWindowMoved;

    // Thumbnail sheets: building, setup, a right click on a sheet and the way back, and
    // the thumbnail database read and written by the JPEG codec.
    ConnectCommand(134, BuildThumbnailsCommand);
    ConnectCommand(135, SetupThumbnailsCommand);
    OpenThumbnailHook = OpenThumbnailPicture;
    ShowThumbnailSheetHook = ShowThumbnailSheet;
    TnsHooks.ReadHeader = [](WindowHandle window, const std::string& path) {
        const int read = ReadTnsHeader(window, path);
        if (read == 0)
            ThumbnailDatabaseRead();
        return read;
    };
    TnsHooks.ApplyPicture = ApplyTnsPicture;
    TnsHooks.HeaderText = TnsHeaderText;

    // Not connected yet (their menu items stay greyed, their keys do nothing):
    //   7 Print, 200 Print Setup; 90, 91 clipboard; 97, 98 capture.
}

} // namespace

void ConnectProgram()
{
    RegisterFormats();
    RegisterReader(12, ListFileReader());
    ConnectLoadPipeline();
    ConnectCommands();
}
