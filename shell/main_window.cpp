#include "shell/main_window.h"

#include "collections/batch.h"
#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/text.h"
#include "formats/gif_animation.h"
#include "platform/window_events.h"
#include "shell/shell_state.h"

namespace {

void OpenCommandLineFile(WindowHandle window)
{
    std::uint32_t kind = 0;
    if (FileKindFromName(CommandLineFile, kind) < 0) {
        ShowWarning(window, FormatText("Error File type not Supported: <%s>", CommandLineFile.c_str()), "Quobrix");
        return;
    }
    ViewMode = 'N';
    ShowStatusText(window, FormatText("View File %s", CommandLineFile.c_str()));
    std::string path = CommandLineFile;
    if (!path.empty() && path.front() == '"') {
        const std::size_t end = path.find('"', 1);
        path = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    CurrentPath = path;
    FilePathname = std::string(DirectoryPart(path));
    OpeningBitmapShown = false;
    FileListStale = true;
    CurrentImage.FileKind = kind;
    PictureLoaded = LoadImageFile(window, CurrentPath) >= 0;
    CommandLineFile.clear();
}

} // namespace

int CreateMainWindow(WindowHandle window, const std::vector<std::string>& arguments)
{
    // Step 1.
    CurrentPath.clear();
    ListMode = false;
    Settings.DefaultViewFull = NORMAL;

    // Step 2.
    std::uint32_t openingKind = 0;
    const OpeningMode mode = ReadConfig(window, OpeningPath, openingKind);

    // Step 3.
    InitOpenPictureDialog(window);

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
    if (batch < 0)
        return batch;

    // Step 6.
    switch (mode) {
    case OpeningMode::None:
        PictureLoaded = false;
        break;
    case OpeningMode::Default:
        ThePlatform().SetWindowTitle(window, "Quobrix");
        PictureLoaded = true;
        break;
    case OpeningMode::Path: {
        ViewMode = 'N';
        OpeningBitmapShown = false;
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
    return batch;
}

void MainWindowTimer(WindowHandle window, int id)
{
    switch (id) {
    case 1: // slide show
    case 5: // ZAAP poll
        break;
    case 2: // animation frames
        GifAnimationTimerTick(window);
        break;
    case 3:
        ThePlatform().CloseWindow(window);
        break;
    case 4:
        BatchStep(window);
        break;
    default:
        ShowWarning(window, "Unspecified ZAAP Error", "ZTreeWin View");
        break;
    }
}

void MainWindowDestroy(WindowHandle window)
{
    for (int id = 1; id <= 5; ++id)
        ThePlatform().KillTimer(window, id);
    SaveConfig(window);
    FreeDib();
    if (BatchOptions.Errors > 0)
        ProgramExitCode = 1;
}
