/*
 * Draws into a frame of 32-bit pixels: it fills or inverts a clipped rectangle, or scales part of
 * a bottom-up 24-bit bitmap into a destination rectangle. For scaling, each destination pixel
 * takes the source pixel under its centre. StretchBitmap clips the destination to the frame and
 * works out the source byte offset of every visible column once. It then walks the visible rows,
 * skipping rows and columns that fall outside the bitmap, so the frame keeps its earlier contents
 * there.
 */
#include "platform/bitmap_stretch.h"

#include <algorithm>
#include <vector>

namespace {

// The source coordinate shown at destination offset `d` of `destinationSize` when
// `sourceSize` source pixels are spread over it: the source pixel under the centre of the
// destination pixel, in 64 bits so that no product can wrap.
std::int64_t SourceAt(std::int64_t d, std::int64_t sourceSize, std::int64_t destinationSize)
{
    // For example, 3 source pixels over 6 destination pixels: (2d+1) x 3 / 12 for d = 0 to 5 gives
    // 0, 0, 1, 1, 2, 2.
    return ((2 * d + 1) * sourceSize) / (2 * destinationSize);
}

} // namespace

void FillFrameBlack(const PixelRect& area, const FrameView& frame)
{
    const int left = std::max(area.Left, 0);
    const int top = std::max(area.Top, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{area.Left} + area.Width, frame.Width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{area.Top} + area.Height, frame.Height);
    // Each clipped row gets the top byte set and the colour bytes zero, the form StretchBitmap
    // writes for black.
    for (std::int64_t y = top; y < bottom; ++y)
        std::fill(frame.Pixels + y * frame.Stride + left, frame.Pixels + y * frame.Stride + right, 0xFF000000u);
}

void InvertFrameArea(const PixelRect& area, const FrameView& frame)
{
    if (!frame.Pixels || area.Width <= 0 || area.Height <= 0)
        return;
    const std::int64_t left = std::max<std::int64_t>(area.Left, 0);
    const std::int64_t top = std::max<std::int64_t>(area.Top, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{area.Left} + area.Width, frame.Width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{area.Top} + area.Height, frame.Height);
    // XOR flips the 24 colour bits and keeps the top byte, so inverting the same area twice
    // restores it.
    for (std::int64_t y = top; y < bottom; ++y)
        for (std::int64_t x = left; x < right; ++x)
            frame.Pixels[y * frame.Stride + x] ^= 0x00FFFFFFu;
}

void StretchBitmap(const BitmapView& bitmap, const PixelRect& source, const PixelRect& destination,
                   const FrameView& frame)
{
    if (!bitmap.Bits || bitmap.Width <= 0 || bitmap.Height <= 0 || source.Width <= 0 || source.Height <= 0 ||
        destination.Width <= 0 || destination.Height <= 0 || !frame.Pixels)
        return;

    // The visible part of the destination.
    const std::int64_t left = std::max<std::int64_t>(destination.Left, 0);
    const std::int64_t top = std::max<std::int64_t>(destination.Top, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{destination.Left} + destination.Width, frame.Width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{destination.Top} + destination.Height, frame.Height);
    if (left >= right || top >= bottom)
        return;

    // Byte offset in a row of the source column under each visible destination column, or
    // -1 where that column lies outside the bitmap.
    std::vector<std::int64_t> columns(static_cast<std::size_t>(right - left));
    for (std::int64_t x = left; x < right; ++x) {
        const std::int64_t column = source.Left + SourceAt(x - destination.Left, source.Width, destination.Width);
        columns[static_cast<std::size_t>(x - left)] = (column >= 0 && column < bitmap.Width) ? column * 3 : -1;
    }
    // When every column lands inside the bitmap, the row loop skips the per-pixel -1 test.
    const bool allInside = std::all_of(columns.begin(), columns.end(), [](std::int64_t c) { return c >= 0; });

    for (std::int64_t y = top; y < bottom; ++y) {
        const std::int64_t row = source.Top + SourceAt(y - destination.Top, source.Height, destination.Height);
        if (row < 0 || row >= bitmap.Height)
            continue;
        // Rows are stored bottom-up.
        const std::uint8_t* in = bitmap.Bits + (bitmap.Height - 1 - row) * bitmap.Stride;
        std::uint32_t* out = frame.Pixels + y * frame.Stride + left;
        const std::int64_t* column = columns.data();
        const std::size_t count = columns.size();
        if (allInside) {
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint8_t* pixel = in + column[k];
                // The stored bytes are blue, green, red; they are packed with 0xFF in the top
                // byte, then red, green and blue.
                out[k] = 0xFF000000u | (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0];
            }
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                if (column[k] < 0)
                    continue;
                const std::uint8_t* pixel = in + column[k];
                out[k] = 0xFF000000u | (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0];
            }
        }
    }
}
