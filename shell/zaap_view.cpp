/*
 * Runs the viewer window as a panel linked to a file manager, with the shared ZaapState holding
 * the panel's rectangle, status and focus flags. ZaapCommand starts or stops the link and swaps
 * menus and title routing. While the link runs, ZaapTick polls the link on each tick of timer 5.
 * Depending on the status, it shows a text, asks whether to quit, or loads the newly pointed file.
 * ShowZaapPicture places the window so its client area covers ZaapState.Rect and sets the display
 * size that ZaapPaint then draws into. ZaapWindowMoved applies the inverse placement when the user
 * moves the window.
 */
#include "shell/zaap_view.h"

#include <algorithm>
#include <cstdint>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/settings_record.h"
#include "config/settings.h"
#include "core/text.h"
#include "shell/commands.h"
#include "shell/display.h"
#include "shell/gif_player.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"
#include "zaap/zaap_link.h"

namespace {

// A file kind that ShowNewFile handles like an unrecognised one; it sets ListFile so the status
// text adds "in ZAAP mode".
constexpr std::uint32_t ListFileKind = 12;

std::string NamePart(const std::string& path)
{
    // Cuts after the last '/', '\\' or ':', so "C:\\pics\\a.gif" gives "a.gif"; a path with none
    // of these is returned whole.
    const std::size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The window back to its ordinary size and mode once the link is off; stopped by the user,
// the opening bitmap (when it is still shown) gets its own size back.
void RestoreNormalWindow(WindowHandle window, bool byUser)
{
    ThePlatform().SetStayOnTop(window, false);
    if (byUser && OpeningBitmapShown) {
        ViewMode = 'N';
        const BitmapView bitmap = ShownBitmap();
        DisplayWidth = bitmap.Width;
        DisplayHeight = bitmap.Height;
        SizeWindowToPicture(window);
    } else {
        // Otherwise best fit is used, reapplied only when a picture of non-zero size is loaded.
        ViewMode = 'I';
        if (PictureLoaded && CurrentImage.Width > 0 && CurrentImage.Height > 0)
            ReapplyViewMode(window);
    }
}

void LinkOff(WindowHandle window, bool byUser)
{
    // The flag drops first, then title routing, window size and menu return to the viewer's.
    ZaapActive = false;
    RouteMessagesToTitle(TitleForFileManagerLink, false);
    RestoreNormalWindow(window, byUser);
    ThePlatform().SetMenu(window, ViewerMenu());
}

void StartQuickViewTimer(WindowHandle window)
{
    // Killing the timer first means a restart leaves a single timer 5, with period 300.
    ThePlatform().KillTimer(window, 5);
    if (!ThePlatform().SetTimer(window, 5, 300))
        ShowWarning(window, "Too many timers open for ZTreeWin Quick View!", "ZTreeWin View");
}

void ShowNewFile(WindowHandle window)
{
    std::string path = CurrentPath;
    std::uint32_t kind = 0;
    const bool known = FileKindFromName(path, kind) >= 0;
    // ListFile ends up true only for the list kind, because an unknown name leaves `known` false.
    if (!known || kind == ListFileKind) {
        ZaapState.ListFile = known;
        ZaapState.Status = 'U';
        ShowZaapPicture(window, path);
        return;
    }
    // A supported file resets every viewer mode, stops animation, timer 1 and the slide show, and
    // frees the old picture before loading.
    ViewMode = 'N';
    ListMode = false;
    ThumbnailMode = 0;
    if (AnimationPlaying())
        StopGifAnimation(window, GifAnimation.Path);
    ThePlatform().KillTimer(window, 1);
    if (SlideShowRunning) {
        SlideShowRunning = false;
        RouteMessagesToTitle(TitleForSlideShow, false);
    }
    FileListStale = true;
    if (PictureLoaded)
        FreeDib();
    PictureLoaded = false;
    HorizontalScroll = VerticalScroll = 0;
    OpeningBitmapShown = false;
    CurrentImage.FileKind = kind;
    // On a failed load the panel shows the "not found" text instead of a picture.
    if (LoadImageFile(window, path) < 0) {
        ShowWarning(window, FormatText("Faulty file %s", path.c_str()), "Viewer");
        ZaapState.Status = 'N';
        ShowZaapPicture(window, path);
    } else {
        PictureLoaded = true;
    }
    // Cleared only after a load was tried; the unsupported branch returns before reaching it.
    ZaapState.StartPending = false;
}

} // namespace

ZaapFit FitIntoZBar(int pictureWidth, int pictureHeight, int width, int height)
{
    ZaapFit fit;
    // A picture with no width or height returns a fit of all zeros.
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return fit;
    // The fit is computed in long long so the products cannot overflow int. Example: 400x200 into
    // 300x300 gives h = 150, so 300x150 at (0, 75). 200x400 into the same gives h = 600 > 300, so
    // 150x300 at (75, 0).
    const long long h = static_cast<long long>(width) * pictureHeight / pictureWidth;
    if (h > height) {
        fit.Height = height;
        fit.Width = static_cast<int>(static_cast<long long>(pictureWidth) * height / pictureHeight);
    } else {
        fit.Height = static_cast<int>(h);
        fit.Width = width;
    }
    fit.Left = (width - fit.Width) / 2;
    fit.Top = (height - fit.Height) / 2;
    return fit;
}

std::string ZaapStatusText(char status, const std::string& name, bool listFile, const std::string& errorText)
{
    switch (status) {
    // Every text starts with two line feeds for the centred paint; ShowZaapPicture strips them for
    // the title.
    case 'D': return "\n\nZTreeWin is pointing to a directory";
    case 'N': return FormatText("\n\nFile <%s> not found", name.c_str());
    case 'Q': return "\n\nZTreeWin has quit";
    case 'U':
        return listFile ? FormatText("\n\nFile type of <%s> not supported by QOB in ZAAP mode", name.c_str())
                        : FormatText("\n\nFile type of <%s> not supported by QOB", name.c_str());
    case 'Z': return FormatText("\n\nZBar.dat checksum error: %s", errorText.c_str());
    default: return FormatText("\n\nUnknown ZAAP Status = <%c>", status);
    }
}

void ZaapCommand(WindowHandle window)
{
    std::string unused;
    // Once the link is open, it is not started again. A failed start opens the path dialog
    // (command 152) instead.
    if (!ZaapState.Open && ZaapControl(window, ZaapStart, unused) < 0) {
        MainWindowCommand(window, 152);
        return;
    }
    if (ZaapActive) {
        ZaapControl(window, ZaapStop, unused);
        LinkOff(window, true);
    } else {
        StartQuickViewTimer(window);
        ZaapActive = true;
        RouteMessagesToTitle(TitleForFileManagerLink, true);
        ThePlatform().SetMenu(window, ZaapMenu());
    }
}

void ZaapTick(WindowHandle window)
{
    // The poll may rewrite CurrentPath. A result of 2 redraws the panel for that path, a result of
    // 1 reports a status change, and any other result is ignored.
    const int result = ZaapControl(window, ZaapPoll, CurrentPath);
    if (result == 2) {
        ShowZaapPicture(window, CurrentPath);
        return;
    }
    if (result != 1)
        return;
    switch (ZaapState.Status) {
    case 'D':
    // These texts do not use the file name, so a placeholder path is passed.
    case 'Z': ShowZaapPicture(window, "nil"); break;
    case 'Q': {
        const int answer = ThePlatform().MessageBox(window, "ZTreeWin has quit! Do you wish to exit QOB?", "ZAAP",
                                                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        // The default button is No; any answer other than No closes the program. A No ends the
        // link as if it were not stopped by the user, so the window goes to best fit.
        if (answer != IDNO) {
            if (HelpQuitHook)
                HelpQuitHook();
            ThumbnailMode = 0;
            ThePlatform().CloseWindow(window);
        } else {
            LinkOff(window, false);
        }
        break;
    }
    case 'F': ShowNewFile(window); break;
    default: break;
    }
}

void ZaapTimerError(WindowHandle window)
{
    // With ListFile false the panel reads "not supported by QOB", without the ZAAP-mode wording.
    ZaapState.Status = 'U';
    ZaapState.ListFile = false;
    // Outside the link the window keeps its place.
    if (ZaapActive)
        ShowZaapPicture(window, CurrentPath);
}

void ShowZaapPicture(WindowHandle window, const std::string& path)
{
    Platform& desk = ThePlatform();
    // A minimised window stays as the user left it; the next change shows it again.
    if (desk.IsWindowMinimised(window))
        return;
    const int W = ZaapState.Rect.Width, H = ZaapState.Rect.Height;
    if (ZaapState.Status == 'F') {
        // A status of 'F' without a sized picture returns before the window is moved or shown.
        if (CurrentImage.Width <= 0 || CurrentImage.Height <= 0)
            return;
        const ZaapFit fit = FitIntoZBar(CurrentImage.Width, CurrentImage.Height, W, H);
        DisplayWidth = fit.Width;
        DisplayHeight = fit.Height;
    } else {
        const std::string text =
            ZaapStatusText(ZaapState.Status, NamePart(path), ZaapState.ListFile, ZaapState.ErrorText);
        desk.SetWindowTitle(window, text.substr(2));
        DisplayWidth = DisplayHeight = 0; // a text only: nothing to scroll
    }
    // The window stays on top while either side has focus, or once the file manager has quit.
    const bool top = ZaapState.ManagerFocus || ZaapState.ViewerFocus || ZaapState.Status == 'Q';
    if (!desk.SetStayOnTop(window, top))
        ShowOptionalWarning(window, top ? "Can't change Z-Order to top" : "Can't change Z-Order to bottom", "ZBar");
    const ScreenMetrics m = desk.Metrics();
    // The window rectangle is the client rectangle plus frame, caption and menu. Example: frame 4,
    // caption 20 and menu 20 put a client at (100, 100) in a window at (96, 56) that is W+8 wide
    // and H+48 high.
    desk.MoveWindow(window, {ZaapState.Rect.Left - m.FrameWidth,
                             ZaapState.Rect.Top - m.CaptionHeight - m.FrameHeight - m.MenuHeight,
                             W + 2 * m.FrameWidth, H + 2 * m.FrameHeight + m.MenuHeight + m.CaptionHeight});
    desk.ShowWindow(window);
    SetScrollRanges(window);
    desk.InvalidateWindow(window);
}

void ZaapPaint(WindowHandle window, PaintSurface& surface)
{
    const int W = ZaapState.Rect.Width, H = ZaapState.Rect.Height;
    const PixelRect all{0, 0, W, H};
    // The stored colour components are cut to bytes for the fill.
    surface.FillColour(all, static_cast<std::uint8_t>(Settings.ZTreeBGColour[0]),
                       static_cast<std::uint8_t>(Settings.ZTreeBGColour[1]),
                       static_cast<std::uint8_t>(Settings.ZTreeBGColour[2]));
    if (ZaapState.Status != 'F') {
        const std::string text =
            ZaapStatusText(ZaapState.Status, NamePart(CurrentPath), ZaapState.ListFile, ZaapState.ErrorText);
        surface.DrawCentredText(all, text);
        return;
    }
    // With 'F' and no loaded picture of non-zero size, only the background is painted.
    if (!PictureLoaded || CurrentImage.Width <= 0 || CurrentImage.Height <= 0)
        return;
    const ZaapFit fit = FitIntoZBar(CurrentImage.Width, CurrentImage.Height, W, H);
    // The whole picture is scaled into the fitted rectangle, centred within the panel.
    PaintPicture(window, surface, {fit.Left, fit.Top, fit.Width, fit.Height},
                 {0, 0, CurrentImage.Width, CurrentImage.Height}, true);
}

void ZaapClose(WindowHandle window)
{
    std::string unused;
    // The link is stopped only if it is open, but title routing is switched off in every case.
    if (ZaapState.Open)
        ZaapControl(window, ZaapStop, unused);
    RouteMessagesToTitle(TitleForFileManagerLink, false);
}

void ZaapWindowMoved(WindowHandle window, const PixelRect& place)
{
    // A start from the command line places the window before its first picture; until
    // then the window's place is not the user's choice. A minimised window has no place
    // worth keeping.
    if (!ZaapActive || ZaapState.StartPending || ThePlatform().IsWindowMinimised(window))
        return;
    // The client area the place gives (the inverse of the placing in ShowZaapPicture), so
    // that a window the program placed itself leaves the rectangle as it was. Scroll bars
    // are not counted: they come and go while a new picture loads, the rectangle does not.
    const ScreenMetrics m = ThePlatform().Metrics();
    // With unchanged metrics, this undoes the placing: a window at (96, 56) gives back a client at
    // (100, 100).
    ZaapState.Rect.Left = place.Left + m.FrameWidth;
    ZaapState.Rect.Top = place.Top + m.CaptionHeight + m.FrameHeight + m.MenuHeight;
    // Each side is kept at 10 or more, so a very small window still leaves a usable rectangle.
    ZaapState.Rect.Width = std::max(place.Width - 2 * m.FrameWidth, 10);
    ZaapState.Rect.Height = std::max(place.Height - 2 * m.FrameHeight - m.MenuHeight - m.CaptionHeight, 10);
}

void ZTreePathCommand(WindowHandle window)
{
    ThePlatform().DialogBox(window, "ZTREEPATHDLG", [](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetText(1100, Settings.ZTreePath);
            // Only the low byte of each component is shown; for example, {255, 128, 0} reads as
            // "FF8000".
            controls.SetText(1107, FormatText("%02X%02X%02X", Settings.ZTreeBGColour[0] & 0xFF,
                                              Settings.ZTreeBGColour[1] & 0xFF, Settings.ZTreeBGColour[2] & 0xFF));
            return;
        }
        if (id == IDCANCEL) {
            controls.End(IDCANCEL);
            return;
        }
        if (id != IDOK)
            return;
        // The path is cut to 260 characters and the colour text to 99.
        Settings.ZTreePath = controls.Text(1100).substr(0, 260);
        const std::string colour = controls.Text(1107).substr(0, 99);
        if (colour.empty()) {
            // An empty colour field resets the background to grey, 128 per component.
            Settings.ZTreeBGColour[0] = Settings.ZTreeBGColour[1] = Settings.ZTreeBGColour[2] = 128;
        } else {
            for (int i = 0; i < 3; ++i) {
                const std::size_t at = static_cast<std::size_t>(2 * i);
                // Each component is read from one pair of hex digits, and a missing digit counts
                // as 0: "F" alone gives 240 for red and 0 for green and blue. The result is taken
                // modulo 256.
                const int high = at < colour.size() ? HexDigitValue(colour[at]) : 0;
                const int low = at + 1 < colour.size() ? HexDigitValue(colour[at + 1]) : 0;
                Settings.ZTreeBGColour[i] = static_cast<std::uint16_t>((16 * high + low) % 256);
            }
        }
        controls.End(IDOK);
    });
}
