// Showing the picture: the window's size and place for each ViewMode, painting, the
// scroll bars, scrolling by keys, bars and the middle button, and mapping a point of the
// window back to a pixel of the picture.
//
// ViewMode letters: 'N' natural size, 'H' 50 %, 'Q' 25 %, 'D' 200 %, '4' 400 % (these five
// scroll), 'I' best fit to the screen, 'B' best fit without border (full screen, black
// around), 'F' the screen without keeping the aspect, 'Z' stretched to the client area,
// 'O' as wide as the client area keeping the aspect.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/window_events.h"

// The 'I' layout: the picture's size on screen and the window's place.
struct FitLayout {
    int Width = 0;
    int Height = 0;
    PixelRect Window;
};
FitLayout ComputeFitToScreen(const ScreenMetrics& metrics, int pictureWidth, int pictureHeight);

// The 'B' layout: the picture's size and its place in the client area (the screen).
struct NoBorderLayout {
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Top = 0;
};
NoBorderLayout ComputeFullScreenNoBorder(const ScreenMetrics& metrics, int pictureWidth, int pictureHeight,
                                         std::uint8_t defaultViewFull);

// Width: screen width - 2 x frame; height: screen height + 2 x frame + menu - caption.
void UsableScreenSize(int& width, int& height);

// The picture shown now: the CurrentImage, or the opening bitmap while it is shown.
BitmapView ShownBitmap();

// Paints the shown picture: `source` of it into `destination`; with `stretch` clear the
// opening bitmap is drawn at its natural size. Then puts the title up, with the zoom
// percentage when the picture is drawn at another width (not while a selection is swept: the
// title then shows its size).
void PaintPicture(WindowHandle window, PaintSurface& surface, const PixelRect& destination,
                  const PixelRect& source, bool stretch);

// Sizes and places the window for DisplayWidth x DisplayHeight.
void SizeWindowToPicture(WindowHandle window);
// The 'I' and 'B' placements.
void FitToScreen(WindowHandle window);
void FullScreenNoBorder(WindowHandle window);

// Sets the ViewMode of a zoom command and shows the picture in it.
void SetViewMode(WindowHandle window, char mode);
// Recomputes the display size for the ViewMode (after undo, redo, turns) and shows it.
void ReapplyViewMode(WindowHandle window);

// Brings the scroll bars in step with the display size and the client area.
void SetScrollRanges(WindowHandle window);
// Scrolls by a scroll-bar action.
void ScrollPicture(WindowHandle window, ScrollBar bar, ScrollAction action, int thumb);
// Middle-button drag scrolling.
void StartDragScroll(WindowHandle window, int x, int y);
void DragScroll(WindowHandle window, int x, int y);

// True when the picture is taller than the screen in a scrolling mode ('N', 'D', '4').
bool PictureIsTall();

// The picture pixel under a client point; false when the point is outside the picture.
bool PointToPixel(WindowHandle window, int x, int y, int& column, int& row);
// Red, green, blue of a picture pixel (row 0 at the top).
void PixelColourAt(int column, int row, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);

// Picks the ViewMode for a picture whose header was just read, from DefaultViewFull ('B'
// stays).
void ChooseViewModeForNewPicture();

// Shows a freshly loaded picture: sizes the window to it (unless the ZAAP link runs or the
// mode is 'B'), puts its title up and shows it in the current ViewMode.
void ShowLoadedPicture(WindowHandle window, const std::string& path);
// Shows a picture put back by undo or redo.
void ShowRestoredPicture(WindowHandle window);

// Forgets the measured window state (the program starts with it).
void ResetDisplayState();
