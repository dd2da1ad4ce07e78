/*
 * Brings pictures in from the desktop, as screen grabs or from the clipboard, and gives the
 * current picture or text to the clipboard. DesktopPictureUsable checks the sizes, depth and byte
 * count of a DesktopPicture. TakeDesktopPicture then drops the old picture, copies the rows into a
 * new DIB with their order turned over, and converts the result to 24 bits. The callers set the
 * file texts and title and call ShowDesktopPicture. CaptureBusy stops a second capture from
 * starting while one runs.
 */
#include "shell/capture.h"

#include <algorithm>
#include <cstring>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/text.h"
#include "core/undo.h"
#include "formats/jpeg.h"
#include "shell/display.h"
#include "shell/shell_state.h"

namespace {

constexpr const char* ScreenCaptureCaption = "Screen Capture";

// The depth a capture reports for the display: 1, 4, 8 or 24 bits.
int CaptureDepth()
{
    // Any other colour count, including counts above 256, reports 24 bits.
    switch (ThePlatform().DisplayColours()) {
    case 2:
        return 1;
    case 16:
        return 4;
    case 256:
        return 8;
    default:
        return 24;
    }
}

// Drops what the old picture left behind before a new one is taken from the desktop, as a
// load does: its undo steps, kept reduction, selection and pixel-colour mode, and a
// playing animation.
void ReleaseOldPicture(WindowHandle window)
{
    // The undo store is cleared first, then the LoadStarting hooks and the ReadingStarts hooks run
    // in that order, skipping empty entries. The DIB is freed only if it holds the opening
    // picture.
    ResetUndoStore();
    for (LoadStepHook hook : LoadHooks.LoadStarting)
        if (hook)
            hook(window);
    for (LoadStepHook hook : LoadHooks.ReadingStarts)
        if (hook)
            hook(window);
    if (OpeningBitmapShown) {
        OpeningBitmapShown = false;
        FreeDib();
    }
}

// Shows a picture that came from the desktop under the name "Capture".
void ShowDesktopPicture(WindowHandle window)
{
    PictureLoaded = true;
    OpeningBitmapShown = false;
    CurrentPath = "Capture";
    CurrentImage.FileKind = 0;
    CurrentImage.FileName = "Capture";
    HorizontalScroll = VerticalScroll = 0;
    ViewMode = 'N';
    ForgetKeptExif();
    ShowLoadedPicture(window, CurrentPath);
}

// A 24-bit view of the current picture; empty when there is none to hand over.
BitmapView PictureView()
{
    // Only a loaded 24-bit DIB with three bytes a pixel and non-zero size is handed over; the
    // opening picture never is.
    if (!PictureLoaded || OpeningBitmapShown || !CurrentImage.DibBits || CurrentImage.BitsPerPixel != 24 ||
        CurrentImage.OneBytePerPixel || CurrentImage.Width == 0 || CurrentImage.Height == 0)
        return {};
    return {CurrentImage.DibBits.get(), CurrentImage.Width, CurrentImage.Height,
            static_cast<std::int64_t>(DibStride(CurrentImage.Width, 24))};
}

} // namespace

bool DesktopPictureUsable(const DesktopPicture& picture)
{
    // Width and height are limited to 65535 because TakeDesktopPicture stores them in 16-bit
    // fields. rowBytes rounds up to whole bytes: width 10 at 4 bits gives (40 + 7) / 8 = 5. A
    // stride below rowBytes fails, so a stride of 0 never reaches the division.
    const int depth = picture.BitsPerPixel;
    if (picture.Width < 1 || picture.Width > 65535 || picture.Height < 1 || picture.Height > 65535)
        return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32)
        return false;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(picture.Width) * depth + 7) / 8;
    if (picture.Stride < 0 || static_cast<std::uint64_t>(picture.Stride) < rowBytes)
        return false;
    // Every row within the bytes, worked out by division so that no stride can wrap the sum.
    if (picture.Bits.size() < rowBytes)
        return false;
    // The last row starts at Stride * (Height - 1) and needs rowBytes more. For example, with
    // width 3 at 24 bits, stride 12 and height 2, 21 bytes pass (12 / 12 = 1) and 20 bytes fail
    // (11 / 12 = 0).
    const std::uint64_t spare = picture.Bits.size() - rowBytes;
    return spare / static_cast<std::uint64_t>(picture.Stride) >= static_cast<std::uint64_t>(picture.Height - 1);
}

int TakeDesktopPicture(WindowHandle window, const DesktopPicture& picture, const std::string& caption)
{
    if (!DesktopPictureUsable(picture))
        return -1;
    // From here on, a failure returns -1 with the old picture already gone.
    ReleaseOldPicture(window);
    const int depth = picture.BitsPerPixel;
    CurrentImage.Width = static_cast<std::uint16_t>(picture.Width);
    CurrentImage.Height = static_cast<std::uint16_t>(picture.Height);
    CurrentImage.BitsPerPixel = static_cast<std::uint16_t>(depth);
    CurrentImage.Compression = 0;
    CurrentImage.OneBytePerPixel = false;
    // Indices past the colours the desktop gave show black.
    CurrentImage.Palette = {};
    // Only depths of 8 bits or less take a palette, and at most 256 entries of it; the count
    // becomes ColourMapSize.
    const std::size_t colours = depth <= 8 ? std::min<std::size_t>(picture.Palette.size(), 256) : 0;
    std::copy_n(picture.Palette.begin(), colours, CurrentImage.Palette.begin());
    CurrentImage.ColourMapSize = static_cast<std::uint16_t>(colours);
    if (AllocateDib(window, caption) < 0)
        return -1;
    // Source row y goes to DIB row Height - 1 - y. Only rowBytes are copied from each row, so any
    // padding in the stride is skipped.
    const std::size_t rowBytes = (static_cast<std::size_t>(picture.Width) * depth + 7) / 8;
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(DibRow(static_cast<std::uint32_t>(picture.Height - 1 - y)),
                    picture.Bits.data() + static_cast<std::size_t>(picture.Stride) * y, rowBytes);
    CreateDisplayPalette(window, caption);
    int result = 0;
    // 32-bit pictures are reduced and depths below 24 are promoted; a 24-bit picture needs no
    // conversion.
    if (depth == 32)
        result = Convert32To24Bits(window, caption);
    else if (depth < 24)
        result = PromoteTo24Bits(window, caption);
    if (result < 0) {
        FreeDib();
        return -1;
    }
    return 0;
}

int CaptureRectangle(WindowHandle window, PixelRect area)
{
    Platform& desk = ThePlatform();
    const PixelRect display = desk.DisplayRectangle();
    // Clipped to the screen: a window partly off it gives its visible part.
    const int left = std::max(area.Left, display.Left);
    const int top = std::max(area.Top, display.Top);
    const int right = std::min(area.Left + area.Width, display.Left + display.Width);
    const int bottom = std::min(area.Top + area.Height, display.Top + display.Height);
    // An empty area, or one lying wholly off the display, ends here with a warning.
    if (area.Width <= 0 || area.Height <= 0 || right <= left || bottom <= top) {
        ShowWarning(window, "Could not create a bitmap of the screen", ScreenCaptureCaption);
        return -1;
    }
    DesktopPicture grab;
    std::string failure;
    switch (desk.GrabScreen({left, top, right - left, bottom - top}, grab, failure)) {
    case ScreenGrab::Taken:
        break;
    case ScreenGrab::Cancelled:
        // The user said no to the desktop's own question: nothing to tell them.
        return -1;
    case ScreenGrab::Failed:
        // A desktop that keeps the screen from programs says why, always; a grab that
        // failed for no stated reason is an optional warning.
        if (!failure.empty())
            ShowWarning(window, failure, ScreenCaptureCaption);
        else
            ShowOptionalWarning(window, "Driver could not create an image of the screen", ScreenCaptureCaption);
        return -1;
    }
    // What the platform grabbed is checked before TakeDesktopPicture lets go of the current
    // picture.
    if (!DesktopPictureUsable(grab)) {
        ShowOptionalWarning(window, "Driver could not create an image of the screen", ScreenCaptureCaption);
        return -1;
    }
    if (TakeDesktopPicture(window, grab, "Capture Screen") < 0) {
        ShowWarning(window, "Can't create a DIB from screen", ScreenCaptureCaption);
        return -1;
    }
    return 0;
}

void CaptureCommand(WindowHandle window, int command)
{
    Platform& desk = ThePlatform();
    // The warning goes to no owner window.
    if (CaptureBusy) {
        ShowWarning(nullptr, "Already capturing.  Try again later.", "Viewer");
        return;
    }
    CaptureBusy = true;
    // Command 98 captures the whole screen: the opening picture is freed and the window is hidden
    // before the grab. Any other command captures the active window, or the whole display when the
    // desktop itself is active.
    if (command == 98) {
        if (OpeningBitmapShown) {
            OpeningBitmapShown = false;
            FreeDib();
        }
        desk.HideWindow(window);
    }
    // Set before the capture, whatever its outcome.
    OutputDepth = 24;

    int result = -1;
    if (command == 98) {
        desk.LetWindowsRepaint();
        result = CaptureRectangle(window, desk.DisplayRectangle());
    } else {
        PixelRect place;
        switch (desk.ActiveWindowPlace(window, place)) {
        case ActiveWindowKind::Desktop:
            desk.LetWindowsRepaint();
            result = CaptureRectangle(window, desk.DisplayRectangle());
            break;
        case ActiveWindowKind::Window:
            desk.LetWindowsRepaint();
            result = CaptureRectangle(window, place);
            break;
        case ActiveWindowKind::NotVisible:
            ShowWarning(window, "Window is not visible.  Can't capture", "Window Capture");
            break;
        case ActiveWindowKind::None:
            ShowWarning(window, "Cannot capture that window!", "Window Capture");
            break;
        }
    }

    // The flag is cleared and the window shown again on every path, whether the capture failed or
    // not.
    CaptureBusy = false;
    desk.ShowWindow(window);
    if (result < 0) {
        desk.InvalidateWindow(window);
        return;
    }
    // The depth reported comes from the display's colour count, not from the depth of the grab.
    const int depth = CaptureDepth();
    CurrentImage.FileTypeText = "Screen Capture\n";
    CurrentImage.CommentText = "File attributes are meaningless in screen capture\n";
    CurrentImage.FileBitsPerPixel = depth;
    CurrentImage.Title = FormatText("QOB: (Capture %dx%dx%d)", CurrentImage.Width, CurrentImage.Height, depth);
    ShowDesktopPicture(window);
}

int CopyPictureToClipboard(WindowHandle window)
{
    const BitmapView view = PictureView();
    // An empty view has no Bits, so it counts as a failure just as a refused clipboard write does.
    if (!view.Bits || !ThePlatform().WriteClipboardPicture(view)) {
        ShowWarning(window, "Error copying image to the clipboard!", "Viewer");
        return -1;
    }
    return 0;
}

int PastePictureFromClipboard(WindowHandle window)
{
    Platform& desk = ThePlatform();
    if (!desk.ClipboardHasPicture()) {
        ShowWarning(window, "Bitmap not available from the clipboard!", "Viewer");
        return -1;
    }
    // The clipboard is outside input: what the desktop decoded is checked before the
    // picture in memory is given up.
    DesktopPicture picture;
    // Both checks come before TakeDesktopPicture, so a bad clipboard leaves the current picture
    // untouched.
    if (!desk.ReadClipboardPicture(picture) || !DesktopPictureUsable(picture)) {
        ShowWarning(window, "Error copying image from the clipboard!", "Viewer");
        return -1;
    }
    if (TakeDesktopPicture(window, picture, "ClipBoard") < 0) {
        // The old picture is already released at this point, so the window is marked as having
        // none and repainted.
        PictureLoaded = false;
        desk.InvalidateWindow(window);
        ShowWarning(window, "Error copying image from the clipboard!", "Viewer");
        return -1;
    }
    CurrentImage.FileTypeText.clear();
    CurrentImage.CommentText.clear();
    // FileBitsPerPixel keeps the clipboard's depth, while the title shows BitsPerPixel as it
    // stands after conversion.
    CurrentImage.FileBitsPerPixel = picture.BitsPerPixel;
    CurrentImage.Title =
        FormatText("QOB: (Clipboard %dx%dx%d)", CurrentImage.Width, CurrentImage.Height, CurrentImage.BitsPerPixel);
    ShowDesktopPicture(window);
    return 0;
}

int CopyTextToClipboard(WindowHandle, const std::string& text)
{
    // Empty text counts as success and leaves the clipboard unchanged.
    if (text.empty())
        return 0;
    return ThePlatform().WriteClipboardText(text) ? 0 : -1;
}
