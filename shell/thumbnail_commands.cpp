/*
 * Builds, opens and restores the thumbnail sheet and edits its settings, with ThumbnailMode as the
 * shared state: 0 for no sheet, 1 while a sheet is shown, 2 while a picture opened from the sheet
 * is shown. BuildThumbnailsCommand makes a sheet and sets mode 1. OpenThumbnailPicture keeps that
 * sheet and its scroll positions aside before loading a cell's file, which sets mode 2.
 * ShowThumbnailSheet brings the kept sheet and its scroll positions back. SetupThumbnailsCommand
 * edits ThumbnailSettings through a dialog and stores them only on OK.
 */
#include "shell/thumbnail_commands.h"

#include <cstdlib>
#include <string>

#include "collections/file_list.h"
#include "collections/thumbnails.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/text.h"
#include "shell/display.h"
#include "shell/shell_state.h"

namespace {

// The sheet's scroll positions when a picture was opened from it.
int SheetHorizontalScroll = 0;
// Written by OpenThumbnailPicture and read back only by ShowThumbnailSheet.
int SheetVerticalScroll = 0;

// Compression codes other than 0 and 1 all read as " RLE4"; the leading space lets the text follow
// the bit depth in the title.
const char* CompressionText(std::int32_t compression)
{
    return compression == 0 ? " RGB" : compression == 1 ? " RLE8" : " RLE4";
}

} // namespace

void BuildThumbnailsCommand(WindowHandle window)
{
    // In mode 2 the command does nothing, so the kept sheet is not replaced.
    if (ThumbnailMode == 2)
        return;
    const int previousMode = ThumbnailMode;
    // Mode 1 is set before the sheet is generated, and is undone below if generation fails.
    ThumbnailMode = 1;
    int screenWidth = 0;
    int screenHeight = 0;
    UsableScreenSize(screenWidth, screenHeight);
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    const int built = GenerateThumbnailSheet(window, screenWidth, screenHeight, FileListStale, "Viewer");
    // The old cursor is put back before the result is checked, so both outcomes restore it.
    ThePlatform().SetCursor(oldCursor);
    if (built < 0) {
        // Sizes that make no sheet leave the picture shown as it was.
        ThumbnailMode = previousMode;
        return;
    }
    // The list is no longer stale only once a sheet was made from it.
    FileListStale = false;
    CurrentPath = SheetName();
    PictureLoaded = true;
    // A new sheet opens at its top left corner.
    HorizontalScroll = VerticalScroll = 0;
    ShowLoadedPicture(window, CurrentPath);
}

void OpenThumbnailPicture(WindowHandle window, int x, int y)
{
    if (ThumbnailMode != 1)
        return;
    // Each cell index maps to one FileList entry; a negative index means the click found no file.
    const long index = SheetCellIndex(x, y);
    if (index < 0)
        return; // a sheet with no files
    // The mode and scroll positions are recorded before KeepSheet, and the mode falls back to 1 if
    // the sheet cannot be kept.
    ThumbnailMode = 2;
    SheetHorizontalScroll = HorizontalScroll;
    SheetVerticalScroll = VerticalScroll;
    if (KeepSheet(window) < 0) {
        ThumbnailMode = 1;
        return;
    }
    const std::string entry = FileListPath(static_cast<std::size_t>(index));
    // `entry` keeps the list's name for the title, because `path` is passed by reference to the
    // kind lookup and the load.
    std::string path = entry;
    std::uint32_t kind = 0;
    // The kind is taken from the name only when it is recognised; otherwise the current FileKind
    // stays.
    if (FileKindFromName(path, kind) >= 0)
        CurrentImage.FileKind = kind;
    if (LoadImageFile(window, path) < 0) {
        // The sheet comes back rather than an empty window.
        ThumbnailMode = 1;
        ShowThumbnailSheet(window);
        return;
    }
    CurrentPath = path;
    // Example: sheet 3 and a 640x480 24-bit uncompressed BMP give "Thumbs Sheet03 (name 640x480x24
    // RGB)". A FileKind of 2 is always shown as 8 bits.
    CurrentImage.Title = FormatText("Thumbs Sheet%02d (%s %dx%dx%d%s)", SheetNumber, entry.c_str(),
                                    CurrentImage.Width, CurrentImage.Height,
                                    CurrentImage.FileKind == 2 ? 8 : CurrentImage.BitsPerPixel,
                                    CompressionText(CurrentImage.Compression));
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
}

void ShowThumbnailSheet(WindowHandle window)
{
    // If there is no kept sheet, the window is left as it is.
    if (RestoreKeptSheet() < 0)
        return;
    CurrentPath = SheetName();
    ShowLoadedPicture(window, CurrentPath);
    // The saved positions are set after ShowLoadedPicture; the scroll ranges are then recomputed
    // for them and the window is repainted.
    HorizontalScroll = SheetHorizontalScroll;
    VerticalScroll = SheetVerticalScroll;
    SetScrollRanges(window);
    ThePlatform().InvalidateWindow(window);
}

void ThumbnailDatabaseRead()
{
    // The sheet just read counts as shown, and any sheet kept from an earlier open is dropped.
    ThumbnailMode = 1;
    ForgetKeptSheet();
}

namespace {

constexpr int SheetButtons[] = {600, 601, 602, 603, 604, 605, 606, 607, 608};
constexpr char SheetLetters[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'Z'};
constexpr int ThumbButtons[] = {630, 631, 632, 633, 634, 635};
constexpr char ThumbLetters[] = {'A', 'B', 'C', 'D', 'E', 'Z'};

int SheetButtonOf(char letter)
{
    // A letter not in the table falls back to button 600 ('A'); the thumbnail lookup below falls
    // back to 632 ('C').
    for (int k = 0; k < 9; ++k)
        if (SheetLetters[k] == letter)
            return SheetButtons[k];
    return 600;
}

int ThumbButtonOf(char letter)
{
    for (int k = 0; k < 6; ++k)
        if (ThumbLetters[k] == letter)
            return ThumbButtons[k];
    return 632;
}

// The size fields are open only with the choice they belong to.
void EnableSizeFields(DialogControls& controls, char sheet, char thumb)
{
    // Fields 644 and 645 belong to the custom sheet size 'Z', and 649 to choice 'B'. Fields 646
    // and 647 belong to the custom thumbnail size 'Z', and 648 to choice 'E'.
    controls.Enable(644, sheet == 'Z');
    controls.Enable(645, sheet == 'Z');
    controls.Enable(649, sheet == 'B');
    controls.Enable(646, thumb == 'Z');
    controls.Enable(647, thumb == 'Z');
    controls.Enable(648, thumb == 'E');
}

// A field's number as a 16-bit value (the dialog reads signed integers).
std::uint16_t FieldValue(const DialogControls& controls, int id)
{
    // Negative input wraps: "-1" is stored as 65535, and the int16 cast in the dialog's Init shows
    // it again as -1.
    return static_cast<std::uint16_t>(std::atoi(controls.Text(id).c_str()));
}

} // namespace

void SetupThumbnailsCommand(WindowHandle window)
{
    if (ZaapActive)
        return;
    ThumbnailSettingsRecord& s = ThumbnailSettings;
    // These local copies track the radio choices while the dialog is open; ThumbnailSettings
    // changes only on OK.
    char sheet = s.SheetSize;
    char thumb = s.ThumbnailSize;
    ThePlatform().DialogBox(window, "THUMBSETUPDLG", [&](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            const int sheetButton = SheetButtonOf(sheet);
            const int thumbButton = ThumbButtonOf(thumb);
            for (int button : SheetButtons)
                controls.SetChecked(button, button == sheetButton);
            for (int button : ThumbButtons)
                controls.SetChecked(button, button == thumbButton);
            controls.SetChecked(610, s.ShowFileName);
            controls.SetChecked(641, s.WrapLongNames);
            controls.SetChecked(642, s.ShowDimensions);
            controls.SetText(649, std::to_string(static_cast<std::int16_t>(s.PrintPagePercent)));
            controls.SetText(648, std::to_string(static_cast<std::int16_t>(s.ThumbnailsAcross)));
            controls.SetText(646, std::to_string(static_cast<std::int16_t>(s.CustomThumbWidth)));
            controls.SetText(647, std::to_string(static_cast<std::int16_t>(s.CustomThumbHeight)));
            controls.SetText(644, std::to_string(static_cast<std::int16_t>(s.CustomSheetWidth)));
            controls.SetText(645, std::to_string(static_cast<std::int16_t>(s.CustomSheetHeight)));
            EnableSizeFields(controls, sheet, thumb);
            return;
        }
        // Any click on a radio button updates the letter. Every control other than OK and Cancel
        // then only refreshes which fields are enabled.
        for (int k = 0; k < 9; ++k)
            if (id == SheetButtons[k])
                sheet = SheetLetters[k];
        for (int k = 0; k < 6; ++k)
            if (id == ThumbButtons[k])
                thumb = ThumbLetters[k];
        if (id != IDOK && id != IDCANCEL) {
            EnableSizeFields(controls, sheet, thumb);
            return;
        }
        if (id == IDCANCEL) {
            controls.End(IDCANCEL);
            return;
        }
        // With 'B', only the page percent is stored. The dialog stays open and the other choices
        // are not saved.
        if (sheet == 'B') {
            // The page size comes from a printer, and no printer can be reached from here.
            s.PrintPagePercent = FieldValue(controls, 649);
            ShowWarning(window, "User cancel or Printer not ready!", "SetupThumbNails");
            return;
        }
        s.SheetSize = sheet;
        s.ThumbnailSize = thumb;
        // Custom sizes are read only for the choice that enables their fields, so the values of
        // disabled fields are ignored.
        if (sheet == 'Z') {
            s.CustomSheetWidth = FieldValue(controls, 644);
            s.CustomSheetHeight = FieldValue(controls, 645);
        }
        if (thumb == 'Z') {
            s.CustomThumbWidth = FieldValue(controls, 646);
            s.CustomThumbHeight = FieldValue(controls, 647);
        } else if (thumb == 'E') {
            s.ThumbnailsAcross = FieldValue(controls, 648);
        }
        s.ShowFileName = controls.Checked(610);
        s.WrapLongNames = controls.Checked(641);
        s.ShowDimensions = controls.Checked(642);
        // NextSheetFile goes back to 0, but only when OK is pressed.
        NextSheetFile = 0;
        controls.End(IDOK);
    });
}
