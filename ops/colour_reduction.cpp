#include "ops/colour_reduction.h"

#include "core/current_image.h"

char DitherMethod = '2';
std::uint16_t OutputDepth = 24;

// FIXME: the reduction methods are not built yet; every request below 24 bits fails.
std::unique_ptr<ReducedDib> QuantiseImage(WindowHandle, int, const std::string&, const std::string&)
{
    return nullptr;
}

int ReduceColourDepth(WindowHandle window, int depth, const std::string&, const std::string& caption)
{
    if (depth >= 24)
        return 0;
    if (CurrentImage.BitsPerPixel <= 16)
        return PromoteTo24Bits(window, caption);
    return 0;
}

int DibPaletteToTriples(const ReducedDib& dib, std::uint8_t* out)
{
    int count = 0;
    for (const auto& entry : dib.ColourTable) {
        out[3 * count + 0] = entry[2];
        out[3 * count + 1] = entry[1];
        out[3 * count + 2] = entry[0];
        if (++count == 256)
            break;
    }
    return count;
}
