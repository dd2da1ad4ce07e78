// Fuzz target of the colour reduction: the input bytes are the pixels of a small picture
// (its width and height from the first two bytes, at most 32 x 32, the pixels from the
// rest, repeated to fill), reduced by the method and to the depth that the last byte
// chooses, as a copy (QuantiseImage) or, when its bit 0x40 is set, in place
// (ReduceColourDepth), on a quiet headless backend. Every byte of the result is read.
// The last byte: its low four bits 1111 for the optimal method, else its low two bits 11
// for the octree, else Floyd-Steinberg and the fixed palettes; bits 4 and 5 the depth (1,
// 4, 8, and 1 again); bit 6 in place; bit 7 answers No to the optimal method's question.
// The optimal method and the octree cost some milliseconds a call here whatever the
// picture (the optimal method's tables of all 65536 colour cells, the octree's node
// store), so they get one input in sixteen and three in sixteen; the optimal method's
// picture stays at most 8 x 8, since its cost grows fast with the number of colours.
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
    static constexpr int Depths[] = {1, 4, 8};
    DitherMethod = (mode & 0x0F) == 0x0F ? '3' : (mode & 3) == 3 ? '2' : '1';
    const int depth = Depths[((mode >> 4) & 3) % 3];
    // Method '3' asks before many colours: answered Yes, or No when the mode says so.
    platform.BoxAnswers.clear();
    platform.BoxAnswers.push_back((mode & 0x80) ? IDNO : IDYES);

    const std::uint32_t side = DitherMethod == '3' ? 8 : 32;
    const std::uint32_t width = 1 + data[0] % side, height = 1 + data[1] % side;
    if (!FillFuzzPicture(width, height, data + 2, size - 3))
        return 0;

    volatile std::uint8_t sink = 0;
    if (!(mode & 0x40)) {
        if (const auto reduced = QuantiseImage(nullptr, depth, "fuzz.bmp", "QOB")) {
            for (std::uint8_t byte : reduced->Bits)
                sink = sink ^ byte;
            for (const auto& entry : reduced->ColourTable)
                sink = sink ^ entry[0] ^ entry[1] ^ entry[2];
        }
    } else if (ReduceColourDepth(nullptr, depth, "fuzz.bmp", "QOB") == 0) {
        for (std::uint32_t row = 0; row < height; ++row)
            for (std::uint32_t k = 0; k < width * 3; ++k)
                sink = sink ^ DibRow(row)[k];
    }
    FreeDib();
    EndFuzzRun();
    return 0;
}
