/*
 * Lays out, paints and scrolls the picture in the main window according to the one-letter
 * ViewMode. SetViewMode and the show functions set DisplayWidth and DisplayHeight or pick a fit
 * layout. They place the window through the platform and then call SetScrollRanges, which clamps
 * the shared HorizontalScroll and VerticalScroll positions and records their maxima.
 * MainWindowPaint reads the same mode and positions to choose the destination and source
 * rectangles for PaintPicture, and PointToPixel inverts those mappings to find the picture pixel
 * under a point. The scroll handlers and the middle-button drag move the positions only within the
 * maxima SetScrollRanges recorded, so it has to run after any change of size or mode.
 */
#include "shell/display.h"

#include <algorithm>
#include <cmath>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/text.h"
#include "resources/opening_bitmap.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"

namespace {

// The first SizeWindowToPicture centres the window on the screen; later ones keep the
// window's centre.
bool FirstSizing = true;
// SetScrollRanges changes scroll bars, which changes the client area, which calls it again.
bool InScrollRanges = false;
// The pointer's last place during a middle-button drag.
int DragLastX = 0, DragLastY = 0;

// The modes whose drawn picture follows the client area or the screen rather than DisplayWidth x
// DisplayHeight; SetScrollRanges gives these a scroll range of zero.
bool FittedMode(char mode)
{
    return mode == 'B' || mode == 'I' || mode == 'O' || mode == 'Z';
}

PixelRect WholePicture()
{
    return {0, 0, CurrentImage.Width, CurrentImage.Height};
}

// Returns a reference so ScrollPicture can change the shared position of the chosen bar in place.
int& Position(ScrollBar bar)
{
    return bar == ScrollBar::Horizontal ? HorizontalScroll : VerticalScroll;
}

int Maximum(ScrollBar bar)
{
    return bar == ScrollBar::Horizontal ? HorizontalScrollMaximum : VerticalScrollMaximum;
}

// Products first, in 64 bits, as the layouts are specified.
int Scale(std::int64_t value, std::int64_t multiplier, std::int64_t divisor)
{
    // A zero divisor gives 0 instead of dividing, so a zero-width picture yields a fit height of
    // 0. Example: Scale(600, 1000, 800) forms 600000 first and then gives 750, where dividing
    // first would lose the fraction.
    return divisor == 0 ? 0 : static_cast<int>(value * multiplier / divisor);
}

} // namespace

// Clears the measured state, so the next SizeWindowToPicture centres on the screen again and both
// scroll positions and ranges start at zero.
void ResetDisplayState()
{
    FirstSizing = true;
    InScrollRanges = false;
    HorizontalScroll = VerticalScroll = 0;
    HorizontalScrollMaximum = VerticalScrollMaximum = 0;
}

// Tries the full usable width first and derives the height from the aspect; only when that height
// passes the usable height does it fit by height instead. Example: usable 1000 x 700, picture 800
// x 600: height 1000*600/800 = 750 > 700, so width becomes 700*800/600 = 933 and height 700.
FitLayout ComputeFitToScreen(const ScreenMetrics& metrics, int pictureWidth, int pictureHeight)
{
    const int frameWidth = 2 * metrics.FrameWidth;
    const int frameHeight = metrics.MenuHeight + 2 * metrics.FrameHeight + metrics.CaptionHeight;
    const int usableWidth = metrics.ScreenWidth - frameWidth;
    const int usableHeight = metrics.ScreenHeight - frameHeight;
    FitLayout fit;
    fit.Width = usableWidth;
    fit.Height = Scale(pictureHeight, usableWidth, pictureWidth);
    if (fit.Height > usableHeight) {
        fit.Width = Scale(usableHeight, pictureWidth, pictureHeight);
        fit.Height = usableHeight;
    }
    // The window's corner is half the leftover usable space, so in the example above it starts at
    // (33, 0), and its size adds the two frames, the menu and the caption back to the picture's
    // size.
    fit.Window = {(usableWidth - fit.Width) / 2, (usableHeight - fit.Height) / 2, frameWidth + fit.Width,
                  fit.Height + frameHeight};
    return fit;
}

NoBorderLayout ComputeFullScreenNoBorder(const ScreenMetrics& metrics, int pictureWidth, int pictureHeight,
                                         std::uint8_t defaultViewFull)
{
    // A picture smaller than the screen keeps its natural size unless DefaultViewFull is FULL.
    NoBorderLayout layout;
    const int screenWidth = metrics.ScreenWidth, screenHeight = metrics.ScreenHeight;
    layout.Width = (defaultViewFull == FULL || screenWidth < pictureWidth) ? screenWidth : pictureWidth;
    // Height follows the chosen width by the aspect; if it then passes the screen, the height is
    // pinned to the screen and the width derived back. Example: screen 1920 x 1080, picture 800 x
    // 600 with FULL: width 1920, height 1440 > 1080, so height 1080, width 1440, left
    // (1920-1440)/2 = 240, top 0.
    layout.Height = Scale(layout.Width, pictureHeight, pictureWidth);
    if (screenHeight < layout.Height) {
        layout.Height = screenHeight;
        layout.Width = Scale(screenHeight, pictureWidth, pictureHeight);
    }
    // The client area is the whole screen here, so the picture is centred on it.
    layout.Left = (screenWidth - layout.Width) / 2;
    layout.Top = (screenHeight - layout.Height) / 2;
    return layout;
}

void UsableScreenSize(int& width, int& height)
{
    const ScreenMetrics m = ThePlatform().Metrics();
    width = m.ScreenWidth - 2 * m.FrameWidth;
    height = m.ScreenHeight + 2 * m.FrameHeight + m.MenuHeight - m.CaptionHeight;
}

// An empty view means nothing drawable: no bits, not 24 bits per pixel, or a one-byte-per-pixel
// picture; callers test Bits before drawing or reading. The stride comes from DibStride for rows
// of 24-bit pixels.
BitmapView ShownBitmap()
{
    if (OpeningBitmapShown)
        return OpeningBitmapPresent ? OpeningBitmap() : BitmapView{};
    if (!CurrentImage.DibBits || CurrentImage.BitsPerPixel != 24 || CurrentImage.OneBytePerPixel)
        return {};
    return {CurrentImage.DibBits.get(), CurrentImage.Width, CurrentImage.Height,
            static_cast<std::int64_t>(DibStride(CurrentImage.Width, 24))};
}

void PaintPicture(WindowHandle window, PaintSurface& surface, const PixelRect& destination, const PixelRect& source,
                  bool stretch)
{
    // FileKind 2 with GIFAnimation set marks a picture whose animation player writes its own
    // title, so this function neither changes the cursor nor sets the title for it.
    const bool animatedGif = CurrentImage.FileKind == 2 && Settings.GIFAnimation && !OpeningBitmapShown;
    CursorShape oldCursor = CursorShape::Arrow;
    const bool dragCursor = DragScrollActive && !animatedGif;
    // The cursor shown before is kept and restored after the draw; for an animated GIF the cursor
    // is never touched.
    if (dragCursor)
        oldCursor = ThePlatform().SetCursor(CursorShape::SizeAll);

    const BitmapView bitmap = ShownBitmap();
    if (bitmap.Bits) {
        PixelRect target = destination;
        if (OpeningBitmapShown && !stretch) {
            // The opening bitmap is a device bitmap: without stretching it is copied as it is.
            target.Width = source.Width;
            target.Height = source.Height;
        }
        surface.DrawBitmap(bitmap, source, target);
    }

    if (animatedGif)
        return; // the player writes the title
    if (dragCursor)
        ThePlatform().SetCursor(oldCursor);
    if (SelectionActive)
        return; // the title shows the size of the selection being swept
    // With equal widths, or an empty source, the plain title is shown; otherwise the percentage is
    // destination over source width, e.g. 400 drawn from 800 gives "(50%)" after the title.
    if (destination.Width == source.Width || source.Width == 0)
        ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    else
        ThePlatform().SetWindowTitle(
            window, FormatText("%s (%2d%%)", CurrentImage.Title.c_str(), Scale(destination.Width, 100, source.Width)));
}

void MainWindowPaint(WindowHandle window, PaintSurface& surface)
{
    // While the ZAAP link runs and has a paint hook, the hook draws the whole client area instead
    // of the picture.
    if (ZaapActive && ZaapPaintHook) {
        ZaapPaintHook(window, surface);
        return;
    }
    if (!PictureLoaded)
        return;
    const int width = CurrentImage.Width, height = CurrentImage.Height;
    // A zero-sized picture returns before any layout, so nothing is drawn for it.
    if (width == 0 || height == 0)
        return;
    const ScreenMetrics metrics = ThePlatform().Metrics();
    const ClientArea client = surface.Size();
    switch (ViewMode) {
    case 'N':
    case 'H':
    case 'Q':
    case 'D':
    case '4':
        // The scrolling modes draw the whole picture at DisplayWidth x DisplayHeight, shifted up
        // and left by the scroll positions, so scrolling moves the picture under a fixed client
        // area.
        PaintPicture(window, surface, {-HorizontalScroll, -VerticalScroll, DisplayWidth, DisplayHeight},
                     WholePicture(), true);
        break;
    case 'I': {
        // 'I' draws at the fit size from the client origin; FitToScreen already made the window
        // that size, so the picture fills it.
        const FitLayout fit = ComputeFitToScreen(metrics, width, height);
        PaintPicture(window, surface, {0, 0, fit.Width, fit.Height}, WholePicture(), false);
        break;
    }
    case 'B': {
        const NoBorderLayout layout = ComputeFullScreenNoBorder(metrics, width, height, Settings.DefaultViewFull);
        // The client is filled black first, so the bands beside or above the centred picture are
        // black.
        surface.FillBlack({0, 0, client.Width, client.Height});
        PaintPicture(window, surface, {layout.Left, layout.Top, layout.Width, layout.Height}, WholePicture(),
                     false);
        break;
    }
    case 'F': {
        int usableWidth = 0, usableHeight = 0;
        UsableScreenSize(usableWidth, usableHeight);
        // 'F' stretches the picture over the usable screen size, whatever its aspect.
        PaintPicture(window, surface, {0, 0, usableWidth, usableHeight}, WholePicture(), true);
        break;
    }
    case 'O':
        // 'O' draws as wide as the client with the height taken from the aspect; its source starts
        // at the scroll positions, which SetScrollRanges holds at zero for this fitted mode.
        PaintPicture(window, surface, {0, 0, client.Width, Scale(client.Width, height, width)},
                     {HorizontalScroll, VerticalScroll, width, height}, false);
        break;
    case 'Z':
        PaintPicture(window, surface, {0, 0, client.Width, client.Height}, WholePicture(), true);
        break;
    default:
        break;
    }
}

// Centre choice: the first call uses the screen's centre, later ones the centre of the client area
// measured from the window's corner, so a zoom grows or shrinks the window around where it stands.
void SizeWindowToPicture(WindowHandle window)
{
    Platform& desk = ThePlatform();
    const ScreenMetrics m = desk.Metrics();
    desk.SetFullScreen(window, false);

    int centreX, centreY;
    if (FirstSizing) {
        centreX = m.ScreenWidth / 2;
        centreY = m.ScreenHeight / 2;
        FirstSizing = false;
    } else {
        const PixelRect place = desk.WindowPlace(window);
        const ClientArea client = desk.ClientSize(window);
        centreX = place.Left + client.Width / 2;
        centreY = place.Top + client.Height / 2;
    }

    int x = centreX - DisplayWidth / 2;
    int y = centreY - DisplayHeight / 2;
    int w = DisplayWidth + 2 * m.FrameWidth;
    int h = DisplayHeight + 2 * m.FrameHeight + m.CaptionHeight + m.MenuHeight;
    // This first place is asked for no larger than the screen. The desktop allocates and
    // paints a window of the size it is given, so a window as large as a zoomed picture,
    // even until the clamped place below arrives, would cost the zoomed picture's pixels.
    // A window that would pass the screen ends at the screen's size below in any case, so
    // the checks that follow come to the same place.
    desk.MoveWindow(window, {x, y, std::min(w, m.ScreenWidth), std::min(h, m.ScreenHeight)});

    // A menu bar that wrapped onto a second line takes from the client area.
    ClientArea client = desk.ClientSize(window);
    // After the first move, a client area shorter than DisplayHeight by more than one menu height
    // is taken as a wrapped menu bar, and the window is made one menu height taller; a window
    // narrower than MinWindowWidth gets a second extra menu height.
    if (DisplayHeight - client.Height > m.MenuHeight) {
        h += m.MenuHeight;
        if (w < m.MinWindowWidth)
            h += m.MenuHeight;
    }
    // A window cannot be as narrow as a narrow picture.
    if (DisplayWidth < client.Width)
        x = centreX - client.Width / 2 - 2 * m.FrameHeight;

    // The window is pulled back from the right and bottom edges first and then from the left and
    // top, so a window larger than the screen ends at 0, 0; its size is then cut to the screen.
    if (x + w > m.ScreenWidth)
        x = m.ScreenWidth - w;
    if (x < 0)
        x = 0;
    if (y + h > m.ScreenHeight)
        y = m.ScreenHeight - h;
    if (y < 0)
        y = 0;
    w = std::min(w, m.ScreenWidth);
    h = std::min(h, m.ScreenHeight);
    desk.MoveWindow(window, {x, y, w, h});
    desk.InvalidateWindow(window);
}

void FitToScreen(WindowHandle window)
{
    Platform& desk = ThePlatform();
    desk.SetFullScreen(window, false);
    const FitLayout fit = ComputeFitToScreen(desk.Metrics(), CurrentImage.Width, CurrentImage.Height);
    desk.MoveWindow(window, fit.Window);
    desk.ShowWindow(window);
    desk.InvalidateWindow(window);
}

void FullScreenNoBorder(WindowHandle window)
{
    Platform& desk = ThePlatform();
    desk.SetFullScreen(window, true);
    desk.ShowWindow(window);
    desk.InvalidateWindow(window);
}

namespace {

// Halves and quarters are integer divisions that round down, e.g. a picture 801 wide at 'H' is
// shown 400 wide.
void SetZoomedSize(WindowHandle window, char mode)
{
    const int width = CurrentImage.Width, height = CurrentImage.Height;
    switch (mode) {
    case 'H': DisplayWidth = width / 2, DisplayHeight = height / 2; break;
    case 'Q': DisplayWidth = width / 4, DisplayHeight = height / 4; break;
    case 'D': DisplayWidth = 2 * width, DisplayHeight = 2 * height; break;
    case '4': DisplayWidth = 4 * width, DisplayHeight = 4 * height; break;
    default: DisplayWidth = width, DisplayHeight = height; break;
    }
    SizeWindowToPicture(window);
}

// 'F' fills the screen with a normal window, not the borderless full-screen state, and the painter
// stretches the picture without keeping the aspect.
void FillScreenStretched(WindowHandle window)
{
    Platform& desk = ThePlatform();
    const ScreenMetrics m = desk.Metrics();
    desk.SetFullScreen(window, false);
    desk.MoveWindow(window, {0, 0, m.ScreenWidth, m.ScreenHeight});
    desk.ShowWindow(window);
    desk.InvalidateWindow(window);
}

} // namespace

// ViewMode is stored first because SetScrollRanges at the end and the repaint each placement asks
// for read it. 'Z' and 'O' need only a repaint; every other letter goes through SetZoomedSize,
// where an unknown letter gives the natural size.
void SetViewMode(WindowHandle window, char mode)
{
    ViewMode = mode;
    switch (mode) {
    case 'I': FitToScreen(window); break;
    case 'B': FullScreenNoBorder(window); break;
    case 'F': FillScreenStretched(window); break;
    case 'Z':
    case 'O': ThePlatform().InvalidateWindow(window); break;
    default: SetZoomedSize(window, mode); break;
    }
    SetScrollRanges(window);
}

// Runs the current mode's sizing again, so a change in the picture's dimensions reaches
// DisplayWidth, DisplayHeight, the window and the scroll ranges.
void ReapplyViewMode(WindowHandle window)
{
    SetViewMode(window, ViewMode);
}

void SetScrollRanges(WindowHandle window)
{
    // A nested call, from the size event that a bar change raises, returns at once; the outer
    // call's loop then measures the new client area itself.
    if (InScrollRanges)
        return;
    InScrollRanges = true;
    Platform& desk = ThePlatform();
    const ScreenMetrics m = desk.Metrics();
    ClientArea client = desk.ClientSize(window);
    // Adding back the breadth of a bar already shown gives the size without bars, e.g. an 800-wide
    // client with a 17-wide vertical bar counts as 817 here.
    int clientWidth = client.Width + (desk.HasScrollBar(window, ScrollBar::Vertical) ? m.ScrollBarWidth : 0);
    int clientHeight = client.Height + (desk.HasScrollBar(window, ScrollBar::Horizontal) ? m.ScrollBarHeight : 0);
    // Showing one bar takes room from the other direction, which can call for the other
    // bar, which in turn takes room from the first. The first pass works from the client
    // area without bars and each later one from the area the bars of the pass before left,
    // so the bars only ever grow in number: by the fourth pass at the latest the ranges
    // were computed from the client area they are shown in, and the passes end.
    for (int pass = 0; pass < 4; ++pass) {
        const bool fitted = FittedMode(ViewMode);
        // The range is how far the display size passes the client size, never below zero; fitted
        // modes compare the client with itself and get zero. Example: DisplayHeight 1200 in a
        // 900-high client gives a vertical range of 300.
        int horizontal = (fitted ? clientWidth : DisplayWidth) - clientWidth;
        int vertical = (fitted ? clientHeight : DisplayHeight) - clientHeight;
        horizontal = std::max(horizontal, 0);
        vertical = std::max(vertical, 0);
        // Positions past a shrunken range are pulled down to it, and the window is repainted,
        // since the picture's drawn offset changes.
        if (VerticalScroll > vertical || HorizontalScroll > horizontal) {
            desk.InvalidateWindow(window);
            HorizontalScroll = std::min(HorizontalScroll, horizontal);
            VerticalScroll = std::min(VerticalScroll, vertical);
        }
        HorizontalScrollMaximum = horizontal;
        VerticalScrollMaximum = vertical;
        desk.SetScrollRange(window, ScrollBar::Horizontal, horizontal);
        desk.SetScrollRange(window, ScrollBar::Vertical, vertical);
        desk.SetScrollPosition(window, ScrollBar::Horizontal, HorizontalScroll);
        desk.SetScrollPosition(window, ScrollBar::Vertical, VerticalScroll);
        client = desk.ClientSize(window);
        // A pass that leaves the client area unchanged means the bars shown match the ranges just
        // set, so the loop stops there.
        if (client.Width == clientWidth && client.Height == clientHeight)
            break;
        clientWidth = client.Width;
        clientHeight = client.Height;
    }
    InScrollRanges = false;
}

void MainWindowSize(WindowHandle window, int, int)
{
    // A resize changes the client area, so the ranges are recomputed and the whole window
    // repainted, as fitted modes draw to the new size.
    SetScrollRanges(window);
    ThePlatform().InvalidateWindow(window);
}

void MainWindowMove(WindowHandle window, const PixelRect& place)
{
    // Only the ZAAP link takes note of a moved window; with no hook connected, a move does nothing
    // here.
    if (ZaapWindowMovedHook)
        ZaapWindowMovedHook(window, place);
}

void ScrollPicture(WindowHandle window, ScrollBar bar, ScrollAction action, int thumb)
{
    Platform& desk = ThePlatform();
    const ClientArea client = desk.ClientSize(window);
    const int size = bar == ScrollBar::Vertical ? client.Height : client.Width;
    int& position = Position(bar);
    int target = position;
    switch (action) {
    // Line steps are a sixteenth of the visible extent and page steps a half, each with one pixel
    // added: in a 640-high client a line down is +41 and a line up 1 - 40 = -39; a page down is
    // +321 and a page up -319.
    case ScrollAction::LineUp: target = position + 1 - size / 16; break;
    case ScrollAction::LineDown: target = position + size / 16 + 1; break;
    case ScrollAction::PageUp: target = position + 1 - size / 2; break;
    case ScrollAction::PageDown: target = position + size / 2 + 1; break;
    case ScrollAction::ThumbPosition:
    case ScrollAction::ThumbTrack: target = thumb; break;
    case ScrollAction::Other: break;
    }
    // The target is clamped to the range SetScrollRanges recorded, and an unchanged position
    // returns without scrolling or touching the bar.
    target = std::clamp(target, 0, Maximum(bar));
    if (target == position)
        return;
    const int moved = target - position;
    position = target;
    // The contents move opposite to the position change: scrolling the position down by 41 shifts
    // the drawn pixels up by 41.
    if (bar == ScrollBar::Horizontal)
        desk.ScrollWindow(window, -moved, 0);
    else
        desk.ScrollWindow(window, 0, -moved);
    desk.SetScrollPosition(window, bar, position);
}

void MainWindowScroll(WindowHandle window, ScrollBar bar, ScrollAction action, int thumb)
{
    ScrollPicture(window, bar, action, thumb);
}

void StartDragScroll(WindowHandle, int x, int y)
{
    // The pointer's place becomes the reference for the first DragScroll step.
    DragLastX = x;
    DragLastY = y;
    ThePlatform().SetCursor(CursorShape::SizeAll);
}

void DragScroll(WindowHandle window, int x, int y)
{
    Platform& desk = ThePlatform();
    // The picture follows the pointer: moving it 10 pixels left raises HorizontalScroll by 10,
    // clamped to the recorded maximum.
    const int horizontal = std::clamp(HorizontalScroll + (DragLastX - x), 0, HorizontalScrollMaximum);
    const int vertical = std::clamp(VerticalScroll + (DragLastY - y), 0, VerticalScrollMaximum);
    const int dx = horizontal - HorizontalScroll, dy = vertical - VerticalScroll;
    if (dx != 0 || dy != 0)
        desk.ScrollWindow(window, -dx, -dy);
    HorizontalScroll = horizontal;
    VerticalScroll = vertical;
    desk.SetScrollPosition(window, ScrollBar::Horizontal, HorizontalScroll);
    desk.SetScrollPosition(window, ScrollBar::Vertical, VerticalScroll);
    // The reference moves to the pointer even when the clamp stopped the scroll at an edge, so
    // moving back reacts at once instead of first taking up the overshoot.
    DragLastX = x;
    DragLastY = y;
    desk.SetCursor(CursorShape::SizeAll);
}

bool PictureIsTall()
{
    const int screenHeight = ThePlatform().Metrics().ScreenHeight;
    const int height = CurrentImage.Height;
    // Compares the drawn height with the screen height only for the three modes drawn at natural
    // size or larger; every other mode gives false.
    return (ViewMode == 'N' && screenHeight < height) || (ViewMode == 'D' && screenHeight < 2 * height) ||
           (ViewMode == '4' && screenHeight < 4 * height);
}

bool PointToPixel(WindowHandle window, int clientX, int clientY, int& column, int& row)
{
    const double width = CurrentImage.Width, height = CurrentImage.Height;
    if (width == 0 || height == 0)
        return false;
    // The scroll offset is added first, giving a point on the whole drawn picture; each case then
    // undoes that mode's drawing scale. Client sizes are held at 1 or more so the fitted divisions
    // stay defined.
    double x = clientX + HorizontalScroll;
    double y = clientY + VerticalScroll;
    const ScreenMetrics m = ThePlatform().Metrics();
    const ClientArea client = ThePlatform().ClientSize(window);
    const double clientWidth = std::max(client.Width, 1), clientHeight = std::max(client.Height, 1);
    switch (ViewMode) {
    case '4': x /= 4, y /= 4; break;
    case 'D': x /= 2, y /= 2; break;
    case 'H': x *= 2, y *= 2; break;
    case 'Q': x *= 4, y *= 4; break;
    // Example for 'I': a 1000-wide picture in a 500-wide client maps client x 250 to column 500.
    case 'I': x = x * width / clientWidth, y = y * height / clientHeight; break;
    case 'F': x = x * width / m.ScreenWidth, y = y * height / m.ScreenHeight; break;
    case 'B': {
        const NoBorderLayout layout =
            ComputeFullScreenNoBorder(m, CurrentImage.Width, CurrentImage.Height, Settings.DefaultViewFull);
        if (layout.Width <= 0 || layout.Height <= 0)
            return false;
        // The centring offset is taken off first, so points in the black bands give values below
        // zero or past the size and are rejected below.
        x = (x - layout.Left) * width / layout.Width;
        y = (y - layout.Top) * height / layout.Height;
        break;
    }
    case 'Z':
        // Mapped as the picture is drawn: stretched over the client area.
        x = x * width / clientWidth, y = y * height / clientHeight;
        break;
    case 'O': {
        // Drawn as wide as the client area with the picture's aspect.
        const double drawnHeight = std::max(std::floor(clientWidth * height / width), 1.0);
        x = x * width / clientWidth, y = y * height / drawnHeight;
        break;
    }
    default: break;
    }
    // Flooring maps a fractional point to the pixel that contains it; a point outside 0 to size-1
    // returns false and leaves column and row as they were.
    x = std::floor(x);
    y = std::floor(y);
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    column = static_cast<int>(x);
    row = static_cast<int>(y);
    return true;
}

void PixelColourAt(int column, int row, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue)
{
    red = green = blue = 0;
    const BitmapView bitmap = ShownBitmap();
    if (!bitmap.Bits || column < 0 || row < 0 || column >= bitmap.Width || row >= bitmap.Height)
        return;
    // Rows are stored bottom-up, so picture row 0 is read from the last stored line; each pixel's
    // three bytes are in blue, green, red order. No bitmap or a point outside it leaves all three
    // at zero.
    const std::uint8_t* pixel = bitmap.Bits + (bitmap.Height - 1 - row) * bitmap.Stride + 3 * column;
    blue = pixel[0];
    green = pixel[1];
    red = pixel[2];
}

namespace {

// 'I' after a load or a restore: FitToScreen when DefaultViewFull is FULL, or BIG and the
// picture exceeds the usable screen size.
bool FitWanted()
{
    int usableWidth = 0, usableHeight = 0;
    UsableScreenSize(usableWidth, usableHeight);
    return Settings.DefaultViewFull == FULL ||
           (Settings.DefaultViewFull == BIG &&
            (CurrentImage.Width > usableWidth || CurrentImage.Height > usableHeight));
}

} // namespace

void ChooseViewModeForNewPicture()
{
    // 'B' is kept from picture to picture; otherwise FULL always gives 'I', BIG gives 'N' only
    // when the picture fits the screen less frames, caption and menu, and any other setting gives
    // 'N'.
    if (ViewMode == 'B')
        return;
    const ScreenMetrics screen = ThePlatform().Metrics();
    switch (Settings.DefaultViewFull) {
    case FULL: ViewMode = 'I'; break;
    case BIG: {
        const bool fits = CurrentImage.Width <= screen.ScreenWidth - 2 * screen.FrameWidth &&
                          CurrentImage.Height <= screen.ScreenHeight - (screen.CaptionHeight + screen.MenuHeight +
                                                                        2 * screen.FrameHeight);
        ViewMode = fits ? 'N' : 'I';
        break;
    }
    default: ViewMode = 'N'; break;
    }
}

void ShowLoadedPicture(WindowHandle window, const std::string& path)
{
    Platform& desk = ThePlatform();
    // The display size starts at the natural size, so a zoom left from the previous picture does
    // not carry over to the window sizing below.
    DisplayWidth = CurrentImage.Width;
    DisplayHeight = CurrentImage.Height;
    if (!ZaapActive && ViewMode != 'B')
        SizeWindowToPicture(window);
    desk.SetWindowTitle(window, CurrentImage.Title);
    if (ZaapActive) {
        if (ZaapShowPictureHook)
            ZaapShowPictureHook(window, path);
    } else if (ViewMode == 'B') {
        FullScreenNoBorder(window);
    } else if (ViewMode == 'I') {
        // In 'I' the window was first sized to the natural picture; FitToScreen replaces that only
        // when FitWanted says the picture should be fitted.
        if (FitWanted())
            FitToScreen(window);
    } else {
        desk.InvalidateWindow(window);
    }
    // Every branch ends here, so the scroll ranges match the new picture and the placement just
    // made.
    SetScrollRanges(window);
}

void ShowRestoredPicture(WindowHandle window)
{
    // In 'B' the window stays full screen: sizing it first would only make it flicker.
    if (ViewMode != 'B')
        SizeWindowToPicture(window);
    // In 'I' with FitWanted false the window keeps the size SizeWindowToPicture gave it from the
    // current DisplayWidth and DisplayHeight.
    if (ViewMode == 'B') {
        FullScreenNoBorder(window);
    } else if (ViewMode != 'I') {
        ThePlatform().InvalidateWindow(window);
    } else if (FitWanted()) {
        FitToScreen(window);
        ViewMode = 'I';
    }
}

