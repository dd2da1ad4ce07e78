// The bitmap reader and writer on small files made in the test: header fields and
// messages, colour maps, bit fields, RLE runs and deltas, top-down and truncated files,
// and the bytes the writer produces.
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/resource.h>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "formats/bmp.h"
#include "ops/colour_reduction.h"
#include "tests/support/headless_fixture.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A bitmap file laid out field by field.
struct BmpFile {
    std::uint32_t HeaderSize = 40; // 12 OS/2, 40 Windows, 64 OS/2 version 2
    std::int32_t Width = 1;
    std::int32_t Height = 1;       // negative: top-down
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t ClrUsed = 0;
    std::vector<Rgb> Colours;           // the colour map, red, green, blue
    std::vector<std::uint32_t> Masks;   // bit-field masks after the info header
    std::vector<std::uint8_t> Pixels;
    std::optional<std::uint32_t> OffBits; // default: right after the colour map

    std::vector<std::uint8_t> Bytes() const
    {
        const std::uint32_t entry = HeaderSize == 12 ? 3 : 4;
        const std::uint32_t start = 14 + HeaderSize + 4 * static_cast<std::uint32_t>(Masks.size()) +
                                    entry * static_cast<std::uint32_t>(Colours.size());
        std::vector<std::uint8_t> out = {'B', 'M'};                       // bfType
        Put32(out, start + static_cast<std::uint32_t>(Pixels.size()));    // bfSize
        Put32(out, 0);                                                    // bfReserved1, 2
        Put32(out, OffBits.value_or(start));                              // bfOffBits
        Put32(out, HeaderSize);                                           // biSize
        if (HeaderSize == 12) {
            Put16(out, static_cast<std::uint32_t>(Width));                // bcWidth
            Put16(out, static_cast<std::uint32_t>(Height));               // bcHeight
            Put16(out, Planes);                                           // bcPlanes
            Put16(out, BitCount);                                         // bcBitCount
        } else {
            Put32(out, static_cast<std::uint32_t>(Width));                // biWidth
            Put32(out, static_cast<std::uint32_t>(Height));               // biHeight
            Put16(out, Planes);                                           // biPlanes
            Put16(out, BitCount);                                         // biBitCount
            Put32(out, Compression);                                      // biCompression
            Put32(out, 0);                                                // biSizeImage
            Put32(out, 0);                                                // biXPelsPerMeter
            Put32(out, 0);                                                // biYPelsPerMeter
            Put32(out, ClrUsed);                                          // biClrUsed
            Put32(out, 0);                                                // biClrImportant
            out.resize(14 + HeaderSize, 0);                               // rest of a 64-byte header
        }
        for (std::uint32_t mask : Masks)
            Put32(out, mask);
        for (const Rgb& colour : Colours) {
            out.insert(out.end(), {colour[2], colour[1], colour[0]});     // blue, green, red
            if (entry == 4)
                out.push_back(0);
        }
        out.insert(out.end(), Pixels.begin(), Pixels.end());
        return out;
    }
};

// A colour map of `count` distinct colours; entry 0 is not black, so pixels that read as
// index 0 are told apart from untouched memory.
std::vector<Rgb> TestColours(unsigned count)
{
    std::vector<Rgb> colours;
    for (unsigned k = 0; k < count; ++k)
        colours.push_back({static_cast<std::uint8_t>(10 + k), static_cast<std::uint8_t>(100 + k / 2),
                           static_cast<std::uint8_t>(250 - k)});
    return colours;
}

class BmpTest : public HeadlessTest {
protected:
    int Load(const BmpFile& file, const std::string& name = "test.bmp")
    {
        path_ = WriteTempFile(name, file.Bytes());
        return LoadPicture(path_);
    }
    int LoadBytes(const std::vector<std::uint8_t>& bytes, const std::string& name = "test.bmp")
    {
        path_ = WriteTempFile(name, bytes);
        return LoadPicture(path_);
    }
    // Pixel (x, y) of the loaded picture, y from the top, as red, green, blue.
    Rgb At(unsigned x, unsigned y) const
    {
        const std::uint8_t* p = DibRow(CurrentImage.Height - 1 - y) + 3 * x;
        return {p[2], p[1], p[0]};
    }
    // The picture as rows of palette indices, checked against `colours`.
    void ExpectIndices(const std::vector<std::vector<int>>& rows, const std::vector<Rgb>& colours)
    {
        ASSERT_EQ(CurrentImage.BitsPerPixel, 24);
        ASSERT_EQ(CurrentImage.Height, rows.size());
        for (unsigned y = 0; y < rows.size(); ++y) {
            ASSERT_EQ(CurrentImage.Width, rows[y].size());
            for (unsigned x = 0; x < rows[y].size(); ++x)
                EXPECT_EQ(At(x, y), colours[rows[y][x]]) << "pixel " << x << ", " << y;
        }
    }
    void ExpectOneMessage(const std::string& text, const std::string& caption = "QOB")
    {
        ASSERT_EQ(Desk().Messages.size(), 1u) << (Desk().Messages.empty() ? "" : Desk().Messages[0].Text);
        EXPECT_EQ(Desk().Messages[0].Text, text);
        EXPECT_EQ(Desk().Messages[0].Caption, caption);
    }

    std::string path_;
};

// A 24-bit picture of 3 x 2 pixels, bottom-up rows padded to 12 bytes.
BmpFile Small24()
{
    BmpFile file;
    file.Width = 3;
    file.Height = 2;
    file.Pixels = {
        1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,             // bottom row, blue green red
        10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0,    // top row
    };
    return file;
}

TEST_F(BmpTest, TwentyFourBitRowsAreCopiedAsTheyStand)
{
    ASSERT_GE(Load(Small24()), 0);
    EXPECT_EQ(CurrentImage.Width, 3);
    EXPECT_EQ(CurrentImage.Height, 2);
    EXPECT_EQ(At(0, 0), (Rgb{12, 11, 10}));
    EXPECT_EQ(At(2, 0), (Rgb{18, 17, 16}));
    EXPECT_EQ(At(0, 1), (Rgb{3, 2, 1}));
    EXPECT_EQ(At(2, 1), (Rgb{9, 8, 7}));
    EXPECT_EQ(CurrentImage.FileTypeText, "Windows Bitmap, No Compression");
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 24);
    EXPECT_EQ(CurrentImage.ColourMapSize, 0);
    EXPECT_EQ(CurrentImage.Title, "QOB (test.bmp 3x2x24 RGB)");
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(BmpTest, TopDownFilesAreTurnedTheRightWayUp)
{
    BmpFile file = Small24();
    file.Height = -2;
    ASSERT_GE(Load(file), 0);
    EXPECT_EQ(CurrentImage.Height, 2);
    EXPECT_EQ(At(0, 0), (Rgb{3, 2, 1})); // the file's first row is the top row
    EXPECT_EQ(At(2, 1), (Rgb{18, 17, 16}));

    // 8 bits, and RLE8, the same way.
    BmpFile paletted;
    paletted.Width = 2;
    paletted.Height = -2;
    paletted.BitCount = 8;
    paletted.Colours = TestColours(256);
    paletted.Pixels = {1, 2, 0, 0, 3, 4, 0, 0};
    ASSERT_GE(Load(paletted), 0);
    ExpectIndices({{1, 2}, {3, 4}}, paletted.Colours);
    paletted.Compression = 1;
    paletted.Pixels = {1, 1, 1, 2, 0, 0, 2, 3, 0, 1};
    ASSERT_GE(Load(paletted), 0);
    ExpectIndices({{1, 2}, {3, 3}}, paletted.Colours);
}

TEST_F(BmpTest, Os2AndWindowsColourMapsGiveTheSameColours)
{
    for (const std::uint32_t headerSize : {12u, 40u, 64u}) {
        SCOPED_TRACE(headerSize);
        BmpFile file;
        file.HeaderSize = headerSize;
        file.Width = 4;
        file.Height = 2;
        file.BitCount = 4;
        file.Colours = TestColours(16);
        file.Pixels = {0x01, 0x23, 0, 0, 0xF0, 0xE9, 0, 0};
        ASSERT_GE(Load(file), 0);
        ExpectIndices({{15, 0, 14, 9}, {0, 1, 2, 3}}, file.Colours);
        EXPECT_EQ(CurrentImage.ColourMapSize, 16);
        EXPECT_EQ(CurrentImage.FileTypeText,
                  headerSize == 12 ? "OS/2 Bitmap, No Compression" : "Windows Bitmap, No Compression");
    }
}

TEST_F(BmpTest, OneBitRowsUseBothPaletteEntriesOnEveryDisplay)
{
    for (const std::uint16_t colours : {0, 256}) {
        SCOPED_TRACE(colours);
        Desk().Colours = colours;
        BmpFile file;
        file.Width = 10;
        file.Height = 1;
        file.BitCount = 1;
        file.Colours = {{200, 0, 0}, {0, 0, 200}};
        file.Pixels = {0b10110000, 0b01000000, 0, 0};
        ASSERT_GE(Load(file), 0);
        ExpectIndices({{1, 0, 1, 1, 0, 0, 0, 0, 0, 1}}, file.Colours);
        EXPECT_EQ(CurrentImage.ColourMapSize, 2);
    }
}

// 16-bit pixels: the padding of odd widths, the masks of the file, 5-5-5 without them.
TEST_F(BmpTest, SixteenBitPixelsFollowTheirMasksAndRowPadding)
{
    struct Case {
        const char* Name;
        std::uint32_t Compression;
        std::vector<std::uint32_t> Masks;
        std::vector<std::uint16_t> Words; // one row, repeated as the top and bottom rows
        std::vector<Rgb> Expected;
    };
    const std::vector<Case> cases = {
        {"5-6-5, width 6, no padding", 3, {0xF800, 0x07E0, 0x001F},
         {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x0841},
         {{248, 0, 0}, {0, 252, 0}, {0, 0, 248}, {248, 252, 248}, {0, 0, 0}, {8, 8, 8}}},
        {"5-6-5, width 5, two bytes of padding", 3, {0xF800, 0x07E0, 0x001F},
         {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0841},
         {{248, 0, 0}, {0, 252, 0}, {0, 0, 248}, {248, 252, 248}, {8, 8, 8}}},
        {"5-5-5 masks", 3, {0x7C00, 0x03E0, 0x001F},
         {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x8000},
         {{248, 0, 0}, {0, 248, 0}, {0, 0, 248}, {248, 248, 248}, {0, 0, 0}}},
        {"uncompressed is 5-5-5", 0, {},
         {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0421},
         {{248, 0, 0}, {0, 248, 0}, {0, 0, 248}, {248, 248, 248}, {8, 8, 8}}},
        {"4-4-4 masks", 3, {0x0F00, 0x00F0, 0x000F},
         {0x0F00, 0x00F0, 0x000F, 0x0FFF, 0xF123},
         {{240, 0, 0}, {0, 240, 0}, {0, 0, 240}, {240, 240, 240}, {16, 32, 48}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpFile file;
        file.Width = static_cast<std::int32_t>(c.Words.size());
        file.Height = 2;
        file.BitCount = 16;
        file.Compression = c.Compression;
        file.Masks = c.Masks;
        for (int row = 0; row < 2; ++row) {
            for (std::uint16_t word : c.Words)
                Put16(file.Pixels, word);
            if (c.Words.size() % 2)
                Put16(file.Pixels, 0xFFFF); // padding: never a pixel
        }
        ASSERT_GE(Load(file), 0);
        EXPECT_EQ(CurrentImage.FileBitsPerPixel, 16);
        EXPECT_EQ(CurrentImage.ColourMapSize, 0);
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < c.Expected.size(); ++x)
                EXPECT_EQ(At(x, y), c.Expected[x]) << x << ", " << y;
    }
    EXPECT_EQ(CurrentImage.Title, "QOB (test.bmp 5x2x24 BI_BITFIELDS)");
    EXPECT_EQ(CurrentImage.FileTypeText, "Windows Bitmap, Compression = BitFields");
}

TEST_F(BmpTest, Rle8RunsAbsoluteRunsAndDeltas)
{
    BmpFile file;
    file.Width = 8;
    file.Height = 4;
    file.BitCount = 8;
    file.Compression = 1;
    file.Colours = TestColours(256);
    file.Pixels = {
        // bottom row
        3, 1,                 // three pixels of 1
        0, 3, 2, 3, 4, 0,     // absolute run of three, then a pad byte
        4, 6,                 // four pixels of 6: the last two fall off the row
        0, 0,                 // end of line
        // second row from the bottom
        0, 2, 1, 2,           // delta: one right, two rows on: this row and the next stay 0
        // top row, from pixel 1
        2, 9,
        0, 0,
        0, 1,                 // end of bitmap
    };
    ASSERT_GE(Load(file), 0);
    ExpectIndices({{0, 9, 9, 0, 0, 0, 0, 0},
                   {0, 0, 0, 0, 0, 0, 0, 0},
                   {0, 0, 0, 0, 0, 0, 0, 0},
                   {1, 1, 1, 2, 3, 4, 6, 6}},
                  file.Colours);
    EXPECT_EQ(CurrentImage.FileTypeText, "Windows Bitmap, Compression = RLE8");
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(BmpTest, Rle8EndOfBitmapInsideARowFailsAndKeepsTheRowsBefore)
{
    BmpFile file;
    file.Width = 4;
    file.Height = 2;
    file.BitCount = 8;
    file.Compression = 1;
    file.Colours = TestColours(256);
    file.Pixels = {4, 7, 0, 0,   // bottom row: four pixels of 7
                   2, 5, 0, 1};  // top row: two pixels, then end of bitmap
    EXPECT_EQ(Load(file), -1);
    ExpectOneMessage("BMP RLE8 read failed in line 0 in file: " + path_);
    // The bottom row was stored and brought to 24 bits all the same; the row the load
    // never reached stays black (entry 256 here), not the colour of index 0.
    std::vector<Rgb> withBlack = file.Colours;
    withBlack.push_back({0, 0, 0});
    ExpectIndices({{256, 256, 256, 256}, {7, 7, 7, 7}}, withBlack);

    // Data that ends inside a run fails the same way, on its own line.
    Desk().Messages.clear();
    file.Pixels = {4, 7, 0, 0, 0, 4, 1, 2};
    EXPECT_EQ(Load(file), -1);
    ExpectOneMessage("BMP RLE8 read failed in line 0 in file: " + path_);
}

TEST_F(BmpTest, Rle4RunsStartFromTheHighNibbleOfTheirValue)
{
    // On a true-colour display rows arrive one byte a pixel; on a 256-colour one packed.
    for (const std::uint16_t colours : {0, 256}) {
        SCOPED_TRACE(colours);
        Desk().Colours = colours;
        BmpFile file;
        file.Width = 6;
        file.Height = 3;
        file.BitCount = 4;
        file.Compression = 2;
        file.Colours = TestColours(16);
        file.Pixels = {
            // bottom row
            3, 0xAB,               // three pixels: A B A
            2, 0xCD,               // two pixels: C D
            0, 0,
            // middle row
            0, 5, 0x12, 0x34, 0x50, 0,  // absolute run of five: three bytes and a pad byte
            0, 0,
            // top row
            0, 2, 2, 0,            // delta: two right
            9, 0x78,               // nine pixels: the last five fall off the row
            0, 0,
        };
        ASSERT_GE(Load(file), 0);
        ExpectIndices({{0, 0, 7, 8, 7, 8}, {1, 2, 3, 4, 5, 0}, {10, 11, 10, 12, 13, 0}}, file.Colours);
        EXPECT_EQ(CurrentImage.FileTypeText, "Windows Bitmap, Compression = RLE4");
        EXPECT_TRUE(Desk().Messages.empty());
    }
}

TEST_F(BmpTest, Rle4EndOfBitmapEndsOnlyAFullRow)
{
    BmpFile file;
    file.Width = 5; // odd: the row's last byte holds one pixel and a padding nibble
    file.Height = 2;
    file.BitCount = 4;
    file.Compression = 2;
    file.Colours = TestColours(16);
    file.Pixels = {
        // bottom row: an end of bitmap before the row is full is passed over
        2, 0x12, 0, 1, 3, 0x34, 0, 0,
        // top row: five pixels, then end of bitmap
        5, 0x56, 0, 1,
    };
    ASSERT_GE(Load(file), 0);
    ExpectIndices({{5, 6, 5, 6, 5}, {1, 2, 3, 4, 3}}, file.Colours);
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(BmpTest, Rle4DataEndingEarlyKeepsTheRowsAndWarnsOnlyWhenAsked)
{
    BmpFile file;
    file.Width = 4;
    file.Height = 2;
    file.BitCount = 4;
    file.Compression = 2;
    file.Colours = TestColours(16);
    file.Pixels = {4, 0x11, 0, 0,  // bottom row
                   2, 0x22};       // top row, cut short
    EXPECT_GE(Load(file), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    ExpectIndices({{0, 0, 0, 0}, {1, 1, 1, 1}}, file.Colours);

    Settings.WarningFlag = true;
    EXPECT_GE(Load(file), 0);
    ExpectOneMessage("BMP RLE4 read failed in line 0 in file due to early EOF: " + path_);
}

TEST_F(BmpTest, HeaderFaultsAreRefusedWithTheirMessages)
{
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        std::vector<std::pair<std::string, std::string>> Messages; // text with %s for the path, caption
    };
    auto with = [](auto change) {
        BmpFile file = Small24();
        change(file);
        return file.Bytes();
    };
    std::vector<std::uint8_t> wrongSignature = Small24().Bytes();
    wrongSignature[0] = 'B';
    wrongSignature[1] = 'A';
    std::vector<std::uint8_t> seventeen = Small24().Bytes();
    seventeen.resize(17);
    std::vector<std::uint8_t> headerCut = Small24().Bytes();
    headerCut.resize(40);
    std::vector<std::uint8_t> mapCut = with([](BmpFile& f) {
        f.BitCount = 8;
        f.Colours = TestColours(200);
        f.Pixels.clear();
    });
    std::vector<std::uint8_t> masksCut = with([](BmpFile& f) {
        f.BitCount = 16;
        f.Compression = 3;
        f.Pixels.clear();
    });
    masksCut.resize(60);
    const std::string tooShort = "File: %s is too short for bitmap header";
    const std::string badHeader = "\nCan't read file: %s bad header";
    const std::vector<Case> cases = {
        {"17 bytes", seventeen, {{tooShort, ""}}},
        {"not BM", wrongSignature, {{"\nIs this a genuine *.BMP file: %s", "QOB"}}},
        {"header size 108", with([](BmpFile& f) { f.HeaderSize = 108; }), {{badHeader, "QOB"}}},
        {"header size 11", with([](BmpFile& f) { f.HeaderSize = 11; }), {{badHeader, "QOB"}}},
        {"header cut off", headerCut, {{tooShort, ""}}},
        {"header size 16", with([](BmpFile& f) { f.HeaderSize = 16; }),
         {{"\nInvalid BMP file: bad header length in file: %s", "QOB"}}},
        {"width 0", with([](BmpFile& f) { f.Width = 0; }), {{badHeader, "QOB"}}},
        {"negative width", with([](BmpFile& f) { f.Width = -3; }), {{badHeader, "QOB"}}},
        {"width 65536", with([](BmpFile& f) { f.Width = 65536; }), {{badHeader, "QOB"}}},
        {"height 0", with([](BmpFile& f) { f.Height = 0; }), {{badHeader, "QOB"}}},
        {"height -65536", with([](BmpFile& f) { f.Height = -65536; }), {{badHeader, "QOB"}}},
        {"height of the lowest 32-bit value",
         with([](BmpFile& f) { f.Height = std::numeric_limits<std::int32_t>::min(); }), {{badHeader, "QOB"}}},
        {"OS/2 width 0", with([](BmpFile& f) { f.HeaderSize = 12; f.Width = 0; }), {{badHeader, "QOB"}}},
        {"32 bits", with([](BmpFile& f) { f.BitCount = 32; }),
         {{"\n32 bits! Only some 4-, 8-, 16- and 24-bit BMP files are supported in file: %s", "QOB"}}},
        {"OS/2 2 bits", with([](BmpFile& f) { f.HeaderSize = 12; f.BitCount = 2; }),
         {{"\n2 bits! Only some 4-, 8-, 16- and 24-bit BMP files are supported in file: %s", "QOB"}}},
        {"2 planes", with([](BmpFile& f) { f.Planes = 2; }), {{"\nWrong number of planes 2 in file: %s", "QOB"}}},
        {"300 colours used", with([](BmpFile& f) { f.BitCount = 16; f.ClrUsed = 300; }),
         {{"Unsupported BMP colormap format in file: %s. biClrUsed = 300", "QOB"}}},
        {"colour map cut off", mapCut,
         {{"File: %s is too short for bitmap colour map", ""},
          {"\nUnsupported BMP colormap format in file: %s", "QOB"}}},
        {"masks cut off", masksCut, {{tooShort, ""}}},
        {"pixel data beyond the end", with([](BmpFile& f) { f.OffBits = 1000; }), {{tooShort, ""}}},
    };

    // A picture is loaded first: every refusal must leave its description as it was.
    ASSERT_GE(Load(Small24(), "before.bmp"), 0);
    const std::string title = CurrentImage.Title;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Desk().Messages.clear();
        EXPECT_EQ(LoadBytes(c.Bytes), -1);
        ASSERT_EQ(Desk().Messages.size(), c.Messages.size());
        for (std::size_t k = 0; k < c.Messages.size(); ++k) {
            std::string text = c.Messages[k].first;
            text.replace(text.find("%s"), 2, path_);
            EXPECT_EQ(Desk().Messages[k].Text, text);
            EXPECT_EQ(Desk().Messages[k].Caption, c.Messages[k].second);
        }
        EXPECT_EQ(CurrentImage.Width, 3);
        EXPECT_EQ(CurrentImage.Height, 2);
        EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
        EXPECT_EQ(CurrentImage.FileBitsPerPixel, 24);
        EXPECT_EQ(CurrentImage.ColourMapSize, 0);
        EXPECT_EQ(CurrentImage.FileTypeText, "Windows Bitmap, No Compression");
        EXPECT_EQ(CurrentImage.Title, title);
        EXPECT_EQ(At(0, 0), (Rgb{12, 11, 10}));
    }
}

TEST_F(BmpTest, UnknownOrMismatchedCompressionWarnsAndReadsUncompressedRows)
{
    BmpFile file = Small24();
    file.Compression = 4;
    ASSERT_GE(Load(file), 0);
    ExpectOneMessage("Compression type <4> in BMP in file: " + path_ + " not yet supported");
    EXPECT_EQ(At(0, 0), (Rgb{12, 11, 10}));
    EXPECT_EQ(At(2, 1), (Rgb{9, 8, 7}));
    EXPECT_EQ(CurrentImage.Compression, 4);
    EXPECT_EQ(CurrentImage.FileTypeText, "Windows Bitmap, No Compression");

    // Bit fields are 16-bit only: an 8-bit file that claims them is read as plain rows.
    Desk().Messages.clear();
    BmpFile paletted;
    paletted.Width = 2;
    paletted.Height = 1;
    paletted.BitCount = 8;
    paletted.Compression = 3;
    paletted.Colours = TestColours(256);
    paletted.Pixels = {5, 6, 0, 0};
    ASSERT_GE(Load(paletted), 0);
    ExpectOneMessage("Compression type <3> in BMP in file: " + path_ + " not yet supported");
    ExpectIndices({{5, 6}}, paletted.Colours);
}

TEST_F(BmpTest, TruncatedPixelDataReadsAsZeroOrFailsForBitFields)
{
    // 24 bits: the top row is missing and stays black.
    BmpFile file = Small24();
    file.Pixels.resize(12);
    ASSERT_GE(Load(file), 0);
    EXPECT_EQ(At(2, 1), (Rgb{9, 8, 7}));
    EXPECT_EQ(At(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(At(1, 0), (Rgb{0, 0, 0}));

    // 1 bit: the second byte of the only row is missing and reads as entry 0.
    BmpFile bits;
    bits.Width = 12;
    bits.BitCount = 1;
    bits.Colours = {{200, 0, 0}, {0, 0, 200}};
    bits.Pixels = {0xFF};
    ASSERT_GE(Load(bits), 0);
    ExpectIndices({{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}}, bits.Colours);

    // 16-bit uncompressed: the missing pixels are black; bit fields: the load fails.
    BmpFile words;
    words.Width = 2;
    words.Height = 2;
    words.BitCount = 16;
    words.Pixels = {0x00, 0x7C, 0x00, 0x7C, 0x1F, 0x00};
    ASSERT_GE(Load(words), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(At(1, 1), (Rgb{248, 0, 0}));
    EXPECT_EQ(At(0, 0), (Rgb{0, 0, 248}));
    EXPECT_EQ(At(1, 0), (Rgb{0, 0, 0}));
    words.Compression = 3;
    words.Masks = {0x7C00, 0x03E0, 0x001F};
    EXPECT_EQ(Load(words), -1);
    ExpectOneMessage("BMP BitFields read failed in line 0 in file: " + path_);
    EXPECT_EQ(At(1, 1), (Rgb{248, 0, 0}));
}

// ---------------------------------------------------------------- the writer

class BmpWriterTest : public BmpTest {
protected:
    std::string Save(const std::string& name)
    {
        SaveKind = 0;
        savedPath_ = TempPath(name);
        result_ = WriteCurrentImage(nullptr, savedPath_);
        return savedPath_;
    }
    std::string savedPath_;
    int result_ = 0;
};

TEST_F(BmpWriterTest, TwentyFourBitsWriteTheHeadersAndThenThePixelRows)
{
    ASSERT_GE(Load(Small24()), 0);
    Save("out.bmp");
    ASSERT_EQ(result_, 0);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(savedPath_);
    // The file made by the test has the very layout of the writer: 54 bytes of headers,
    // bfOffBits 54, and the rows bottom-up, blue, green, red.
    EXPECT_EQ(bytes, Small24().Bytes());
    ASSERT_EQ(bytes.size(), 54u + 24);
    EXPECT_EQ(Get32(bytes, 2), 78u);  // bfSize
    EXPECT_EQ(Get32(bytes, 10), 54u); // bfOffBits
    EXPECT_EQ(Get32(bytes, 46), 0u);  // biClrUsed
    EXPECT_TRUE(Desk().Messages.empty());

    // The written file reads back as the same picture.
    const std::vector<std::uint8_t> before = CurrentImageRgb();
    ASSERT_GE(LoadPicture(savedPath_), 0);
    EXPECT_EQ(CurrentImageRgb(), before);
}

TEST_F(BmpWriterTest, EightBitsWriteAColourTableFromTheReducedCopy)
{
    BmpFile file = Small24();
    ASSERT_GE(Load(file), 0);
    WriteTempFile("out.bmp", {'o', 'l', 'd'});
    OutputDepth = 8;
    if (!QuantiseImage(nullptr, 8, path_, "BMP Viewer")) {
        // Without a reduction the write fails before the target is touched.
        Desk().Messages.clear();
        Save("out.bmp");
        EXPECT_EQ(result_, -1);
        ASSERT_FALSE(Desk().Messages.empty());
        EXPECT_EQ(Desk().Messages.back().Text, "Can't write BMP file due to dither fail: " + savedPath_);
        EXPECT_EQ(Desk().Messages.back().Caption, "BMP Viewer");
        EXPECT_EQ(ReadFileBytes(savedPath_), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        GTEST_SKIP() << "colour reduction gives no reduced copy yet: the 8-bit layout is not checked";
    }
    Desk().Messages.clear();
    Save("out.bmp");
    ASSERT_EQ(result_, 0);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(savedPath_);
    ASSERT_EQ(bytes.size(), 1078u + 2 * 4);
    EXPECT_EQ(Get32(bytes, 2), 1086u);   // bfSize
    EXPECT_EQ(Get32(bytes, 10), 1078u);  // bfOffBits: 54 + 1024 bytes of colour table
    EXPECT_EQ(bytes[28], 8);             // biBitCount
    EXPECT_EQ(Get32(bytes, 46), 256u);   // biClrUsed
    // It reads back as a picture of the same size.
    ASSERT_GE(LoadPicture(savedPath_), 0);
    EXPECT_EQ(CurrentImage.Width, 3);
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 8);
}

TEST_F(BmpWriterTest, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    BmpFile file;
    file.Width = 64;
    file.Height = 64;
    file.Pixels.assign(64 * 64 * 3, 0x55);
    ASSERT_GE(Load(file), 0);

    // A folder that does not exist.
    SaveKind = 0;
    const std::string nowhere = TempPath("missing/out.bmp");
    EXPECT_EQ(WriteCurrentImage(nullptr, nowhere), -1);
    ExpectOneMessage("Can't open BMP file : " + nowhere + " for write", "BMP Viewer");

    // A file size limit cuts the writes short: first inside the pixel rows, then inside
    // the file header.
    WriteTempFile("out.bmp", {'o', 'l', 'd'});
    struct Limit {
        rlim_t Bytes;
        const char* Message;
    };
    const Limit limits[] = {{1000, "Can't write BMP file: %s"}, {10, "Can't write BMP file header: %s"}};
    for (const Limit& limit : limits) {
        Desk().Messages.clear();
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = limit.Bytes;
        setrlimit(RLIMIT_FSIZE, &small);
        Save("out.bmp");
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(result_, -1);
        std::string text = limit.Message;
        text.replace(text.find("%s"), 2, savedPath_);
        ExpectOneMessage(text, "BMP Viewer");
        EXPECT_EQ(ReadFileBytes(savedPath_), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    }
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp_))
        ++entries;
    EXPECT_EQ(entries, 2u); // test.bmp and out.bmp
}

} // namespace
