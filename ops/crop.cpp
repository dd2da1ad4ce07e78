/*
 * Crops the current picture to a rectangle. IntersectWithPicture puts the corners in order and
 * clamps them to the picture. CropPicture then brings the picture to 24 bits, gets the new pixel
 * block while keeping the old one, copies the kept part of each row from old to new, and finally
 * frees the old block and refreshes the title.
 */
#include "ops/crop.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/current_image.h"
#include "core/text.h"
#include "core/undo.h"

PictureArea IntersectWithPicture(const PictureArea& area, int width, int height)
{
    PictureArea inside;
    // Taking min and max first lets swapped corners work: Left 50, Right 10 on width 40 gives 10
    // to 40.
    inside.Left = std::clamp(std::min(area.Left, area.Right), 0, width);
    inside.Right = std::clamp(std::max(area.Left, area.Right), 0, width);
    inside.Top = std::clamp(std::min(area.Top, area.Bottom), 0, height);
    inside.Bottom = std::clamp(std::max(area.Top, area.Bottom), 0, height);
    // An area with no width or no height comes back as the all-zero area, which callers treat as
    // empty.
    if (inside.Left >= inside.Right || inside.Top >= inside.Bottom)
        return {};
    return inside;
}

int CropPicture(WindowHandle window, const PictureArea& area)
{
    CurrentImageRecord& image = CurrentImage;
    if (!image.DibBits)
        return -1;
    const PictureArea inside = IntersectWithPicture(area, image.Width, image.Height);
    if (inside.Right <= inside.Left || inside.Bottom <= inside.Top)
        return 1;

    TakeSnapshot(window);
    const char* const promoteCaption = "Setting Up 24 Bit Image for Crop";
    // After either conversion every pixel is 3 bytes, which the stride and the row copy below rely
    // on.
    if (image.BitsPerPixel > 24) {
        if (Convert32To24Bits(window, promoteCaption) < 0)
            return -1;
    } else if ((image.BitsPerPixel < 24 || image.OneBytePerPixel) && PromoteTo24Bits(window, promoteCaption) < 0) {
        return -1;
    }

    // The old pixels stay in their block while the new one is filled; if the new block
    // cannot be had, the old picture is put back untouched.
    const std::uint32_t oldWidth = image.Width, oldHeight = image.Height;
    const std::uint64_t oldStride = DibStride(oldWidth, 24);
    const std::uint32_t newWidth = static_cast<std::uint32_t>(inside.Right - inside.Left);
    const std::uint32_t newHeight = static_cast<std::uint32_t>(inside.Bottom - inside.Top);
    PixelBlock oldBits;
    if (AllocateDibKeepingOld(window, newWidth, newHeight, "Resizing Image", oldBits) < 0)
        return -1;

    // New stored row i (bottom row first) is old stored row i + the rows below the area.
    const std::uint64_t newStride = DibStride(newWidth, 24);
    // Area rows count from the top, but storage starts at the bottom. For height 100, Top 10,
    // Bottom 30: rowsBelow is 70, so new rows 0 to 19 come from old stored rows 70 to 89.
    const std::uint64_t rowsBelow = oldHeight - static_cast<std::uint32_t>(inside.Bottom);
    const std::uint64_t columnOffset = 3 * static_cast<std::uint64_t>(inside.Left);
    int lastShown = 0;
    for (std::uint32_t row = 0; row < newHeight; ++row) {
        if (ProgressStep(row, newHeight, lastShown))
            ShowStatusText(window, FormatText("Cropping Image: %d%%", lastShown * 10));
        std::memcpy(image.DibBits.get() + row * newStride, oldBits.get() + (row + rowsBelow) * oldStride + columnOffset,
                    3 * static_cast<std::size_t>(newWidth));
    }
    // The old block is freed only here, after every row has been read from it.
    oldBits.reset();

    ThePlatform().SetWindowTitle(window, image.Title);
    UpdateTitleSize(window);
    return 0;
}
