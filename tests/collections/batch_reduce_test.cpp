// The command-line run that reduces colours, end to end through the program itself:
//   qob in.bmp /ReduceColours=N /DitherPasses=M /SaveFile=out.bmp /Exit=0
// reduces the picture, then writes a paletted BMP at that depth (the writer's reduced copy
// of the reduced picture). Needs the BMP reader and writer; skipped while they cannot
// load a picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/current_image.h"
#include "ops/colour_reduction.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/reference_image.h"

namespace {

void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    PutLe16(out, at, value & 0xFFFF);
    PutLe16(out, at + 2, value >> 16);
}

std::uint32_t Le32(const std::vector<std::uint8_t>& in, std::size_t at)
{
    return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

// A 24-bit BMP of an odd width (rows padded) with gradients and a few hard edges.
std::vector<std::uint8_t> MakeBmp24(std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> file(54 + std::size_t{stride} * height);
    file[0] = 'B';
    file[1] = 'M';
    PutLe32(file, 2, static_cast<std::uint32_t>(file.size())); // bfSize
    PutLe32(file, 10, 54);                                     // bfOffBits
    PutLe32(file, 14, 40);                                     // biSize
    PutLe32(file, 18, width);                                  // biWidth
    PutLe32(file, 22, height);                                 // biHeight: bottom-up
    PutLe16(file, 26, 1);                                      // biPlanes
    PutLe16(file, 28, 24);                                     // biBitCount
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* pixel = file.data() + 54 + std::size_t{row} * stride;
        for (std::uint32_t x = 0; x < width; ++x, pixel += 3) {
            pixel[0] = static_cast<std::uint8_t>(x * 255 / width);              // blue
            pixel[1] = static_cast<std::uint8_t>(row * 255 / height);           // green
            pixel[2] = static_cast<std::uint8_t>(x > width / 2 ? 220 : 40 + x); // red
        }
    }
    return file;
}

// Decodes a paletted bottom-up BMP with a BITMAPINFOHEADER into top-down red, green, blue.
bool DecodePalettedBmp(const std::vector<std::uint8_t>& file, int depth, ReferenceImage& out)
{
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || (file[28] | file[29] << 8) != depth)
        return false;
    const std::uint32_t width = Le32(file, 18), height = Le32(file, 22), offset = Le32(file, 10);
    const std::uint32_t headerSize = Le32(file, 14);
    const std::uint32_t stride = (width * depth + 31) / 32 * 4;
    const std::size_t table = 14 + headerSize;
    if (offset < table + (4u << depth) || file.size() < offset + std::size_t{stride} * height)
        return false;
    out.Width = width;
    out.Height = height;
    out.Rgb.assign(std::size_t{width} * height * 3, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = file.data() + offset + std::size_t{height - 1 - y} * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            unsigned index = depth == 8 ? row[x] : depth == 4 ? (x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4)
                                                              : (row[x / 8] >> (7 - (x & 7))) & 1;
            const std::uint8_t* entry = file.data() + table + 4 * index;
            std::uint8_t* pixel = out.Rgb.data() + (std::size_t{y} * width + x) * 3;
            pixel[0] = entry[2];
            pixel[1] = entry[1];
            pixel[2] = entry[0];
        }
    }
    return true;
}

// The program's command line for one run, with no display so that it runs headless.
std::string FormatCommand(const std::string& input, int words, char method, const std::string& output)
{
    return std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + QOB_BINARY + "' '" + input +
           "' /ReduceColours=" + std::to_string(words) + " /DitherPasses=" + method + " '/SaveFile=" + output +
           "' /Exit=0 > /dev/null";
}

class BatchReduceTest : public HeadlessTest {};

TEST_F(BatchReduceTest, ReduceColoursWritesAPalettedBmpOfTheReducedPicture)
{
    const std::string input = WriteTempFile("in.bmp", MakeBmp24(29, 17));
    if (LoadPicture(input) < 0)
        GTEST_SKIP() << "the BMP reader cannot load a picture yet";

    struct Case {
        int Words;  // ReduceColours= value
        int Depth;  // bits per pixel written
        char Method;
    };
    const Case cases[] = {
        {8, 8, '1'}, {8, 8, '2'}, {260, 4, '3'}, {5, 4, '1'}, {4, 4, '2'}, {7, 4, '3'}, {1, 1, '1'}, {0, 1, '2'},
        {256, 1, '3'}, {16, 8, '3'},
    };
    for (const Case& c : cases) {
        // The run's chain, computed here: the picture itself is reduced, then the writer
        // takes its reduced copy of that at the same depth.
        ASSERT_GE(LoadPicture(input), 0);
        DitherMethod = c.Method;
        ASSERT_EQ(ReduceColourDepth(nullptr, c.Depth, input, "Batch Process"), 0);
        const std::unique_ptr<ReducedDib> expected = QuantiseImage(nullptr, c.Depth, input, "QOB");
        ASSERT_TRUE(expected);

        const std::string output = TempPath("out.bmp");
        std::remove(output.c_str());
        const std::string command = FormatCommand(input, c.Words, c.Method, output);
        const int status = std::system(command.c_str());
        ASSERT_EQ(status, 0) << command;

        const std::vector<std::uint8_t> written = ReadFileBytes(output);
        ReferenceImage decoded;
        ASSERT_TRUE(DecodePalettedBmp(written, c.Depth, decoded)) << command;
        ASSERT_EQ(decoded.Width, 29u);
        ASSERT_EQ(decoded.Height, 17u);
        for (std::uint32_t y = 0; y < 17; ++y)
            for (std::uint32_t x = 0; x < 29; ++x) {
                const std::uint8_t* row = expected->Bits.data() + (16 - y) * expected->Stride();
                const unsigned index = c.Depth == 8 ? row[x]
                                       : c.Depth == 4 ? (x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4)
                                                      : (row[x / 8] >> (7 - (x & 7))) & 1;
                const auto& colour = expected->ColourTable[index];
                const std::uint8_t* got = decoded.Rgb.data() + (std::size_t{y} * 29 + x) * 3;
                ASSERT_EQ(got[0], colour[2]) << command << " at " << x << "," << y;
                ASSERT_EQ(got[1], colour[1]) << command << " at " << x << "," << y;
                ASSERT_EQ(got[2], colour[0]) << command << " at " << x << "," << y;
            }

        // A reference decoder reads the file as the same picture.
        if (std::system("test -x /usr/bin/convert") == 0) {
            const std::string ppm = TempPath("out.ppm");
            ASSERT_EQ(std::system(("/usr/bin/convert '" + output + "' -depth 8 '" + ppm + "'").c_str()), 0);
            ReferenceImage reference;
            ASSERT_TRUE(ReadReferencePnm(ppm, reference));
            EXPECT_EQ(reference.Rgb, decoded.Rgb) << command;
        }
    }
}

} // namespace
