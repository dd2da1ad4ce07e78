// Fuzz target of the colour reduction: the input bytes are the pixels of a small picture
// (its width and height from the first two bytes, at most 64 x 64, the pixels from the
// rest, repeated to fill), reduced by the method and to the depth that the last byte
// chooses, first as a copy (QuantiseImage) and then in place (ReduceColourDepth), on a
// quiet headless backend. Every byte of both results is read.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "collections/batch.h"
#include "core/current_image.h"
#include "fuzz/fuzz_support.h"
#include "ops/colour_reduction.h"
#include "platform/headless/headless_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    HeadlessPlatform& platform = QuietPlatform();
    const std::uint8_t mode = data[size - 1];
    static constexpr char Methods[] = {'1', '2', '3'};
    static constexpr int Depths[] = {1, 4, 8};
    DitherMethod = Methods[mode % 3];
    const int depth = Depths[(mode / 3) % 3];
    // Method '3' asks before many colours: answered Yes, or No when the mode says so.
    platform.BoxAnswers.clear();
    platform.BoxAnswers.push_back((mode & 0x80) ? IDNO : IDYES);

    const std::uint32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    CurrentImage = CurrentImageRecord{};
    CurrentImage.Width = static_cast<std::uint16_t>(width);
    CurrentImage.Height = static_cast<std::uint16_t>(height);
    CurrentImage.BitsPerPixel = 24;
    if (AllocateDib(nullptr, "QOB") < 0)
        return 0;
    const std::uint8_t* pixels = data + 2;
    const std::size_t count = size - 3;
    std::size_t at = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* out = DibRow(row);
        for (std::uint32_t k = 0; k < width * 3; ++k, ++at)
            out[k] = pixels[at % count];
    }

    volatile std::uint8_t sink = 0;
    if (const auto reduced = QuantiseImage(nullptr, depth, "fuzz.bmp", "QOB")) {
        for (std::uint8_t byte : reduced->Bits)
            sink = sink ^ byte;
        for (const auto& entry : reduced->ColourTable)
            sink = sink ^ entry[0] ^ entry[1] ^ entry[2];
    }
    platform.BoxAnswers.push_back((mode & 0x80) ? IDNO : IDYES);
    if (ReduceColourDepth(nullptr, depth, "fuzz.bmp", "QOB") == 0) {
        for (std::uint32_t row = 0; row < height; ++row)
            for (std::uint32_t k = 0; k < width * 3; ++k)
                sink = sink ^ DibRow(row)[k];
    }
    FreeDib();
    return 0;
}
