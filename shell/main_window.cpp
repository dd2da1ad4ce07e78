/*
 * Sets up the main window in a fixed order: menu and title, display reset, configuration, file
 * dialogs, then the batch command line. After that it picks the first picture; a started or failed
 * batch run ends creation early, otherwise the configured opening mode runs and a file named on
 * the command line is opened after it. MainWindowTimer routes timer ids 1 to 5 to the slide show,
 * the GIF player, closing, the batch step and the ZAAP poll. MainWindowDestroy stops those timers,
 * closes the ZAAP link and writes the settings back.
 */
#include "shell/main_window.h"

#include "collections/batch.h"
#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "core/text.h"
#include "shell/gif_player.h"
#include "platform/window_events.h"
#include "resources/opening_bitmap.h"
#include "shell/commands.h"
#include "shell/display.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"
#include "zaap/zaap_link.h"

namespace {

// Opens the file named on the command line after the opening picture; an unsupported type is
// reported before any state changes.
void OpenCommandLineFile(WindowHandle window)
{
    std::uint32_t kind = 0;
    if (FileKindFromName(CommandLineFile, kind) < 0) {
        ShowWarning(window, FormatText("Error File type not Supported: <%s>", CommandLineFile.c_str()), "Quobrix");
        return;
    }
    ViewMode = 'N';
    ShowStatusText(window, FormatText("View File %s", CommandLineFile.c_str()));
    // A name that starts with a double quote ends at the next one.
    std::string path = CommandLineFile;
    // For example, the name "a b.jpg" -x (leading quote included) becomes a b.jpg; a name with
    // only an opening quote keeps everything after that quote.
    if (!path.empty() && path.front() == '"') {
        const std::size_t end = path.find('"', 1);
        path = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    CurrentPath = path;
    FilePathname = std::string(DirectoryPart(path));
    OpeningBitmapShown = false;
    OpeningBitmapPresent = false;
    FileListStale = true;
    CurrentImage.FileKind = kind;
    CommandLineFile.clear();
    // A list file named on the command line runs its directives without asking.
    ListBatchAsks = false;
    const int loaded = LoadImageFile(window, path);
    // ListBatchAsks is set back to true whether or not the load succeeded.
    ListBatchAsks = true;
    // A failed load sends command 2 instead; a successful one in list mode also sends command 22.
    if (loaded < 0) {
        PictureLoaded = false;
        MainWindowCommand(window, 2);
        return;
    }
    PictureLoaded = true;
    if (ListMode)
        MainWindowCommand(window, 22);
}

// The built-in bitmap at its natural size; its size stands as the picture's.
void ShowOpeningBitmap(WindowHandle window)
{
    // The opening bitmap's own size is written as both the picture size and the display size, so
    // scrolling and drawing treat it like a loaded picture.
    CurrentImage.Title = "Quobrix";
    ThePlatform().SetWindowTitle(window, "Quobrix");
    OpeningBitmapShown = true;
    OpeningBitmapPresent = true;
    CurrentImage.Width = OpeningBitmapWidth;
    CurrentImage.Height = OpeningBitmapHeight;
    DisplayWidth = OpeningBitmapWidth;
    DisplayHeight = OpeningBitmapHeight;
    PictureLoaded = true;
    ThePlatform().InvalidateWindow(window);
}

} // namespace

// The steps depend on this order: ReadConfig fills OpeningPath and openingKind before step 6 uses
// them, and the batch parser receives CommandLineFile, which steps 7 and 8 test afterward.
int CreateMainWindow(WindowHandle window, const std::vector<std::string>& arguments)
{
    ThePlatform().SetMenu(window, ViewerMenu());
    ThePlatform().SetWindowTitle(window, "Quobrix");

    // Step 1.
    ResetDisplayState();
    CurrentPath.clear();
    ListMode = false;
    Settings.DefaultViewFull = NORMAL;

    // Step 2.
    std::uint32_t openingKind = 0;
    const OpeningMode mode = ReadConfig(window, OpeningPath, openingKind);

    // Step 3.
    InitOpenPictureDialog(window);
    InitSaveDialog(window);

    // Step 4.
    const int batch = ParseBatchCommandLine(window, CommandLineFile, arguments);
    ShowHeldConfigWarning(window);

    // Step 5.
    if (batch == 2) {
        PictureLoaded = true;
        OpeningBitmapShown = false;
        CommandLineFile.clear();
        return batch;
    }
    // With a negative result, creation stops without any opening picture.
    if (batch < 0) {
        OpeningBitmapShown = false;
        return batch;
    }

    // Step 6.
    switch (mode) {
    case OpeningMode::None:
        PictureLoaded = false;
        OpeningBitmapShown = false;
        break;
    case OpeningMode::Default:
        ShowOpeningBitmap(window);
        break;
    case OpeningMode::Path: {
        ViewMode = 'N';
        OpeningBitmapShown = false;
        // The file kind read with the opening path applies only to this load; the previous kind is
        // put back after it.
        const std::uint32_t kind = CurrentImage.FileKind;
        CurrentImage.FileKind = openingKind;
        std::string path = OpeningPath;
        PictureLoaded = LoadImageFile(window, path) >= 0;
        CurrentImage.FileKind = kind;
        break;
    }
    }

    // Steps 7 and 8.
    if (!CommandLineFile.empty())
        OpenCommandLineFile(window);
    else
        CurrentPath = Settings.LastFileViewed;

    // Step 9.
    if (BatchOptions.StartZaap) {
        // The pending flag is set before command 52 is sent, so the command runs with it already
        // set.
        ZaapState.StartPending = true;
        MainWindowCommand(window, 52);
    }
    return batch;
}

void MainWindowTimer(WindowHandle window, int id)
{
    switch (id) {
    case 1:
        if (SlideShowTickHook)
            SlideShowTickHook(window);
        break;
    case 2:
        GifAnimationTimerTick(window);
        break;
    case 3:
        ThePlatform().CloseWindow(window);
        break;
    case 4:
        BatchStep(window);
        break;
    case 5:
        if (ZaapPollHook)
            ZaapPollHook(window);
        break;
    // Any timer id other than 1 to 5 is reported as a ZAAP error and passed to the error hook.
    default:
        ShowWarning(window, "Unspecified ZAAP Error", "Viewer");
        if (ZaapTimerErrorHook)
            ZaapTimerErrorHook(window);
        break;
    }
}

void MainWindowDestroy(WindowHandle window)
{
    // Timer 5 is killed before the ZAAP close hook and timers 1 to 4 after it. The settings are
    // saved last, and any batch error turns the exit code into 1.
    FreeDib();
    ThePlatform().KillTimer(window, 5);
    if (ZaapCloseHook)
        ZaapCloseHook(window);
    for (int id = 1; id <= 4; ++id)
        ThePlatform().KillTimer(window, id);
    SlideShowRunning = false;
    RouteMessagesToTitle(TitleForSlideShow, false);
    if (HelpQuitHook)
        HelpQuitHook();
    SaveConfig(window);
    if (BatchOptions.Errors > 0)
        ProgramExitCode = 1;
}
