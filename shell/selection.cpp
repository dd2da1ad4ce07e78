/*
 * Turns left-button presses, drags and releases in the main window into a selection rectangle kept
 * in client coordinates, and draws it with a crosshair as an inverted overlay. It maps the
 * rectangle to picture pixels by the current ViewMode. StartSelection either begins a new sweep,
 * measuring the scale and placing the anchor, or, after the crop dialog chose move or resize,
 * grabs the saved rectangle. MoveSelection and EndSelection pass each pointer place through
 * Follow; EndSelection then orders the corners and records the size in picture pixels.
 * CropSelectionDialog shows that size, and its answer crops (then maybe saves an icon, rewrites
 * the file or crops the JPEG file losslessly), re-arms move or resize, or ends everything. Shared
 * state lives in Selection, IconMode and LosslessCropMode, and the scale fields hold only what the
 * last new sweep measured.
 */
#include "shell/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/save_pipeline.h"
#include "core/text.h"
#include "core/undo.h"
#include "ops/mosaic.h"
#include "shell/display.h"
#include "shell/shell_state.h"

// One record shared by every handler here; its Mode carries the crop dialog's choice from that
// dialog to the next press.
SelectionRecord Selection;
// Both flags are cleared here by EndSelectionModes and ResetSelectionState; LosslessCropMode is
// set by LosslessCropCommand.
bool IconMode = false;
bool LosslessCropMode = false;

namespace {

// The five sizes with a whole-number factor, where the scroll positions take part in the mapping
// and the measured scale is not read.
bool FixedZoom(char mode)
{
    return mode == 'N' || mode == 'H' || mode == 'Q' || mode == 'D' || mode == '4';
}

// Unlike C++ '/', which truncates toward zero, this rounds toward negative infinity: -5 by 4 gives
// quotient -1 with remainder -1, the signs differ, so the result is -2. The divisor must not be
// zero.
int FloorDivide(long long value, long long divisor)
{
    long long quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return static_cast<int>(quotient);
}

// Keeps results within plus or minus one billion so the cast to int cannot overflow after a long
// long multiply by 2 or 4.
int Clamp(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, -1000000000LL, 1000000000LL));
}

// A window length in picture pixels, truncated.
int LengthToPicture(int length, double scale)
{
    // A fixed size divides or multiplies by its factor: 10 window pixels are 5 picture pixels in
    // 'D' and 20 in 'H'. Any other mode uses the measured scale, so 10 at scale 2.5 gives 25.
    // Negative lengths truncate toward zero.
    switch (ViewMode) {
    case '4': return length / 4;
    case 'D': return length / 2;
    case 'H': return Clamp(2LL * length);
    case 'Q': return Clamp(4LL * length);
    case 'N': return length;
    default: return Clamp(static_cast<long long>(length * scale));
    }
}

// The picture pixel a window point falls in, along one axis.
int PointToPicture(int point, int scroll, int origin, double scale)
{
    // The fixed sizes add the scroll and then floor, so in 'D' point -3 with no scroll maps to
    // pixel -2, not -1. Other modes ignore the scroll and measure from the drawn origin: point
    // 100, origin 20, scale 0.5 gives floor(40) = 40.
    const long long scrolled = static_cast<long long>(point) + scroll;
    switch (ViewMode) {
    case '4': return FloorDivide(scrolled, 4);
    case 'D': return FloorDivide(scrolled, 2);
    case 'H': return Clamp(2 * scrolled);
    case 'Q': return Clamp(4 * scrolled);
    case 'N': return Clamp(scrolled);
    default: return Clamp(static_cast<long long>(std::floor((static_cast<double>(point) - origin) * scale)));
    }
}

// The window place of a picture pixel's edge, along one axis.
int PictureToWindow(double pixel, int scroll, int origin, double scale)
{
    // Inverse of PointToPicture, taking a fractional pixel edge. In 'H' pixel 10 with no scroll
    // lands at window 5. A zero scale, measured when the picture had no drawn size, returns the
    // origin rather than dividing by zero.
    double place;
    switch (ViewMode) {
    case '4': place = pixel * 4 - scroll; break;
    case 'D': place = pixel * 2 - scroll; break;
    case 'H': place = pixel / 2 - scroll; break;
    case 'Q': place = pixel / 4 - scroll; break;
    case 'N': place = pixel - scroll; break;
    default: place = scale > 0 ? pixel / scale + origin : origin; break;
    }
    return Clamp(static_cast<long long>(std::floor(place)));
}

// These use the scale and origin stored by the last MeasureScale, but the scroll positions as they
// are now.
int PictureColumn(int x)
{
    return PointToPicture(x, HorizontalScroll, Selection.PictureOnWindow.Left, Selection.ScaleX);
}

int PictureRow(int y)
{
    return PointToPicture(y, VerticalScroll, Selection.PictureOnWindow.Top, Selection.ScaleY);
}

// Every coordinate in the lossless mode moves to the block grid of the picture as shown.
int SnapToBlocks(int value)
{
    // The grid is 8 picture pixels expressed in window pixels for the fixed sizes; any other mode
    // snaps to 8 window pixels whatever the scale. In 'N', 13 becomes floor(17 / 8) * 8 = 16 and
    // 11 becomes 8; in '4', 20 becomes floor(24 / 32) * 32 = 0.
    int grid = 8;
    switch (ViewMode) {
    case '4': grid = 32; break;
    case 'D': grid = 16; break;
    case 'H': grid = 4; break;
    case 'Q': grid = 2; break;
    default: break;
    }
    return FloorDivide(static_cast<long long>(value) + 4, grid) * grid;
}

// Picture pixels per window pixel, and where the picture is drawn, for a new selection.
void MeasureScale(WindowHandle window)
{
    // Each new sweep starts from a zero origin and scale 1, then divides the picture size by the
    // size it is drawn at. A 1600-pixel-wide picture in an 800-wide client area gives ScaleX 2.
    // The fixed sizes also get a client-area ratio, which the conversions here do not read.
    Platform& desk = ThePlatform();
    const double width = CurrentImage.Width, height = CurrentImage.Height;
    const ScreenMetrics m = desk.Metrics();
    Selection.PictureOnWindow = {};
    Selection.ScaleX = Selection.ScaleY = 1.0;
    // A zero drawn size yields scale 0 instead of a division by zero.
    auto ratio = [](double picture, int drawn) { return drawn > 0 ? picture / drawn : 0.0; };
    switch (ViewMode) {
    case 'F':
        Selection.ScaleX = ratio(width, m.ScreenWidth);
        Selection.ScaleY = ratio(height, m.ScreenHeight);
        break;
    case 'B': {
        const NoBorderLayout layout = ComputeFullScreenNoBorder(m, CurrentImage.Width, CurrentImage.Height,
                                                                Settings.DefaultViewFull);
        Selection.ScaleX = ratio(width, layout.Width);
        Selection.ScaleY = ratio(height, layout.Height);
        Selection.PictureOnWindow = {layout.Left, layout.Top, layout.Width, layout.Height};
        break;
    }
    default: {
        const ClientArea client = desk.ClientSize(window);
        Selection.ScaleX = ratio(width, client.Width);
        Selection.ScaleY = ratio(height, client.Height);
        break;
    }
    }
}

// A sweep up or to the left leaves Right below Left; this swaps the corners so each side runs low
// to high.
CropSelection Ordered(const CropSelection& r)
{
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
}

// Each edge is clamped on its own, so a rectangle wholly outside the limits collapses to zero
// width or height on the nearest border. std::clamp needs left <= right and top <= bottom.
CropSelection LimitTo(const CropSelection& r, int left, int top, int right, int bottom)
{
    CropSelection limited;
    limited.Left = std::clamp(r.Left, left, right);
    limited.Right = std::clamp(r.Right, left, right);
    limited.Top = std::clamp(r.Top, top, bottom);
    limited.Bottom = std::clamp(r.Bottom, top, bottom);
    return limited;
}

// In 'B' a rectangle counts only where the picture is drawn.
CropSelection LimitToPictureInNoBorder(const CropSelection& r)
{
    if (ViewMode != 'B')
        return r;
    const PixelRect& p = Selection.PictureOnWindow;
    return LimitTo(r, p.Left, p.Top, p.Left + p.Width, p.Top + p.Height);
}

// What is drawn over the picture: the crosshair's column and row strips, then the
// rectangle, each shown inverted.
void ShowOverlay(WindowHandle window)
{
    // Every call passes the complete list of inverted areas, so with neither flag set an empty
    // list is passed.
    std::vector<PixelRect> areas;
    if (Selection.CrosshairShown) {
        // The crosshair is a few picture pixels thick: 1 at the enlarging sizes, 4 at 25 %.
        const int thickness = (ViewMode == 'N' || ViewMode == 'D' || ViewMode == '4') ? 1 : ViewMode == 'Q' ? 4 : 2;
        const double column = Selection.CrosshairColumn, row = Selection.CrosshairRow;
        const PixelRect& origin = Selection.PictureOnWindow;
        auto windowX = [&](double pixel) {
            return PictureToWindow(pixel, HorizontalScroll, origin.Left, Selection.ScaleX);
        };
        auto windowY = [&](double pixel) { return PictureToWindow(pixel, VerticalScroll, origin.Top, Selection.ScaleY); };
        const int left = windowX(0), right = windowX(CurrentImage.Width);
        const int top = windowY(0), bottom = windowY(CurrentImage.Height);
        // Forcing at least one window pixel keeps the strip visible when its thickness shrinks
        // below a pixel: at scale 3 with thickness 2, column 30 maps to 10 and column 32 to
        // floor(10.67) = 10, so x1 becomes 11.
        const int x0 = windowX(column), x1 = std::max(windowX(column + thickness), x0 + 1);
        const int y0 = windowY(row), y1 = std::max(windowY(row + thickness), y0 + 1);
        // The column strip spans the picture's whole drawn height and the row strip its whole
        // drawn width.
        areas.push_back({x0, top, x1 - x0, bottom - top});
        areas.push_back({left, y0, right - left, y1 - y0});
    }
    if (Selection.RectangleShown) {
        const CropSelection r = Ordered(Selection.Rectangle);
        // A rectangle with no width or no height adds no area.
        if (r.Right > r.Left && r.Bottom > r.Top)
            areas.push_back({r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top});
    }
    ThePlatform().SetOverlay(window, areas);
}

void DrawCrosshair(int x, int y)
{
    // Cleared first so that a press outside the picture also removes any crosshair from an earlier
    // sweep.
    Selection.CrosshairShown = false;
    const int column = PictureColumn(x), row = PictureRow(y);
    if (column < 0 || row < 0 || column >= CurrentImage.Width || row >= CurrentImage.Height)
        return; // a press outside the picture draws none
    Selection.CrosshairShown = true;
    Selection.CrosshairColumn = column;
    Selection.CrosshairRow = row;
}

// The quarter of the saved rectangle a resize press falls in picks the corner that moves.
int ChooseCorner(const CropSelection& r, int x, int y)
{
    // The half sizes truncate. For a rectangle from (0,0) to (4,4), a press at (1,3) is left and
    // lower, giving corner 2, and a press at (3,1) is right and upper, giving corner 1.
    const int hw = (r.Right - r.Left) / 2, hh = (r.Bottom - r.Top) / 2;
    const bool leftHalf = x <= r.Left + hw, upperHalf = y <= r.Top + hh;
    const bool leftPart = x < r.Right - hw, upperPart = y < r.Bottom - hh;
    if (leftHalf && upperHalf)
        return 0;
    if (!leftPart && !upperPart)
        return 3;
    if (leftPart && !upperHalf)
        return 2;
    return 1;
}

// The rectangle follows the pointer.
void Follow(int x, int y)
{
    CropSelection& r = Selection.Rectangle;
    switch (Selection.Mode) {
    case 2:
        // A move shifts all four edges by the pointer's step since its last place; a press outside
        // the saved rectangle leaves it where it is.
        if (Selection.Grabbed) {
            const int dx = x - Selection.DragX, dy = y - Selection.DragY;
            r.Left += dx, r.Right += dx, r.Top += dy, r.Bottom += dy;
            Selection.DragX = x, Selection.DragY = y;
        }
        break;
    case 3:
        if (Selection.Grabbed) {
            // A resize puts the chosen corner on the pointer; the opposite corner stays fixed.
            switch (Selection.Corner) {
            case 0: r.Left = x, r.Top = y; break;
            case 1: r.Right = x, r.Top = y; break;
            case 2: r.Left = x, r.Bottom = y; break;
            default: r.Right = x, r.Bottom = y; break;
            }
        }
        break;
    default: {
        // A new sweep measures from the anchor, so width and height are negative when dragging up
        // or left.
        int width = x - r.Left, height = y - r.Top;
        const int a = Settings.CropAspectRatio[0], b = Settings.CropAspectRatio[1];
        if (IconMode) {
            width = height; // a square
        } else if (a > 0 && b > 0) {
            // Both sides become multiples of the ratio using the quotient smaller in size. For a
            // 4:3 ratio, width 100 and height 60 give qx 25 and qy 20, so q is 20 and the
            // rectangle becomes 80 by 60.
            const int qx = width / a, qy = height / b;
            const int q = std::abs(qy) < std::abs(qx) ? qy : qx;
            width = Clamp(static_cast<long long>(a) * q);
            height = Clamp(static_cast<long long>(b) * q);
        }
        r.Right = Clamp(static_cast<long long>(r.Left) + width);
        r.Bottom = Clamp(static_cast<long long>(r.Top) + height);
        break;
    }
    }
}

void ShowSize(WindowHandle window)
{
    // The title shows the size in picture pixels while dragging; before the release orders the
    // corners the numbers can be negative.
    const CropSelection& r = Selection.Rectangle;
    ThePlatform().SetWindowTitle(window, FormatText("Size: (%d * %d)", LengthToPicture(r.Right - r.Left, Selection.ScaleX),
                                                    LengthToPicture(r.Bottom - r.Top, Selection.ScaleY)));
}

// The selection is over: nothing drawn, no mode, the title back.
void EndSelectionModes(WindowHandle window)
{
    // Mode -1 makes the next press a new sweep. The overlay call with both flags false removes
    // what was drawn, and the title replaces the size ShowSize wrote.
    Selection.Mode = -1;
    Selection.Grabbed = false;
    Selection.RectangleShown = false;
    Selection.CrosshairShown = false;
    IconMode = false;
    LosslessCropMode = false;
    ShowOverlay(window);
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
}

// A picture put back by Undo is shown at its own size.
void ShowUndone(WindowHandle window)
{
    ShowRestoredPicture(window);
    UpdateTitleSize(window);
    ReapplyViewMode(window);
}

// The crop of the JPEG file itself, to a file chosen in Save As; false when it was
// cancelled or failed.
bool CropJpegFile(WindowHandle window, const CropSelection& rectangle, const PictureArea& area, char mode,
                  int horizontalScroll, int verticalScroll)
{
    // The Save As dialog can change SaveKind, so its value is kept here and written back.
    const std::uint32_t kind = SaveKind;
    std::string output = SavePath;
    const int chosen = SaveAsDialog(window, output, CurrentPath);
    SaveKind = kind; // the quick save keeps the kind of the last picture saved
    if (chosen < 0)
        return false;
    // An existing file the user may not write is left as it is.
    if (::access(output.c_str(), F_OK) == 0 && ::access(output.c_str(), W_OK) != 0) {
        ShowWarning(window, FormatText("Is file %s ReadOnly?", output.c_str()), "LosslessTX");
        return false;
    }
    // These modes hand the crop the window rectangle together with the scroll, mode and scale to
    // convert it. In 'B' the rectangle is first shifted so it is measured from the drawn picture's
    // corner rather than the client area's.
    if (FixedZoom(mode) || mode == 'I' || mode == 'B') {
        CropSelection selection = rectangle;
        if (mode == 'B') {
            const PixelRect& p = Selection.PictureOnWindow;
            selection = {rectangle.Left - p.Left, rectangle.Top - p.Top, rectangle.Right - p.Left,
                         rectangle.Bottom - p.Top};
        }
        return LosslessCrop(window, CurrentPath, output, "Viewer", selection, verticalScroll, horizontalScroll, mode,
                            Selection.ScaleX) == 0;
    }
    // Full screen stretches the two directions differently: the region goes in picture pixels.
    return LosslessCrop(window, CurrentPath, output, "Viewer", {area.Left, area.Top, area.Right, area.Bottom}, 0, 0,
                        'N', 1.0) == 0;
}

// CROPMAINDLG's answer 1: the crop and what follows it.
void CropNow(WindowHandle window)
{
    // Mode and scroll are taken before the crop because the scroll is zeroed afterward, while the
    // lossless file crop needs the values the rectangle was drawn with.
    Platform& desk = ThePlatform();
    const char mode = ViewMode;
    const int horizontalScroll = HorizontalScroll, verticalScroll = VerticalScroll;
    const ClientArea client = desk.ClientSize(window);
    // Ordered, then held to the drawn picture in 'B', then to the client area.
    CropSelection r = LimitToPictureInNoBorder(Ordered(Selection.Rectangle));
    r = LimitTo(r, 0, 0, client.Width, client.Height);
    if (IconMode) {
        // The icon is cut square to the shorter side: 120 by 90 becomes 90 by 90.
        const int side = std::min(r.Right - r.Left, r.Bottom - r.Top);
        r.Right = r.Left + side;
        r.Bottom = r.Top + side;
    }
    // The picture-pixel area is cut to the picture's bounds before cropping.
    const PictureArea area = IntersectWithPicture(SelectionCropArea(window, r), CurrentImage.Width,
                                                  CurrentImage.Height);
    const int cropped = CropPicture(window, area);
    if (cropped != 0) {
        // The title still shows the sweep size, so the picture's title goes back.
        desk.SetWindowTitle(window, CurrentImage.Title);
        return; // nothing cropped: nothing to save
    }
    // The picture is now smaller, so scrolling starts over at zero and the display size follows
    // the new picture size.
    HorizontalScroll = VerticalScroll = 0;
    DisplayWidth = CurrentImage.Width;
    DisplayHeight = CurrentImage.Height;
    ReapplyViewMode(window);
    desk.InvalidateWindow(window);

    if (IconMode) {
        std::string path;
        // The icon is written only when the icon Save As dialog returns 0.
        if (IconSaveAsDialog(window, path, CurrentPath) == 0) {
            WriteCurrentImage(window, path);
            // The icon writer leaves the square picture it scaled on screen.
            DisplayWidth = CurrentImage.Width;
            DisplayHeight = CurrentImage.Height;
            ReapplyViewMode(window);
            desk.InvalidateWindow(window);
        }
    } else if (CurrentImage.FileKind == 4 && Settings.SaveJPEGImmediate) {
        // The cropped photo replaces its file, and the program ends only when it was written.
        const std::uint32_t kind = SaveKind;
        // For the write, SaveKind is set to the same kind as the picture's file, and it is put
        // back afterward whether or not the write succeeded.
        SaveKind = 4;
        const bool written = WriteCurrentImage(window, CurrentPath) == 0;
        SaveKind = kind;
        if (written)
            desk.CloseWindow(window);
    } else if (LosslessCropMode) {
        // When the file crop is cancelled or fails, Undo is asked to put back the uncropped
        // picture, and that picture is shown again only when Undo returns 0.
        if (!CropJpegFile(window, r, area, mode, horizontalScroll, verticalScroll) && Undo(window) == 0)
            ShowUndone(window);
    }
}

} // namespace

void StartSelection(WindowHandle window, int x, int y, bool keepAnchor)
{
    // In lossless mode every pointer place is snapped before use, so the rectangle only ever holds
    // grid values.
    if (LosslessCropMode) {
        x = SnapToBlocks(x);
        y = SnapToBlocks(y);
    }
    // A move or resize keeps the measured scale and the rectangle. The press counts as a grab only
    // inside the ordered saved rectangle, its right and bottom edges excluded.
    if (Selection.Mode == 2 || Selection.Mode == 3) {
        const CropSelection r = Ordered(Selection.Saved);
        Selection.Grabbed = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
        if (Selection.Grabbed) {
            Selection.DragX = x;
            Selection.DragY = y;
            if (Selection.Mode == 3)
                Selection.Corner = ChooseCorner(r, x, y);
        }
        Selection.RectangleShown = true;
        ShowOverlay(window);
        return;
    }
    // The scale must be measured before DrawCrosshair, which converts the press through it.
    MeasureScale(window);
    Selection.Rectangle = {};
    DrawCrosshair(x, y);
    // With Shift the anchor stays where the emptied rectangle left it.
    Selection.Rectangle.Right = x;
    Selection.Rectangle.Bottom = y;
    if (!keepAnchor) {
        Selection.Rectangle.Left = x;
        Selection.Rectangle.Top = y;
    }
    Selection.RectangleShown = true;
    ShowOverlay(window);
}

void MoveSelection(WindowHandle window, int x, int y)
{
    if (LosslessCropMode) {
        x = SnapToBlocks(x);
        y = SnapToBlocks(y);
    }
    Follow(x, y);
    ShowSize(window);
    ShowOverlay(window);
}

ClientArea EndSelection(WindowHandle window, int x, int y)
{
    if (LosslessCropMode) {
        x = SnapToBlocks(x);
        y = SnapToBlocks(y);
    }
    Follow(x, y);
    // After ordering, Left and Top are the smaller edges, which the crop dialog, move and resize
    // all rely on.
    Selection.Rectangle = Ordered(Selection.Rectangle);
    const CropSelection& r = Selection.Rectangle;
    // These are the sizes CropSelectionDialog shows.
    Selection.PixelWidth = LengthToPicture(r.Right - r.Left, Selection.ScaleX);
    Selection.PixelHeight = LengthToPicture(r.Bottom - r.Top, Selection.ScaleY);
    // Only a new sweep clears the overlay and redraws at release; after a move or resize the
    // rectangle stays drawn.
    if (Selection.Mode == -1) {
        // The crosshair and the rectangle go; the window is shown afresh.
        Selection.CrosshairShown = false;
        Selection.RectangleShown = false;
        ShowOverlay(window);
        ThePlatform().InvalidateWindow(window);
        SetScrollRanges(window);
        ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    } else {
        ShowOverlay(window);
    }
    return {r.Right - r.Left, r.Bottom - r.Top};
}

PictureArea SelectionCropArea(WindowHandle, const CropSelection& rectangle)
{
    // Here the corner is a point and the size is a truncated length. In 'D' with no scroll, edges
    // 3 and 10 give Left floor(3 / 2) = 1 and Right 1 + 7 / 2 = 4, where SelectionMosaicArea would
    // give Right floor(10 / 2) = 5.
    const CropSelection r = Ordered(rectangle);
    PictureArea area;
    area.Left = PictureColumn(r.Left);
    area.Top = PictureRow(r.Top);
    area.Right = Clamp(static_cast<long long>(area.Left) + LengthToPicture(r.Right - r.Left, Selection.ScaleX));
    area.Bottom = Clamp(static_cast<long long>(area.Top) + LengthToPicture(r.Bottom - r.Top, Selection.ScaleY));
    return area;
}

PictureArea SelectionMosaicArea(WindowHandle, const CropSelection& rectangle)
{
    const CropSelection r = Ordered(rectangle);
    // Outside the fixed sizes the picture is not scrolled: the corners map as they are.
    const int horizontal = FixedZoom(ViewMode) ? HorizontalScroll : 0;
    const int vertical = FixedZoom(ViewMode) ? VerticalScroll : 0;
    const PixelRect& origin = Selection.PictureOnWindow;
    // Both corners go through PointToPicture, so each lands on the pixel it falls in.
    return {PointToPicture(r.Left, horizontal, origin.Left, Selection.ScaleX),
            PointToPicture(r.Top, vertical, origin.Top, Selection.ScaleY),
            PointToPicture(r.Right, horizontal, origin.Left, Selection.ScaleX),
            PointToPicture(r.Bottom, vertical, origin.Top, Selection.ScaleY)};
}

void CropSelectionDialog(WindowHandle window)
{
    // With no picture or no pixel data there is nothing to crop; the modes end at once.
    if (!PictureLoaded || !CurrentImage.DibBits) {
        EndSelectionModes(window);
        return;
    }
    const int width = Selection.PixelWidth, height = Selection.PixelHeight;
    // The dialog's answers are 1 crop, 0 cancel, 2 move and 3 resize; 2 and 3 are stored directly
    // as Selection.Mode.
    const int answer = ThePlatform().DialogBox(window, "CropMainDlg", [width, height](DialogControls& controls,
                                                                                      DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetText(1098, std::to_string(width));
            controls.SetText(115, std::to_string(height));
            return;
        }
        switch (id) {
        case IDOK: controls.End(1); break;
        case IDCANCEL: controls.End(0); break;
        case 1096: controls.End(2); break;
        case 1095: controls.End(3); break;
        default: break;
        }
    });
    if (answer == 2 || answer == 3) {
        // The next sweep moves or resizes the rectangle; the dialog comes back at its release.
        Selection.Saved = Selection.Rectangle;
        Selection.Mode = answer;
        Selection.Grabbed = false;
        Selection.RectangleShown = true;
        ShowOverlay(window);
        return;
    }
    // Every answer other than move or resize ends the modes, including after CropNow has closed
    // the window.
    if (answer == 1)
        CropNow(window);
    EndSelectionModes(window);
}

void MosaicSelection(WindowHandle window)
{
    // Like the crop, the rectangle is ordered and held to the drawn picture in 'B'; the window is
    // redrawn only when the mosaic returns 0.
    const CropSelection r = LimitToPictureInNoBorder(Ordered(Selection.Rectangle));
    const PictureArea area = SelectionMosaicArea(window, r);
    if (MosaicPicture(window, MosaicCellSize, &area) == 0)
        ThePlatform().InvalidateWindow(window);
}

namespace {

// A dialog box's text read as a number, as far as it is one (0 when none).
long NumberOf(const std::string& text)
{
    // Parsing stops at the first character that is not part of a number, so "12abc" gives 12 and
    // text with no leading number gives 0.
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace

void CropAspectRatioCommand(WindowHandle window)
{
    ThePlatform().DialogBox(window, "CropOptDlg", [](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetText(1101, std::to_string(Settings.CropAspectRatio[0]));
            controls.SetText(1102, std::to_string(Settings.CropAspectRatio[1]));
            return;
        }
        if (id == IDOK) {
            // Values are stored as typed; Follow applies the ratio only when both are above zero,
            // so entering 0 in either field switches the ratio off.
            Settings.CropAspectRatio[0] = static_cast<int>(NumberOf(controls.Text(1101)));
            Settings.CropAspectRatio[1] = static_cast<int>(NumberOf(controls.Text(1102)));
            controls.End(IDOK);
        } else if (id == IDCANCEL) {
            controls.End(IDCANCEL);
        }
    });
}

void LosslessCropCommand(WindowHandle)
{
    // Takes effect at the next press, which starts snapping, and in CropNow, which then crops the
    // file.
    LosslessCropMode = true;
}

void MosaicCommand(WindowHandle window)
{
    // The whole-picture box is checked again each time the dialog opens, whatever was chosen
    // before.
    MosaicWholePicture = true;
    const int answer = ThePlatform().DialogBox(window, "Mosaic_Dlg", [window](DialogControls& controls,
                                                                               DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetText(39, std::to_string(MosaicCellSize));
            controls.SetChecked(40, MosaicWholePicture);
            return;
        }
        if (id == IDOK) {
            MosaicWholePicture = controls.Checked(40);
            if (!MosaicWholePicture)
                ShowStatusText(window, "Select Area for Mosaic");
            // The size is kept as one byte, and a cell is at least 2 pixels.
            const int size = static_cast<int>(static_cast<unsigned long>(NumberOf(controls.Text(39))) & 0xFF);
            // 300 keeps its low byte, 44; 1 becomes 2; -1 becomes 255 after the unsigned cast.
            MosaicCellSize = static_cast<std::uint8_t>(std::max(size, 2));
            controls.End(IDOK);
        } else if (id == IDCANCEL) {
            controls.End(0);
        }
    });
    if (answer != IDOK)
        return;
    if (CurrentImage.DisplayColours == 256 && CurrentImage.BitsPerPixel < 8) {
        ShowWarning(window, "Mosaic not available for RLE4 bitmaps or for 256 colour modes!", "Viewer");
    } else if (MosaicWholePicture) {
        // The window is redrawn after the warning as well.
        if (MosaicPicture(window, MosaicCellSize, nullptr) < 0)
            ShowWarning(window, "Saved from a faulty Mosaic!", "Viewer");
        ThePlatform().InvalidateWindow(window);
    }
}

void HideSelection(WindowHandle window)
{
    // Mode and Saved are left alone, so a pending move or resize still applies to the next press.
    if (!Selection.RectangleShown && !Selection.CrosshairShown)
        return;
    Selection.RectangleShown = false;
    Selection.CrosshairShown = false;
    ShowOverlay(window);
}

void ResetSelectionState()
{
    // Replaces the record with its defaults: Mode -1, scale 1, nothing shown.
    Selection = SelectionRecord{};
    IconMode = false;
    LosslessCropMode = false;
}
