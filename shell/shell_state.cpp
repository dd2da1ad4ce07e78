/*
 * Defines the shell's global paths, flags, view mode, display size and scroll values with their
 * starting values. ResetShellState puts each of these back to the same values, then resets the
 * print settings, display and selection state and nulls every hook.
 */
#include "shell/shell_state.h"

#include "shell/display.h"
#include "shell/printing.h"
#include "shell/selection.h"
#include "shell/shell_hooks.h"

std::string CurrentPath;
std::string SavePath;
std::string CommandLineFile;
std::string OpeningPath;
std::string FilePathname;
bool OpeningBitmapShown = true;
bool PictureLoaded = false;
bool ReopenPending = false;
bool FileListStale = true;
bool CursorWanted = true;
bool SlideShowRunning = false;
bool StepLoading = false;
bool SlideShowLoading = false;
bool ZaapActive = false;
bool PixelColourMode = false;
bool SelectionActive = false;
bool DragScrollActive = false;
bool PickColourForRotate = false;
int ThumbnailMode = 0;
int StepDirection = 1;
bool CaptureBusy = false;
bool MosaicWholePicture = true;
// 'N' is a fixed size that keeps window numbers as picture pixels after adding the scroll.
char ViewMode = 'N';
int DisplayWidth = 0;
int DisplayHeight = 0;
int HorizontalScroll = 0;
int VerticalScroll = 0;
int HorizontalScrollMaximum = 0;
int VerticalScrollMaximum = 0;
int ProgramExitCode = 0;

// Every value set here must match the initialiser above, so that a reset run starts like a fresh
// one; a global added above needs its line here.
void ResetShellState()
{
    CurrentPath.clear();
    SavePath.clear();
    CommandLineFile.clear();
    OpeningPath.clear();
    FilePathname.clear();
    OpeningBitmapShown = true;
    PictureLoaded = false;
    ReopenPending = false;
    FileListStale = true;
    CursorWanted = true;
    SlideShowRunning = false;
    StepLoading = false;
    SlideShowLoading = false;
    ZaapActive = false;
    PixelColourMode = false;
    SelectionActive = false;
    DragScrollActive = false;
    PickColourForRotate = false;
    ThumbnailMode = 0;
    ListMode = false;
    StepDirection = 1;
    CaptureBusy = false;
    ResetPrintSettings();
    MosaicWholePicture = true;
    ViewMode = 'N';
    DisplayWidth = DisplayHeight = 0;
    HorizontalScroll = VerticalScroll = 0;
    HorizontalScrollMaximum = VerticalScrollMaximum = 0;
    ProgramExitCode = 0;
    ResetDisplayState();
    ResetSelectionState();

    // Hooks are cleared too, so anything connected before a reset must be connected again
    // afterward.
    SlideShowTickHook = nullptr;
    ZaapPollHook = nullptr;
    ZaapTimerErrorHook = nullptr;
    ZaapPaintHook = nullptr;
    ZaapShowPictureHook = nullptr;
    ZaapCloseHook = nullptr;
    ZaapWindowMovedHook = nullptr;
    ShowThumbnailSheetHook = nullptr;
    OpenThumbnailHook = nullptr;
    FileInformationHook = nullptr;
    StartSelectionHook = nullptr;
    MoveSelectionHook = nullptr;
    FinishSelectionHook = nullptr;
    CropSelectionHook = nullptr;
    MosaicSelectionHook = nullptr;
    HelpQuitHook = nullptr;
}
