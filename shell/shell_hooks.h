// Where the subsystems that join the shell later connect. Each pointer is null until its
// subsystem sets it (the program's connection list is in app/connections.cpp); while it
// is null the shell behaves as if that subsystem had nothing to do: no animation is
// loaded, no selection is drawn, a timer tick of its id does nothing.
#pragma once

#include <string>

#include "platform/platform.h"

// The slide show's tick (timer 1).
extern void (*SlideShowTickHook)(WindowHandle window);

// The ZTreeWin link: the poll (timer 5), the redraw after an unknown timer, painting its
// window while the link runs, showing a loaded picture in it, closing the link, following
// the window when the user moves or sizes it.
extern void (*ZaapPollHook)(WindowHandle window);
extern void (*ZaapTimerErrorHook)(WindowHandle window);
extern void (*ZaapPaintHook)(WindowHandle window, PaintSurface& surface);
extern void (*ZaapShowPictureHook)(WindowHandle window, const std::string& path);
extern void (*ZaapCloseHook)(WindowHandle window);
// The window was moved or sized (its place as the desktop reports it).
extern void (*ZaapWindowMovedHook)(WindowHandle window, const PixelRect& place);

// Thumbnail sheets: show the sheet again (Enter or Escape over a picture opened from it);
// open the picture of the thumbnail at a point of the sheet (scroll included).
extern void (*ShowThumbnailSheetHook)(WindowHandle window);
extern void (*OpenThumbnailHook)(WindowHandle window, int x, int y);

// File Information on a right click (the Exif report follows inside it when asked).
extern void (*FileInformationHook)(WindowHandle window);

// The mouse selection: start at a point (alternative mode with Shift), follow the pointer,
// finish (returns the selection's size in window pixels), crop with CROPMAINDLG, mosaic
// the selected area.
extern void (*StartSelectionHook)(WindowHandle window, int x, int y, bool alternative);
extern void (*MoveSelectionHook)(WindowHandle window, int x, int y);
extern ClientArea (*FinishSelectionHook)(WindowHandle window, int x, int y);
extern void (*CropSelectionHook)(WindowHandle window);
extern void (*MosaicSelectionHook)(WindowHandle window);

// Help: the help engine is told to close with the program.
extern void (*HelpQuitHook)();
