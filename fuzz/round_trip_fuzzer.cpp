// Fuzz target of the writers: the input is a small 24-bit picture (width and height from
// the first two bytes, at most 32 x 32, the pixels from the rest, repeated to fill); the
// last byte chooses the writer (its value modulo 9), the output depth and the dither
// method. The picture is
// written by the chosen writer into a file in memory (/dev/shm when there is one) and
// loaded back by the matching reader:
// - BMP, TGA and PNG at 24 bits give back the same pixels;
// - BMP and TGA at 1, 4 or 8 bits and GIF give back the colours of the reduced copy that
//   the colour reduction makes of the picture;
// - JPEG (lossy), a thumbnail database (a JPEG sheet) and an icon (scaled to its square)
//   give back a picture of the size written.
// A writer that fails must say so, and a file it reports as written must load.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "core/settings_record.h"
#include "formats/ico.h"
#include "fuzz/fuzz_support.h"
#include "ops/colour_reduction.h"
#include "platform/headless/headless_platform.h"

namespace {

struct Writer {
    std::uint32_t Kind;
    const char* Extension;
    enum { Exact, Reduced, SizeOnly } Check;
};

// The writers and what their files give back.
constexpr Writer Writers[] = {
    {0, ".bmp", Writer::Exact},    {5, ".tga", Writer::Exact},      {10, ".png", Writer::Exact},
    {0, ".bmp", Writer::Reduced},  {5, ".tga", Writer::Reduced},    {2, ".gif", Writer::Reduced},
    {4, ".jpg", Writer::SizeOnly}, {11, ".tns", Writer::SizeOnly},  {8, ".ico", Writer::SizeOnly},
};

// The BGR bytes of the picture's rows (memory order), without the row padding.
std::vector<std::uint8_t> PictureBytes()
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t row = 0; row < CurrentImage.Height; ++row)
        bytes.insert(bytes.end(), DibRow(row), DibRow(row) + 3u * CurrentImage.Width);
    return bytes;
}

// The reduced copy's pixels as BGR bytes, rows in memory order.
std::vector<std::uint8_t> ExpandReduced(const ReducedDib& dib)
{
    std::vector<std::uint8_t> bytes;
    const unsigned depth = dib.BitsPerPixel;
    for (std::uint32_t row = 0; row < dib.Height; ++row) {
        const std::uint8_t* in = dib.Bits.data() + row * dib.Stride();
        for (std::uint32_t x = 0; x < dib.Width; ++x) {
            const std::uint64_t bit = std::uint64_t{x} * depth;
            const unsigned index = (in[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            const auto& colour = index < dib.ColourTable.size() ? dib.ColourTable[index] : dib.ColourTable.front();
            bytes.insert(bytes.end(), {colour[0], colour[1], colour[2]});
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    HeadlessPlatform& platform = QuietPlatform();
    platform.Colours = 0;
    const std::uint8_t mode = data[size - 1];
    const Writer& writer = Writers[mode % std::size(Writers)];
    static constexpr int Depths[] = {1, 4, 8};
    // Floyd-Steinberg and the fixed palettes, or for one input in eight (the top three bits
    // set) the octree, whose node store costs some milliseconds a call here. The optimal
    // method is left to the colour reduction's own target.
    const int depth = writer.Check == Writer::Reduced ? Depths[(mode / 9) % 3] : 24;
    DitherMethod = (mode >> 5) == 7 ? '2' : '1';
    OutputDepth = static_cast<std::uint16_t>(depth);
    Settings.DefaultJPEGQuality = 1 + (mode * 7) % 100;
    Settings.SaveExifHeaderToFile = false;
    IconChoice.Size = (mode & 0x40) ? 16 : 32;
    IconChoice.Colours = (mode & 0x80) ? 256 : 16;

    const std::uint32_t width = 1 + data[0] % 32, height = 1 + data[1] % 32;
    if (!FillFuzzPicture(width, height, data + 2, size - 3))
        return 0;

    std::vector<std::uint8_t> expected;
    if (writer.Check == Writer::Exact) {
        expected = PictureBytes();
    } else if (writer.Check == Writer::Reduced) {
        const auto reduced = QuantiseImage(nullptr, depth, "fuzz.bmp", "QOB");
        if (!reduced)
            __builtin_trap(); // a picture this small always reduces
        expected = ExpandReduced(*reduced);
    }
    const std::uint32_t side = static_cast<std::uint32_t>(IconChoice.Size);
    const std::uint32_t expectedWidth = writer.Kind == 8 ? side : width;
    const std::uint32_t expectedHeight = writer.Kind == 8 ? side : height;

    std::string path = ScratchPath(std::string("picture") + writer.Extension);
    SaveKind = writer.Kind;
    const std::size_t messagesBefore = platform.Messages.size();
    if (WriteCurrentImage(nullptr, path) < 0) {
        if (platform.Messages.size() == messagesBefore)
            __builtin_trap(); // a failed write is reported
        FreeDib();
        EndFuzzRun();
        return 0;
    }

    CurrentImage.FileKind = writer.Kind;
    if (LoadImageFile(nullptr, path) < 0)
        __builtin_trap(); // what was written loads
    std::remove(path.c_str());
    if (CurrentImage.Width != expectedWidth || CurrentImage.Height != expectedHeight ||
        CurrentImage.BitsPerPixel != 24 || CurrentImage.OneBytePerPixel)
        __builtin_trap();
    if (writer.Check != Writer::SizeOnly && PictureBytes() != expected)
        __builtin_trap();
    FreeDib();
    EndFuzzRun();
    return 0;
}
