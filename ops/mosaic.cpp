/*
 * Mosaics the current picture in place. The picture is first brought to 24 bits with three bytes
 * per pixel, then a snapshot is taken, then the clipped area is walked row by row from its first
 * stored row. A band buffer holds one row of cell colours. It is rebuilt every n rows from that
 * row's cell-start pixels and copied over each row until the next rebuild.
 */
#include "ops/mosaic.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/current_image.h"
#include "core/text.h"
#include "core/undo.h"

std::uint8_t MosaicCellSize = 16;

int MosaicPicture(WindowHandle window, int cellSize, const PictureArea* area)
{
    CurrentImageRecord& image = CurrentImage;
    if (image.DisplayColours == 256)
        return 0;
    if (!image.DibBits)
        return -1;
    const char* const promoteCaption = "Setting Up 24 Bit Mosaic";
    if (image.BitsPerPixel > 24) {
        if (Convert32To24Bits(window, promoteCaption) < 0)
            return -1;
    } else if ((image.BitsPerPixel < 24 || image.OneBytePerPixel) && PromoteTo24Bits(window, promoteCaption) < 0) {
        return -1;
    }
    const std::uint32_t width = image.Width, height = image.Height;
    // A cell size of 0 or below counts as 1, so the column step and the row modulo never use zero.
    const std::size_t n = static_cast<std::size_t>(std::max(cellSize, 1));

    std::vector<std::uint8_t> band;
    try {
        band.resize(static_cast<std::size_t>(width) * 3 + 1024);
    } catch (const std::bad_alloc&) {
        ShowWarning(window,
                    FormatText("Not enough memory: %d bytes for line buffer in Mosaic", static_cast<int>(width * 3)),
                    "Mosaic");
        return -1;
    }
    TakeSnapshot(window);

    // Columns [first, end) and stored rows [firstRow, endRow) of the area.
    PictureArea whole{0, 0, static_cast<int>(width), static_cast<int>(height)};
    // Example: a height of 100 and an area with top 20 and bottom 50 give stored rows 50 to 79,
    // since the screen's lower rows come first in storage.
    const PictureArea inside = IntersectWithPicture(area ? *area : whole, static_cast<int>(width),
                                                    static_cast<int>(height));
    const std::size_t first = static_cast<std::size_t>(inside.Left), end = static_cast<std::size_t>(inside.Right);
    const std::uint32_t firstRow = height - static_cast<std::uint32_t>(inside.Bottom);
    const std::uint32_t endRow = height - static_cast<std::uint32_t>(inside.Top);

    int lastShown = 0;
    for (std::uint32_t y = firstRow; y < endRow; ++y) {
        if (ProgressStep(y, height, lastShown))
            ShowStatusText(window, FormatText("Processing Mosaic: %d%%", lastShown * 10));
        std::uint8_t* row = DibRow(y);
        if ((y - firstRow) % n == 0) {
            // A new band: the colour of each cell's first pixel across the cell's columns.
            for (std::size_t x = first; x < end; x += n) {
                const std::uint8_t* pixel = row + 3 * x;
                // The last cell is cut at the area's right edge: with n 16 and columns 10 to 29,
                // cells start at 10 and 26, and the second is 4 wide.
                const std::size_t stop = std::min(x + n, end);
                for (std::size_t k = x; k < stop; ++k)
                    std::memcpy(band.data() + 3 * k, pixel, 3);
            }
        }
        std::memcpy(row + 3 * first, band.data() + 3 * first, 3 * (end - first));
    }

    ThePlatform().SetWindowTitle(window, image.Title);
    return 0;
}
