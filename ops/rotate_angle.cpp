/*
 * Rotates the current picture by any angle, and runs the dialog that sets the angle and the
 * background colour. RotateByAngle hands exact right angles back to its caller. Any other angle is
 * first brought to 24 bits and snapshotted for undo. It then allocates the new frame while keeping
 * the old pixels, and fills each new pixel by mapping it back into the old picture and blending
 * four neighbours. RotateDialog seeds its sliders from RotationSettings or from PickedColourText
 * and rewrites that text on every slider move; it stores the angle or the colour only on OK or on
 * button 1108.
 */
#include "ops/rotate_angle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/current_image.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/undo.h"
#include "ops/pixel_rows.h"
#include "ops/preview.h"
#include "ops/rotate_flip.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void ReadColourText(const std::string& text, int& red, int& green, int& blue)
{
    // A position past the end reads as '\0', so text shorter than six characters still gives three
    // values: "80FF" gives red 128, green 255 and blue 16 x -1 + -1 = -17.
    const auto pair = [&text](std::size_t at) {
        const char first = at < text.size() ? text[at] : '\0';
        const char second = at + 1 < text.size() ? text[at + 1] : '\0';
        return 16 * HexDigit(first) + HexDigit(second);
    };
    red = pair(0);
    green = pair(2);
    blue = pair(4);
}

double NormaliseAngle(double angle)
{
    if (angle > 360)
        return 360;
    // For example, -90 becomes 270, and exactly -360 becomes 0.
    if (angle >= -360 && angle < 0)
        return angle + 360;
    if (angle < -360)
        return 0;
    return angle;
}

int RotateByAngle(WindowHandle window)
{
    CurrentImageRecord& image = CurrentImage;
    const double angle = RotationSettings.Angle;
    // Only exact values are caught here; 90.5 degrees goes through the blending path below.
    if (angle == 0 || angle == 360)
        return 0;
    if (angle == 90)
        return 9;
    if (angle == 180)
        return 8;
    if (angle == 270)
        return 7;
    if (!image.DibBits || EnsurePicture24Bits(window, "Setting Up 24 Bit Rotation") < 0)
        return -1;
    TakeSnapshot(window);

    const std::uint32_t oldWidth = image.Width, oldHeight = image.Height;
    // The angle is scaled for std::cos and std::sin. The new size is the bounding box of the
    // turned rectangle: 100 x 50 at 30 degrees gives trunc(86.6 + 25) = 111 wide and trunc(43.3 +
    // 50) = 93 high.
    const double t = angle * 0.017453292520882225;
    const double newWidthExact = std::trunc(std::fabs(std::cos(t) * oldWidth) + std::fabs(oldHeight * std::sin(t)));
    const double newHeightExact = std::trunc(std::fabs(std::cos(t) * oldHeight) + std::fabs(oldWidth * std::sin(t)));
    // A size the picture cannot have changes nothing.
    if (!(newWidthExact >= 1 && newWidthExact <= 65535 && newHeightExact >= 1 && newHeightExact <= 65535))
        return -1;
    const auto newWidth = static_cast<std::uint32_t>(newWidthExact);
    const auto newHeight = static_cast<std::uint32_t>(newHeightExact);

    // The old pixels stay in their own block; it is put back when the new one cannot be had.
    const std::uint64_t oldStride = DibStride(oldWidth, 24);
    PixelBlock oldBits;
    if (AllocateDibKeepingOld(window, newWidth, newHeight, "Rotating Image", oldBits) < 0)
        return -1;

    // The background is kept in the pixels' byte order, blue first, so pixel() can return it like
    // a picture pixel. Only the low byte of each 16-bit setting is kept.
    const std::uint8_t background[3] = {static_cast<std::uint8_t>(RotationSettings.BackgroundBlue),
                                         static_cast<std::uint8_t>(RotationSettings.BackgroundGreen),
                                         static_cast<std::uint8_t>(RotationSettings.BackgroundRed)};
    const std::uint8_t* source = oldBits.get();
    // Any coordinate off the old picture reads the background, so the four-pixel blend at the
    // edges mixes picture and background with no separate edge cases.
    const auto pixel = [&](std::int64_t column, std::int64_t row) -> const std::uint8_t* {
        if (column < 0 || column >= oldWidth || row < 0 || row >= oldHeight)
            return background;
        return source + static_cast<std::uint64_t>(row) * oldStride + 3 * static_cast<std::uint64_t>(column);
    };
    // Each new pixel is mapped back by the opposite turn, measured from the centres of both
    // pictures, so the new frame is centred on the turned picture.
    const double phi = (360 - angle) * 0.01745329541779437;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double halfNewWidth = newWidth / 2.0, halfNewHeight = newHeight / 2.0;
    const double halfWidth = oldWidth / 2.0, halfHeight = oldHeight / 2.0;
    int lastShown = 0;
    for (std::uint32_t y = 0; y < newHeight; ++y) {
        if (ProgressStep(y, newHeight, lastShown))
            ShowStatusText(window, FormatText("Rotating Image: %d%%", lastShown * 10));
        std::uint8_t* out = DibRow(y);
        const double yy = y - halfNewHeight;
        for (std::uint32_t x = 0; x < newWidth; ++x, out += 3) {
            const double xx = x - halfNewWidth;
            const double sx = xx * cosPhi + yy * sinPhi + halfWidth;
            const double sy = -xx * sinPhi + yy * cosPhi + halfHeight;
            // l and q truncate toward zero, and fx and fy are the fractional parts in hundredths,
            // taken from the magnitude. Below -1 the weight is counted from the other side: sx =
            // -1.3 gives l = -1 and fx = 100 - 30 = 70.
            const auto l = static_cast<std::int64_t>(sx);
            const auto q = static_cast<std::int64_t>(sy);
            auto fx = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fabs(sx) * 100) % 100);
            auto fy = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fabs(sy) * 100) % 100);
            if (l < 0)
                fx = 100 - fx;
            if (q < 0)
                fy = 100 - fy;
            const std::uint8_t* p00 = pixel(l, q);
            const std::uint8_t* p10 = pixel(l + 1, q);
            const std::uint8_t* p01 = pixel(l, q + 1);
            const std::uint8_t* p11 = pixel(l + 1, q + 1);
            // The four weights (100-fx)(100-fy), fx(100-fy), (100-fx)fy and fx fy sum to 10000, so
            // the result stays within the four inputs' range; with fx = fy = 0 it is p00.
            for (int b = 0; b < 3; ++b)
                out[b] = static_cast<std::uint8_t>(
                    (p11[b] * fx * fy + p01[b] * (100 - fx) * fy + (100 - fy) * (fx * p10[b] + (100 - fx) * p00[b])) /
                    10000);
        }
    }
    oldBits.reset();
    ThePlatform().SetWindowTitle(window, image.Title);
    UpdateTitleSize(window);
    ThePlatform().InvalidateWindow(window);
    return 0;
}

int RotateDialog(WindowHandle window)
{
    // The swatch starts from the stored background unless PickedColourText holds a colour, so a
    // colour picked from the picture shows on the next opening.
    int colour[3] = {RotationSettings.BackgroundRed, RotationSettings.BackgroundGreen,
                     RotationSettings.BackgroundBlue};
    if (!PickedColourText.empty())
        ReadColourText(PickedColourText, colour[0], colour[1], colour[2]);
    const auto readAngle = [](DialogControls& controls) {
        RotationSettings.Angle = NormaliseAngle(std::atof(controls.Text(1106).c_str()));
    };
    return ThePlatform().DialogBox(window, "RotateDlg", [&](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            for (int k = 0; k < 3; ++k) {
                controls.SetRange(10 + k, 0, 255);
                controls.SetPosition(10 + k, colour[k]);
                controls.SetText(13 + k, std::to_string(colour[k]));
            }
            if (PreviewCreate(window, "Preview") == 0) {
                PreviewFill(colour[0], colour[1], colour[2]);
                PreviewDraw(controls);
            }
            controls.SetText(1106, FormatText("%3.1f", RotationSettings.Angle));
            controls.SetText(1107, PickedColourText);
            return;
        }
        if (id >= 10 && id <= 12) {
            const int position = controls.Position(id);
            // A slider that reports a value outside 0 to 255 is pushed back into range. Each move
            // then rewrites PickedColourText as RRGGBB and repaints the swatch.
            const int value = std::clamp(position, 0, 255);
            if (value != position)
                controls.SetPosition(id, value);
            colour[id - 10] = value;
            controls.SetText(id + 3, std::to_string(value));
            PickedColourText = FormatText("%02X%02X%02X", colour[0], colour[1], colour[2]);
            controls.SetText(1107, PickedColourText);
            PreviewFill(colour[0], colour[1], colour[2]);
            PreviewDraw(controls);
            return;
        }
        switch (id) {
        case IDOK: {
            // Text in box 1107 wins over the sliders, so a typed or pasted RRGGBB sets the
            // background, while an empty box keeps the slider colour. PickedColourText is cleared
            // on OK.
            const std::string pasted = controls.Text(1107);
            int red = colour[0], green = colour[1], blue = colour[2];
            if (!pasted.empty())
                ReadColourText(pasted, red, green, blue);
            RotationSettings.BackgroundRed = static_cast<std::int16_t>(red);
            RotationSettings.BackgroundGreen = static_cast<std::int16_t>(green);
            RotationSettings.BackgroundBlue = static_cast<std::int16_t>(blue);
            PickedColourText.clear();
            readAngle(controls);
            PreviewRelease();
            controls.End(1);
            break;
        }
        // Ends with 5, storing the angle but leaving the background and PickedColourText as they
        // are.
        case 1108:
            readAngle(controls);
            PreviewRelease();
            controls.End(5);
            break;
        case IDCANCEL:
            PreviewRelease();
            controls.End(0);
            break;
        default:
            break;
        }
    });
}
