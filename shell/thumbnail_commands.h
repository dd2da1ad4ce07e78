// The thumbnail-sheet commands of the main window: Build ThumbNails, ThumbNail Setup, a
// right click on a sheet, and the way back to the sheet from a picture opened from it.
#pragma once

#include "platform/platform.h"

// Command 134: the next sheet of the FileList (nothing while a picture opened from a
// sheet is shown).
void BuildThumbnailsCommand(WindowHandle window);
// Command 135: the THUMBSETUPDLG dialog (nothing while the ZAAP link runs).
void SetupThumbnailsCommand(WindowHandle window);
// A right click at sheet pixel (x, y) (scroll positions included) while a sheet is shown:
// its picture is opened, and the sheet with its scroll positions set aside.
void OpenThumbnailPicture(WindowHandle window, int x, int y);
// Escape or Enter over a picture opened from a sheet: the sheet again, scrolled as it was.
void ShowThumbnailSheet(WindowHandle window);
// A thumbnail database was read: its sheet is shown.
void ThumbnailDatabaseRead();
