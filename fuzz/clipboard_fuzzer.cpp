// Fuzz target of Paste: the input is a picture as a desktop might hand it over, its
// description in the first 8 bytes (width and height, 16 bits each, little-endian; the depth
// chosen by byte 4 from 1, 4, 8, 16, 24, 32 and 0; the row stride, 16 bits; the number of
// palette entries) followed by the palette (3 bytes an entry) and the pixel bytes. Nothing
// in the description is made to agree with the bytes. The paste must refuse what it cannot
// use with its message, or give a 24-bit picture whose every byte is read.
#include <cstddef>
#include <cstdint>

#include "core/current_image.h"
#include "fuzz/fuzz_support.h"
#include "platform/headless/headless_platform.h"
#include "shell/capture.h"
#include "shell/shell_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    HeadlessPlatform& platform = QuietPlatform();
    static constexpr int Depths[] = {1, 4, 8, 16, 24, 32, 0};
    DesktopPicture picture;
    picture.Width = data[0] | (data[1] << 8);
    picture.Height = data[2] | (data[3] << 8);
    picture.BitsPerPixel = Depths[data[4] % 7];
    picture.Stride = data[5] | (data[6] << 8);
    std::size_t at = 8;
    for (int k = 0; k < data[7] && at + 3 <= size; ++k, at += 3)
        picture.Palette.push_back({data[at], data[at + 1], data[at + 2]});
    picture.Bits.assign(data + at, data + size);
    platform.ClipboardImage = picture;

    if (PastePictureFromClipboard(nullptr) == 0) {
        volatile std::uint8_t sink = 0;
        for (std::uint32_t row = 0; row < CurrentImage.Height; ++row)
            for (std::uint64_t k = 0; k < 3u * CurrentImage.Width; ++k)
                sink = sink ^ DibRow(row)[k];
    } else if (platform.Messages.empty() || platform.Messages.back().Text != "Error copying image from the clipboard!") {
        __builtin_trap();
    }
    FreeDib();
    PictureLoaded = false;
    platform.Places.clear();
    return 0;
}
