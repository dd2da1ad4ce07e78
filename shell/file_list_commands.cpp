/*
 * Main-window commands that step through the file list, run the slide show on timer 1, and drive
 * the slide show setup dialog. A step or a slide show tick calls StepFileList to put the next
 * entry into CurrentPath, then LoadSteppedFile stops any GIF animation, frees the old picture and
 * runs the load pipeline on that path. Outside ListMode the list is rebuilt from the current
 * picture's folder, sorted and repositioned on CurrentPath before stepping, so a step is relative
 * to the picture on show. The dialog keeps its radio choices in a SlideShowChoices between Init
 * and OK, and only OK writes them to Settings.
 */
#include "shell/file_list_commands.h"

#include <cstdlib>
#include <string>

#include "collections/file_list.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/settings_record.h"
#include "core/text.h"
#include "formats/gif_animation.h"
#include "shell/commands.h"
#include "shell/gif_player.h"
#include "shell/shell_state.h"

namespace {

constexpr const char* NoFileFound = "No file found, change directory or set different file types";

// The folder of the current picture is the one scanned (the names found are opened from it).
void RebuildFileList(WindowHandle window)
{
    FileList.Directory = std::string(DirectoryPart(CurrentPath));
    BuildFileList(window);
}

void StopAnimation(WindowHandle window)
{
    StopGifAnimation(window, GifAnimation.Path);
}

// Shows the entry StepFileList put into CurrentPath: the old picture goes, the kind comes
// from the entry's name, and the load pipeline shows the new one.
void LoadSteppedFile(WindowHandle window)
{
    // The old picture is freed only when one is loaded.
    if (PictureLoaded)
        FreeDib();
    // Scrolling starts again from the top left for the new picture.
    HorizontalScroll = VerticalScroll = 0;
    StopAnimation(window);
    std::uint32_t kind = 0;
    // A name FileKindFromName cannot place (negative result) gives kind 0xFFFF instead of its
    // out-value.
    CurrentImage.FileKind = FileKindFromName(std::string(FileNamePart(CurrentPath)), kind) < 0 ? 0xFFFFu : kind;
    OpeningBitmapShown = false;
    // LoadImageFile gets a copy, not CurrentPath itself.
    std::string path = CurrentPath;
    PictureLoaded = LoadImageFile(window, path) >= 0;
    // On failure the window is repainted so the freed picture is no longer drawn.
    if (!PictureLoaded)
        ThePlatform().InvalidateWindow(window);
}

void StopSlideShowTimer(WindowHandle window)
{
    ThePlatform().KillTimer(window, 1);
    SlideShowRunning = false;
    // Undoes the routing SlideShowCommand turns on when the show starts.
    RouteMessagesToTitle(TitleForSlideShow, false);
}

// The sort order codes of the dialog's radio buttons, by the magnitude of SortOrder.
constexpr int SortButtons[] = {40, 32, 34, 35, 33, 37, 36};
// The index k of a view button is the value stored in Settings.DefaultViewFull.
constexpr int ViewButtons[] = {1037, 1038, 1039};

// Radio buttons are recorded as they are clicked, not read at OK, so the choices live here between
// the dialog's events.
struct SlideShowChoices {
    int Order = 1;    // magnitude of the sort order
    int View = 2;     // DefaultViewFull
};

void FillSlideShowDialog(DialogControls& controls, SlideShowChoices& choices)
{
    controls.SetText(1022, std::to_string(Settings.SlideShowDuration / 1000));
    controls.SetText(42, FileList.FileSpec);
    for (std::size_t p = 0; p < FileMaskCount; ++p)
        controls.SetChecked(1010 + static_cast<int>(p), FileList.FileTypeFlags[p]);
    // A stored view above 2 shows as view 0.
    choices.View = Settings.DefaultViewFull <= 2 ? Settings.DefaultViewFull : 0;
    for (int k = 0; k < 3; ++k)
        controls.SetChecked(ViewButtons[k], k == choices.View);
    // The sign is kept apart in check box 31: SortOrder -3 gives order 3 with box 31 checked; a
    // magnitude above 6 shows as order 0.
    const int order = Settings.SortOrder < 0 ? -Settings.SortOrder : Settings.SortOrder;
    choices.Order = order <= 6 ? order : 0;
    for (int k = 0; k <= 6; ++k)
        controls.SetChecked(SortButtons[k], k == choices.Order);
    controls.SetFocus(SortButtons[choices.Order]);
    controls.SetChecked(31, Settings.SortOrder < 0);
    controls.SetChecked(1099, Settings.SlideShowCursor);
    controls.SetChecked(1100, Settings.SlideShowBorder);
    controls.SetChecked(1102, Settings.NextFileCursor);
    controls.SetChecked(1103, Settings.NextFileBorder);
    controls.SetChecked(1040, Settings.ForceListOrder);
}

void AcceptSlideShowDialog(WindowHandle window, DialogControls& controls, const SlideShowChoices& choices)
{
    SetFileMask(controls.Text(42));
    // The box holds seconds: "4" gives 4000 ms; text that is no number gives 0.
    Settings.SlideShowDuration = std::atoi(controls.Text(1022).c_str()) * 1000;
    for (std::size_t p = 0; p < FileMaskCount; ++p)
        FileList.FileTypeFlags[p] = controls.Checked(1010 + static_cast<int>(p));
    Settings.DefaultViewFull = static_cast<std::uint8_t>(choices.View);
    Settings.SlideShowCursor = controls.Checked(1099);
    Settings.SlideShowBorder = controls.Checked(1100);
    Settings.NextFileCursor = controls.Checked(1102);
    Settings.NextFileBorder = controls.Checked(1103);
    Settings.ForceListOrder = controls.Checked(1040);
    // The sign comes back from box 31: order 2 with the box checked stores -2.
    const int order = controls.Checked(31) ? -choices.Order : choices.Order;
    // The list is sorted here only when the order changed and it has entries.
    if (order != Settings.SortOrder) {
        Settings.SortOrder = order;
        if (!FileList.Entries.empty())
            SortFileList();
    }
    ResetFileListPosition();
    // Outside ListMode the list is rebuilt from the current picture's folder; in ListMode the
    // entries are kept.
    if (!ListMode) {
        RebuildFileList(window);
        ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    }
    SortFileList();
}

// Writes Settings and the type flags at once, so the defaults stay even if the dialog is then
// cancelled; the JPEG quality is reset too.
void RestoreSlideShowDefaults()
{
    FileList.FileTypeFlags.fill(true);
    Settings.SlideShowDuration = 3000;
    Settings.SortOrder = 1;
    SetFileMask("");
    Settings.DefaultViewFull = BIG;
    Settings.SlideShowBorder = Settings.SlideShowCursor = false;
    Settings.NextFileBorder = Settings.NextFileCursor = false;
    Settings.DefaultJPEGQuality = 90;
}

} // namespace

void StepFileCommand(WindowHandle window, int command)
{
    if (ZaapActive)
        return;
    // Leaves thumbnail mode, so the file name is no longer taken from the title.
    ThumbnailMode = 0;
    int step = 1;
    // The step is also stored in StepDirection, which SlideShowTick uses: after command 25 a
    // running show steps back 5 at a time.
    switch (command) {
    case 22: step = StepDirection = 1; break;
    case 23: step = StepDirection = -1; break;
    case 24: step = StepDirection = 5; break;
    case 25: step = StepDirection = -5; break;
    default: break; // 148: +1 from before the first entry; the direction stays
    }
    ViewMode = 'I';
    ShowCursorState(Settings.NextFileCursor);
    CursorWanted = Settings.NextFileCursor;

    // A stale list is rebuilt, sorted and repositioned on CurrentPath once, before the step.
    if (FileListStale) {
        ResetFileListPosition();
        if (!ListMode)
            RebuildFileList(window);
        SortFileList();
        LocateCurrentFile(CurrentPath);
        FileListStale = false;
    }
    if (command == 148)
        ResetFileListPosition();

    // A failed step warns and loads nothing.
    if (StepFileList(step, CurrentPath) < 0) {
        ShowWarning(window, NoFileFound, "Viewer");
        return;
    }
    if (!Settings.NextFileBorder)
        ViewMode = 'B';
    // StepLoading is set only for the time the load takes.
    StepLoading = true;
    LoadSteppedFile(window);
    StepLoading = false;
}

void SlideShowCommand(WindowHandle window)
{
    if (ZaapActive)
        return;
    ThumbnailMode = 0;
    // Any GIF animation is stopped whether the show starts or stops.
    StopAnimation(window);
    if (SlideShowRunning) {
        StopSlideShowTimer(window);
        ShowCursorState(CursorWanted);
        return;
    }
    // Settings.SlideShowDuration is in milliseconds; when the timer cannot be set the show does
    // not start.
    if (!ThePlatform().SetTimer(window, 1, static_cast<std::uint32_t>(Settings.SlideShowDuration))) {
        ShowWarning(window, "Too many timers open for slide show!", "Viewer");
        return;
    }
    ShowCursorState(Settings.SlideShowCursor);
    CursorWanted = Settings.SlideShowCursor;
    SlideShowRunning = true;
    RouteMessagesToTitle(TitleForSlideShow, true);
    // In ListMode the existing list and position are used as they are.
    if (!ListMode) {
        ResetFileListPosition();
        RebuildFileList(window);
        SortFileList();
        LocateCurrentFile(CurrentPath);
    }
}

void SlideShowTick(WindowHandle window)
{
    StopAnimation(window);
    // A tick that comes while the previous picture is still loading is dropped.
    if (SlideShowLoading)
        return;
    // The timer is stopped before the warning, so a failed step warns only once.
    if (StepFileList(StepDirection, CurrentPath) < 0) {
        StopSlideShowTimer(window);
        ShowWarning(window, NoFileFound, "Viewer");
        return;
    }
    ViewMode = Settings.SlideShowBorder ? 'N' : 'B';
    SlideShowLoading = true;
    LoadSteppedFile(window);
    SlideShowLoading = false;
}

void SetupSlideShowCommand(WindowHandle window)
{
    SlideShowChoices choices;
    // The handler gets Init once, then one call per control; choices is shared with the fill and
    // accept helpers by reference.
    ThePlatform().DialogBox(window, "SlideShowSetupDlg", [&](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            FillSlideShowDialog(controls, choices);
            return;
        }
        // Sort and view radio clicks only update choices here; Settings change on OK.
        for (int k = 0; k <= 6; ++k)
            if (id == SortButtons[k])
                choices.Order = k;
        for (int k = 0; k < 3; ++k)
            if (id == ViewButtons[k])
                choices.View = k;
        switch (id) {
        case 1067:
        case 1068:
            // 1067 checks every file type box and 1068 clears them all; the flags themselves
            // change only on OK.
            for (std::size_t p = 0; p < FileMaskCount; ++p)
                controls.SetChecked(1010 + static_cast<int>(p), id == 1067);
            break;
        case 1101:
            RestoreSlideShowDefaults();
            FillSlideShowDialog(controls, choices);
            break;
        case IDOK:
            AcceptSlideShowDialog(window, controls, choices);
            controls.End(IDOK);
            break;
        case IDCANCEL:
            controls.End(IDCANCEL);
            break;
        default:
            break;
        }
    });
    // Runs however the dialog ended, since OK may have rebuilt or resorted the list.
    LocateCurrentFile(CurrentPath);
}
