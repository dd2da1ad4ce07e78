// The shell's own commands: Open and ReOpen, Save As and the quick JPEG save, Exit, the
// zoom modes, flips and right-angle turns, Undo and Redo, About, Get Pixel Colour, the
// cursor, Reduce Colour Depth and the batch step.
#include <string>

#include "collections/batch.h"
#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "core/text.h"
#include "core/undo.h"
#include "shell/gif_player.h"
#include "formats/jpeg.h"
#include "ops/colour_reduction.h"
#include "ops/rotate_flip.h"
#include "platform/window_events.h"
#include "shell/commands.h"
#include "shell/display.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"

namespace {

void StopSlideShow(WindowHandle window)
{
    ThePlatform().KillTimer(window, 1);
    SlideShowRunning = false;
    RouteMessagesToTitle(TitleForSlideShow, false);
}

void StopAnimation(WindowHandle window)
{
    StopGifAnimation(window, GifAnimation.Path);
}

// Open and ReOpen after their first step.
void OpenPicture(WindowHandle window)
{
    ShowCursorState(true);
    ViewMode = 'N';
    ListMode = false;
    ThumbnailMode = 0;
    StopAnimation(window);
    StopSlideShow(window);

    if (!ReopenPending) {
        std::string path = CurrentPath;
        if (OpenPictureDialog(window, path) < 0)
            return;
        CurrentPath = path;
        FilePathname = std::string(DirectoryPart(CurrentPath));
        ShowCursorState(CursorWanted);
    } else {
        // The kind of the file to open again comes from its name.
        std::uint32_t kind = 0;
        if (FileKindFromName(CurrentPath, kind) >= 0)
            CurrentImage.FileKind = kind;
    }

    FileListStale = true;
    ReopenPending = false;
    if (PictureLoaded)
        FreeDib();
    else
        PictureLoaded = true;
    HorizontalScroll = VerticalScroll = 0;
    OpeningBitmapShown = false;

    std::string path = CurrentPath;
    if (LoadImageFile(window, path) < 0) {
        // The old picture is gone: nothing is shown until a load succeeds.
        PictureLoaded = false;
        ThePlatform().InvalidateWindow(window);
        MainWindowCommand(window, 2); // offer the Open dialog again
        return;
    }
    if (ListMode)
        MainWindowCommand(window, 22);
}

// A flip or turn of the picture, as the commands 19, 20, 28, 29 and 30 do it.
void ChangePicture(WindowHandle window, int (*change)(WindowHandle, char), char how)
{
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    TakeSnapshot(window);
    change(window, how);
    ReapplyViewMode(window);
    ThePlatform().SetCursor(oldCursor);
}

int Flip(WindowHandle window, char how)
{
    return how == 'H' ? FlipHorizontal(window, "Viewer") : FlipVertical(window, "Viewer");
}

int Turn(WindowHandle window, char how)
{
    return TurnPicture(window, how, "Viewer");
}

int AnswerAboutBox(DialogControls& controls, DialogEvent event, int id)
{
    if (event == DialogEvent::Command && (id == IDOK || id == IDCANCEL))
        controls.End(IDOK);
    return 0;
}

} // namespace

void NotYetImplementedCommand(WindowHandle window)
{
    ShowOptionalWarning(window, "This File Menu Option Not Yet Implemented!", "Viewer");
}

void OpenCommand(WindowHandle window)
{
    OpenPicture(window);
}

void ReOpenCommand(WindowHandle window)
{
    if (!CurrentPath.empty())
        ReopenPending = true;
    OpenPicture(window);
}

void ReloadPicture(WindowHandle window)
{
    ReOpenCommand(window);
}

namespace {

// Writes the picture to SavePath; with ChangeInputDir the saved file becomes the current one.
// False when nothing was written.
bool WriteSavedPicture(WindowHandle window)
{
    if (WriteCurrentImage(window, SavePath) < 0)
        return false;
    // A file that was not written does not become the current file.
    if (Settings.ChangeInputDir)
        CurrentPath = SavePath;
    return true;
}

// The Save As dialog, the JPEG questions and the write; false when nothing was written.
bool SaveAsChosenFile(WindowHandle window)
{
    std::string path = SavePath;
    if (SaveAsDialog(window, path, CurrentPath, ThumbnailMode == 1) < 0)
        return false;
    SavePath = path;
    if (SaveKind == 4 && ConfirmJpegSave(window, "Viewer") < 0)
        return false;
    return WriteSavedPicture(window);
}

} // namespace

void SaveAsCommand(WindowHandle window)
{
    ShowCursorState(true);
    // The quick JPEG save repeats the last Save As that wrote its file: one that is
    // cancelled, refused or fails leaves the kind and the path of the earlier one.
    const std::uint32_t lastKind = SaveKind;
    const std::string lastPath = SavePath;
    if (!SaveAsChosenFile(window)) {
        SaveKind = lastKind;
        SavePath = lastPath;
    }
}

void QuickJpegSaveCommand(WindowHandle window)
{
    Settings.DefaultJPEGQuality = 90;
    WriteSavedPicture(window);
}

void ExitCommand(WindowHandle window)
{
    StopAnimation(window);
    if (HelpQuitHook)
        HelpQuitHook();
    ThePlatform().CloseWindow(window);
}

void ViewBestFitCommand(WindowHandle window) { SetViewMode(window, 'I'); }
void ViewZoomCommand(WindowHandle window) { SetViewMode(window, 'Z'); }
void ViewZoomAspectCommand(WindowHandle window) { SetViewMode(window, 'O'); }
void ViewFullScreenCommand(WindowHandle window) { SetViewMode(window, 'F'); }
void View50Command(WindowHandle window) { SetViewMode(window, 'H'); }
void View200Command(WindowHandle window) { SetViewMode(window, 'D'); }
void ViewNormalCommand(WindowHandle window) { SetViewMode(window, 'N'); }
void View400Command(WindowHandle window) { SetViewMode(window, '4'); }
void View25Command(WindowHandle window) { SetViewMode(window, 'Q'); }
void ViewNoBorderCommand(WindowHandle window) { SetViewMode(window, 'B'); }

void FlipHorizontalCommand(WindowHandle window) { ChangePicture(window, Flip, 'H'); }
void FlipVerticalCommand(WindowHandle window) { ChangePicture(window, Flip, 'V'); }
void Rotate90Command(WindowHandle window) { ChangePicture(window, Turn, '9'); }
void Rotate180Command(WindowHandle window) { ChangePicture(window, Turn, '8'); }
void Rotate270Command(WindowHandle window) { ChangePicture(window, Turn, '7'); }

namespace {

// A picture put back by Undo or Redo is shown at its own size.
void ShowUndonePicture(WindowHandle window)
{
    ShowRestoredPicture(window);
    UpdateTitleSize(window);
    ReapplyViewMode(window);
}

} // namespace

void UndoCommand(WindowHandle window)
{
    if (Undo(window) == 0)
        ShowUndonePicture(window);
}

void RedoCommand(WindowHandle window)
{
    if (Redo(window) == 0)
        ShowUndonePicture(window);
}

void AboutCommand(WindowHandle window)
{
    ThePlatform().DialogBox(window, "AboutBox", [](DialogControls& controls, DialogEvent event, int id) {
        AnswerAboutBox(controls, event, id);
    });
}

void PixelColourCommand(WindowHandle window)
{
    PixelColourMode = !PixelColourMode;
    if (!PixelColourMode)
        ThePlatform().SetWindowTitle(window, CurrentImage.Title);
}

void ShowHideCursorCommand(WindowHandle)
{
    CursorWanted = !CursorWanted;
    ShowCursorState(CursorWanted);
}

void ReduceColourDepthMenuCommand(WindowHandle window)
{
    if (ReduceColourDepthCommand(window, CurrentPath) == 0)
        ReapplyViewMode(window);
}

void BatchStepCommand(WindowHandle window)
{
    BatchStep(window);
}

