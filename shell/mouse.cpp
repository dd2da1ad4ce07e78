// Mouse buttons, moves and the wheel in the main window.
#include "core/current_image.h"
#include "core/text.h"
#include "ops/rotate_flip.h"
#include "platform/window_events.h"
#include "shell/commands.h"
#include "shell/display.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"

namespace {

// Six uppercase hex digits, red first; for example, 255, 128, 0 gives FF8000.
std::string ColourText(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return FormatText("%02X%02X%02X", red, green, blue);
}

// Get Pixel Colour's click: the colour in DISPLAYRGBDLG, kept for the rotation dialog.
void PickColour(WindowHandle window, int x, int y)
{
    int column = 0, row = 0;
    if (!PointToPixel(window, x, y, column, row))
        return; // a click outside the picture is ignored
    std::uint8_t red, green, blue;
    PixelColourAt(column, row, red, green, blue);
    const std::string text = ColourText(red, green, blue);
    PickedColourText = text;
    // OK and Cancel both end the dialog with IDOK, and its result is not used.
    ThePlatform().DialogBox(window, "DisplayRGBDlg", [&text](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init)
            controls.SetText(1089, text);
        else if (id == IDOK || id == IDCANCEL)
            controls.End(IDOK);
    });
    // When the pick was requested for the rotation, the flag is cleared before command 170 is
    // sent, so a further pick needs a new request.
    if (PickColourForRotate) {
        PickColourForRotate = false;
        MainWindowCommand(window, 170);
    }
    // This line is reached only for a click inside the picture; a click outside leaves pixel
    // colour mode on.
    PixelColourMode = false;
}

// Ends a drag. The hook returns the swept area, and only an area of at least 5 by 5 pixels, away
// from the opening bitmap, leads to a warning, a crop or a mosaic. The wait cursor is shown
// meanwhile and the previous cursor restored.
void FinishSelection(WindowHandle window, int x, int y)
{
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    // Without the hook the area is 0 by 0, so only the selection is cleared.
    const ClientArea size = FinishSelectionHook ? FinishSelectionHook(window, x, y) : ClientArea{};
    if (size.Width >= 5 && size.Height >= 5 && !OpeningBitmapShown) {
        if (AnimationPlaying()) {
            ThePlatform().MessageBox(window, "Animated GIF! Turn off GIF animation and reload picture before scanning",
                                     "Viewer", MB_ICONWARNING);
        } else if (ViewMode == 'Z' || ViewMode == 'O') {
            ThePlatform().MessageBox(window, "Scanning is not available in this Zoom Mode", "Viewer", MB_ICONWARNING);
        } else if (MosaicWholePicture) {
            if (CropSelectionHook)
                CropSelectionHook(window);
        } else {
            if (ThePlatform().MessageBox(window, "Do you want to mosaic the image to the scanned area?", "Viewer",
                                         MB_ICONQUESTION | MB_OKCANCEL) == IDOK &&
                MosaicSelectionHook)
                MosaicSelectionHook(window);
            MosaicWholePicture = true;
            ThePlatform().SetWindowTitle(window, CurrentImage.Title);
        }
    }
    SelectionActive = false;
    ThePlatform().SetCursor(oldCursor);
}

} // namespace

// The last parameter, the Ctrl state, is not used.
void MainWindowMouse(WindowHandle window, MouseAction action, int x, int y, bool shift, bool)
{
    Platform& desk = ThePlatform();
    switch (action) {
    case MouseAction::Move:
        // While picking colours, a move shows the colour under the pointer in the title, together
        // with the window coordinates rather than the picture ones.
        if (PixelColourMode) {
            int column = 0, row = 0;
            if (PointToPixel(window, x, y, column, row)) {
                std::uint8_t red, green, blue;
                PixelColourAt(column, row, red, green, blue);
                desk.SetWindowTitle(window,
                                    FormatText("Colour <%02X,%02X,%02X> at point %d, %d", red, green, blue, x, y));
            }
        }
        if (SelectionActive && MoveSelectionHook)
            MoveSelectionHook(window, x, y);
        if (DragScrollActive)
            DragScroll(window, x, y);
        break;
    case MouseAction::LeftDown:
        if (PixelColourMode) {
            PickColour(window, x, y);
        } else if (!OpeningBitmapShown && !ZaapActive && StartSelectionHook) {
            StartSelectionHook(window, x, y, shift);
            SelectionActive = true;
        }
        break;
    case MouseAction::LeftUp:
        if (SelectionActive)
            FinishSelection(window, x, y);
        break;
    case MouseAction::RightDown:
        // A right click during a middle-button drag is ignored.
        if (DragScrollActive)
            break;
        ShowCursorState(true);
        if (ThumbnailMode == 1) {
            if (OpenThumbnailHook)
                OpenThumbnailHook(window, x + HorizontalScroll, y + VerticalScroll);
        } else if (!OpeningBitmapShown && !ZaapActive && FileInformationHook) {
            FileInformationHook(window);
        }
        break;
    case MouseAction::MiddleDown:
        // Drag scrolling needs a tall picture and an inactive ZAAP link.
        if (ZaapActive || !PictureIsTall())
            break;
        DragScrollActive = true;
        StartDragScroll(window, x, y);
        break;
    case MouseAction::MiddleUp:
        if (DragScrollActive) {
            DragScrollActive = false;
            desk.SetCursor(CursorShape::Arrow);
        }
        break;
    }
}

void MainWindowWheel(WindowHandle window, int notches)
{
    if (ZaapActive || notches == 0)
        return;
    // A tall picture scrolls one line per notch; for example, -3 gives three LineDown steps.
    // Otherwise a single command, 23 or 22, is sent, whatever the notch count.
    if (PictureIsTall()) {
        const ScrollAction how = notches > 0 ? ScrollAction::LineUp : ScrollAction::LineDown;
        for (int k = 0; k < (notches > 0 ? notches : -notches); ++k)
            ScrollPicture(window, ScrollBar::Vertical, how, 0);
    } else {
        MainWindowCommand(window, notches > 0 ? 23 : 22);
    }
}
