/*
 * Flips and right-angle turns of the current picture; the shared rotation settings and the
 * picked-colour text are defined here too. Each primitive first brings the picture to three bytes
 * per pixel. The flips then swap bytes in place, while TransposePicture allocates a block with
 * width and height exchanged, keeps the old block and copies across. TurnPicture composes the
 * primitives and stops at the first failure.
 */
#include "ops/rotate_flip.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/current_image.h"
#include "core/text.h"

RotationSettingsRecord RotationSettings;
std::string PickedColourText;

namespace {

// The flips and the transposition work on 24-bit pixels; a picture held at fewer bits (a
// palette display's load form) is promoted first.
int Ensure24Bits(WindowHandle window, const std::string& caption)
{
    if (!CurrentImage.DibBits)
        return -1;
    // A 24-bit picture held at one byte per pixel is still promoted, and anything above 24 bits
    // goes through the 32-to-24 conversion.
    if (CurrentImage.BitsPerPixel == 24 && !CurrentImage.OneBytePerPixel)
        return 0;
    if (CurrentImage.BitsPerPixel > 24)
        return Convert32To24Bits(window, caption);
    return PromoteTo24Bits(window, caption);
}

} // namespace

int FlipVertical(WindowHandle window, const std::string& caption)
{
    if (Ensure24Bits(window, caption) < 0)
        return -1;
    const std::uint32_t height = CurrentImage.Height;
    const std::size_t rowBytes = static_cast<std::size_t>(CurrentImage.Width) * 3;
    // Only height/2 pairs are swapped, so the middle row of an odd height stays put. Only Width x
    // 3 bytes move in each row, leaving the row padding alone.
    for (std::uint32_t row = 0; row < height / 2; ++row) {
        std::uint8_t* low = DibRow(row);
        std::uint8_t* high = DibRow(height - 1 - row);
        std::swap_ranges(low, low + rowBytes, high);
    }
    return 0;
}

int FlipHorizontal(WindowHandle window, const std::string& caption)
{
    if (Ensure24Bits(window, caption) < 0)
        return -1;
    const std::uint32_t width = CurrentImage.Width;
    const std::uint32_t height = CurrentImage.Height;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* left = DibRow(row);
        std::uint8_t* right = left + 3 * (static_cast<std::size_t>(width) - 1);
        // The two pointers meet in the middle; with width 1 they start equal and nothing moves.
        for (; left < right; left += 3, right -= 3) {
            std::swap(left[0], right[0]);
            std::swap(left[1], right[1]);
            std::swap(left[2], right[2]);
        }
    }
    return 0;
}

int TransposePicture(WindowHandle window)
{
    CurrentImageRecord& image = CurrentImage;
    if (!image.DibBits)
        return -1;
    // A palette picture shown at 256 colours is promoted here, and Ensure24Bits then returns 0 at
    // once because the picture is already 24-bit.
    if (image.DisplayColours == 256 && image.BitsPerPixel <= 8 &&
        PromoteTo24Bits(window, "Setting Up 24 Bit Image for Rotation") < 0)
        return -1;
    if (Ensure24Bits(window, "Setting Up 24 Bit Image for Rotation") < 0)
        return -1;

    // The old pixels stay in their block while the new one is filled; if the new block
    // cannot be had, the old picture is put back untouched.
    const std::uint32_t oldWidth = image.Width, oldHeight = image.Height;
    const std::uint64_t oldStride = DibStride(oldWidth, 24);
    PixelBlock oldBits;
    if (AllocateDibKeepingOld(window, oldHeight, oldWidth, "Resizing Image", oldBits) < 0)
        return -1;

    // New row y holds old column y. The work goes in square tiles so that both the rows
    // read and the rows written stay in the cache.
    constexpr std::uint32_t Tile = 64;
    const std::uint32_t newWidth = oldHeight, newHeight = oldWidth;
    const std::uint64_t newStride = DibStride(newWidth, 24);
    const std::uint8_t* source = oldBits.get();
    std::uint8_t* target = image.DibBits.get();
    int lastShown = 0;
    // Progress is reported for a whole band of up to 64 new rows before that band is copied.
    for (std::uint32_t y0 = 0; y0 < newHeight; y0 += Tile) {
        const std::uint32_t y1 = std::min(y0 + Tile, newHeight);
        for (std::uint32_t y = y0; y < y1; ++y)
            if (ProgressStep(y, newHeight, lastShown))
                ShowStatusText(window, FormatText("Rotating Image: %d%%", lastShown * 10));
        for (std::uint32_t x0 = 0; x0 < newWidth; x0 += Tile) {
            const std::uint32_t x1 = std::min(x0 + Tile, newWidth);
            for (std::uint32_t y = y0; y < y1; ++y) {
                std::uint8_t* out = target + y * newStride + 3 * std::uint64_t{x0};
                // out walks along new row y while in walks down the old rows at column y, one old
                // stride per step, so new pixel (x, y) reads old row x at byte 3y.
                const std::uint8_t* in = source + std::uint64_t{x0} * oldStride + 3 * std::uint64_t{y};
                for (std::uint32_t x = x0; x < x1; ++x, out += 3, in += oldStride) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                }
            }
        }
    }
    oldBits.reset();

    ThePlatform().SetWindowTitle(window, image.Title);
    UpdateTitleSize(window);
    return 0;
}

int TurnPicture(WindowHandle window, char turn, const std::string& caption)
{
    switch (turn) {
    case '9':
        if (TransposePicture(window) < 0)
            return -1;
        return FlipVertical(window, caption);
    case '8':
        if (FlipHorizontal(window, caption) < 0)
            return -1;
        return FlipVertical(window, caption);
    case '7':
        if (TransposePicture(window) < 0)
            return -1;
        return FlipHorizontal(window, caption);
    // Any other character leaves the picture as it is and returns 0.
    default:
        return 0;
    }
}
