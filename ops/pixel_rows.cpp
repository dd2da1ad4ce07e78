/*
 * Gives row views of the current picture, splits row work in half between the calling thread and
 * one extra thread for large pictures, and sends the picture to the matching conversion before an
 * operation needs 24 bits.
 */
#include "ops/pixel_rows.h"

#include <thread>

#include "core/current_image.h"

PixelRows PictureRows()
{
    PixelRows rows;
    rows.Bits = CurrentImage.DibBits.get();
    rows.Width = CurrentImage.Width;
    rows.Height = CurrentImage.Height;
    rows.Stride = DibStride(CurrentImage.Width, 24);
    return rows;
}

void ForRowBands(std::uint32_t height, std::uint64_t bytesPerRow,
                 const std::function<void(std::uint32_t first, std::uint32_t end)>& band)
{
    // Below about a million bytes the second thread costs more than it saves.
    constexpr std::uint64_t SplitFrom = 1u << 20;
    if (height < 2 || std::uint64_t{height} * bytesPerRow < SplitFrom || std::thread::hardware_concurrency() < 2) {
        band(0, height);
        return;
    }
    // With height 5, middle is 2: this thread does rows 0 and 1, and the new thread does rows 2 to
    // 4.
    const std::uint32_t middle = height / 2;
    std::thread upper;
    try {
        upper = std::thread([&band, middle, height] { band(middle, height); });
    } catch (...) {
        // No thread could be started, so all rows run here.
        band(0, height);
        return;
    }
    band(0, middle);
    upper.join();
}

int EnsurePicture24Bits(WindowHandle window, const std::string& caption)
{
    if (!CurrentImage.DibBits)
        return -1;
    if (CurrentImage.BitsPerPixel == 24 && !CurrentImage.OneBytePerPixel)
        return 0;
    if (CurrentImage.BitsPerPixel > 24)
        return Convert32To24Bits(window, caption);
    return PromoteTo24Bits(window, caption);
}
