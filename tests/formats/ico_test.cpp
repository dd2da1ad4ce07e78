// Icon and cursor reader: depths from the directory, the file-type texts, a cursor's AND
// mask and hot spot, and the refusals of damaged directories.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_order.h"
#include "core/current_image.h"
#include "core/save_pipeline.h"
#include "core/settings_record.h"
#include "formats/ico.h"
#include "tests/formats/corpus_pixels.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/peak_memory.h"

namespace {

struct IconFields {
    std::uint16_t Type = 1;
    std::uint16_t Count = 1;
    std::uint8_t Side = 8;
    std::uint8_t Colours = 16;
    std::uint16_t PlanesOrHotX = 0;
    std::uint16_t BitsOrHotY = 0;
    std::uint16_t InfoBits = 4; // biBitCount
};

// A file of Count entries whose first image is Side x Side at InfoBits bits: its palette
// entry k is (k, 2k, 3k) in red, green, blue; XOR rows of `xor` bytes each, AND rows of
// `mask` bytes each.
std::vector<std::uint8_t> MakeIcon(const IconFields& f, std::uint8_t xorByte, std::uint8_t maskByte)
{
    std::vector<std::uint8_t> bytes(6 + 16 * f.Count, 0);
    PutLe16(&bytes[2], f.Type);
    PutLe16(&bytes[4], f.Count);
    bytes[6] = f.Side;
    bytes[7] = f.Side;
    bytes[8] = f.Colours;
    PutLe16(&bytes[10], f.PlanesOrHotX);
    PutLe16(&bytes[12], f.BitsOrHotY);
    PutLe32(&bytes[18], static_cast<std::uint32_t>(bytes.size()));
    std::uint8_t info[40] = {};
    PutLe32(info, 40);
    PutLe32(info + 4, f.Side);
    PutLe32(info + 8, 2u * f.Side);
    PutLe16(info + 12, 1);
    PutLe16(info + 14, f.InfoBits);
    bytes.insert(bytes.end(), info, info + 40);
    const unsigned entries = f.InfoBits == 1 ? 2 : f.InfoBits == 4 ? 16 : f.InfoBits == 8 ? 256 : 0;
    for (unsigned k = 0; k < entries; ++k) {
        const std::uint8_t quad[4] = {std::uint8_t(3 * k), std::uint8_t(2 * k), std::uint8_t(k), 0};
        bytes.insert(bytes.end(), quad, quad + 4);
    }
    const std::size_t stride = 4 * ((f.Side * f.InfoBits + 31) / 32);
    bytes.insert(bytes.end(), stride * f.Side, xorByte);
    bytes.insert(bytes.end(), 4 * ((f.Side + 31) / 32) * f.Side, maskByte);
    return bytes;
}

class IcoTest : public HeadlessTest {
protected:
    int Load(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        path_ = WriteTempFile(name, bytes);
        return LoadPicture(path_);
    }
    std::string Message(const char* format) const
    {
        std::string text = format;
        text.replace(text.find("%s"), 2, path_);
        return text;
    }
    std::string path_;
};

TEST_F(IcoTest, DepthAndPaletteComeFromTheFirstEntry)
{
    // 16 colours and bit count 0: 4 bits, a 16-entry palette; each byte 0x35 is indices 3, 5.
    ASSERT_GE(Load("four.ico", MakeIcon({}, 0x35, 0)), 0);
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 4);
    EXPECT_EQ(CurrentImage.ColourMapSize, 16);
    EXPECT_EQ(CurrentImage.FileTypeText, "ICON containing 1 icon");
    std::vector<std::uint8_t> rgb = CurrentImageRgb();
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<std::uint8_t>{3, 6, 9, 5, 10, 15}));

    // Colour count 0 and bit count 24: 24 bits, no palette; stored blue, green, red.
    IconFields deep;
    deep.Colours = 0;
    deep.BitsOrHotY = 24;
    deep.InfoBits = 24;
    ASSERT_GE(Load("deep.ico", MakeIcon(deep, 0x40, 0)), 0);
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 24);
    EXPECT_EQ(CurrentImage.ColourMapSize, 0);

    // Three entries: "icons".
    IconFields three;
    three.Count = 3;
    ASSERT_GE(Load("three.ico", MakeIcon(three, 0, 0)), 0);
    EXPECT_EQ(CurrentImage.FileTypeText, "ICON containing 3 icons");
}

// An icon whose image is a PNG stream of a 2 x 2 picture (a directory of one entry, the
// stream after it) with `extra` inserted before its image data chunk (`beforeImage`) or
// after it.
std::vector<std::uint8_t> MakePngIcon(const std::vector<std::uint8_t>& extra, bool beforeImage)
{
    std::vector<std::uint8_t> bytes(22, 0);
    PutLe16(&bytes[2], 1);
    PutLe16(&bytes[4], 1);
    bytes[6] = bytes[7] = 2;
    PutLe32(&bytes[18], 22);
    // Grey rows (0x10, 0x20) and (0x30, 0x40).
    const std::uint8_t stream[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57, 0xDD, 0x52, 0xF8, 0x00, 0x00, 0x00,
        0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x10, 0x50, 0x60, 0x30, 0x70, 0x00, 0x00, 0x01, 0x76, 0x00,
        0xA1, 0xF1, 0x58, 0xC4, 0x82, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    bytes.insert(bytes.end(), std::begin(stream), std::end(stream));
    const std::size_t imageData = 22 + 33, end = imageData + 26;
    bytes.insert(bytes.begin() + static_cast<long>(beforeImage ? imageData : end), extra.begin(), extra.end());
    return bytes;
}

TEST_F(IcoTest, PngImageDecodesAndOneWhoseChunkPassesTheEndCostsNoMemory)
{
    ASSERT_GE(Load("png.ico", MakePngIcon({}, true)), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x30, 0x30, 0x30,
                                                             0x40, 0x40, 0x40}));

    // A text chunk that claims 768 MB of the bytes left: the library would set aside and
    // clear the whole claimed length before it found the end. Before the image data it
    // makes the stream invalid; after it, it is never read and the picture loads.
    const std::vector<std::uint8_t> claim = {0x30, 0, 0, 0, 't', 'E', 'X', 't', 'a', 'b', 'c', 'd'};
    for (const bool beforeImage : {true, false}) {
        SCOPED_TRACE(beforeImage ? "before the image data" : "after the image data");
        Desk().Messages.clear();
        const std::vector<std::uint8_t> bytes = MakePngIcon(claim, beforeImage);
        int result = 0;
        const auto growth = PeakMemoryGrowth([&] { result = Load("claims.ico", bytes); });
        if (!growth)
            GTEST_SKIP() << "the peak resident memory cannot be reset here";
        EXPECT_LT(*growth, std::uint64_t{64} << 20);
        if (beforeImage) {
            EXPECT_LT(result, 0);
            ASSERT_EQ(Desk().Messages.size(), 1u);
            EXPECT_EQ(Desk().Messages[0].Text, Message("Screen file: %s is not a valid ICON file"));
        } else {
            EXPECT_GE(result, 0);
            EXPECT_TRUE(Desk().Messages.empty());
        }
    }
}

TEST_F(IcoTest, ImageIsReadWhereTheEntryPointsWhenThatIsInsideTheFile)
{
    // Eight junk bytes between the directory and the image; the entry's offset passes them.
    std::vector<std::uint8_t> bytes = MakeIcon({}, 0x35, 0);
    bytes.insert(bytes.begin() + 22, 8, 0xEE);
    PutLe32(&bytes[18], 30);
    ASSERT_GE(Load("gap.ico", bytes), 0);
    std::vector<std::uint8_t> rgb = CurrentImageRgb();
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<std::uint8_t>{3, 6, 9, 5, 10, 15}));
    // An offset past the file's end: the image directly after the directory.
    bytes = MakeIcon({}, 0x35, 0);
    PutLe32(&bytes[18], 0x7FFFFFFF);
    ASSERT_GE(Load("far.ico", bytes), 0);
    rgb = CurrentImageRgb();
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<std::uint8_t>{3, 6, 9, 5, 10, 15}));
}

TEST_F(IcoTest, OneBitCursorShowsItsTransparentAreaWhiteAndItsHotSpotRed)
{
    IconFields cursor;
    cursor.Type = 2;
    cursor.Colours = 2;
    cursor.InfoBits = 1;
    cursor.PlanesOrHotX = 2; // hot spot (2, 5)
    cursor.BitsOrHotY = 5;
    // XOR 0, AND 1 everywhere: wholly transparent, shown white.
    const std::vector<std::uint8_t> bytes = MakeIcon(cursor, 0x00, 0xFF);
    ASSERT_GE(Load("arrow.cur", bytes), 0);
    EXPECT_EQ(CurrentImage.FileTypeText, "Cursor with a hot spot at 2, 5");
    EXPECT_EQ(CurrentImageRgb(), std::vector<std::uint8_t>(8 * 8 * 3, 255));

    Settings.CursorHotSpot = true;
    ASSERT_GE(Load("arrow.cur", bytes), 0);
    const std::vector<std::uint8_t> rgb = CurrentImageRgb();
    for (std::size_t k = 0; k < 64; ++k) {
        const bool hot = k == 5 * 8 + 2;
        EXPECT_EQ(rgb[3 * k], 255) << k;
        EXPECT_EQ(rgb[3 * k + 1], hot ? 0 : 255) << k;
        EXPECT_EQ(rgb[3 * k + 2], hot ? 0 : 255) << k;
    }

    // A hot spot outside the picture marks nothing.
    cursor.PlanesOrHotX = 200;
    ASSERT_GE(Load("outside.cur", MakeIcon(cursor, 0x00, 0xFF)), 0);
    EXPECT_EQ(CurrentImageRgb(), std::vector<std::uint8_t>(8 * 8 * 3, 255));
}

TEST_F(IcoTest, IconNamedFileThatIsABitmapIsReadAsOne)
{
    std::vector<std::uint8_t> bmp(54 + 4 * 2, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(&bmp[2], static_cast<std::uint32_t>(bmp.size()));
    PutLe32(&bmp[10], 54);
    PutLe32(&bmp[14], 40);
    PutLe32(&bmp[18], 1);
    PutLe32(&bmp[22], 2);
    PutLe16(&bmp[26], 1);
    PutLe16(&bmp[28], 24);
    bmp[54] = 10; // bottom row: blue 10
    bmp[58 + 2] = 20; // top row: red 20
    ASSERT_GE(Load("really.ico", bmp), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{20, 0, 0, 0, 0, 10}));
}

TEST_F(IcoTest, DamagedDirectoriesAreRefusedWithTheirMessages)
{
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        const char* Message;
    };
    std::vector<std::uint8_t> manyBytes = MakeIcon({}, 0, 0);
    PutLe16(&manyBytes[4], 500);
    std::vector<std::uint8_t> badType = MakeIcon({}, 0, 0);
    PutLe16(&badType[0], 7);
    PutLe16(&badType[2], 3);
    std::vector<std::uint8_t> shortPalette = MakeIcon({}, 0, 0);
    shortPalette.resize(22 + 40 + 20);
    IconFields eight;
    eight.Colours = 8;
    const std::vector<Case> cases = {
        {"short.ico", std::vector<std::uint8_t>(21, 0), "File: %s is too short for ICON header"},
        {"short.cur", std::vector<std::uint8_t>(21, 0), "File: %s is too short for Cursor header"},
        {"type.ico", badType, "Screen file: %s is not a valid ICON file"},
        {"nohead.ico", [] { auto b = MakeIcon({}, 0, 0); b.resize(30); return b; }(),
         "File: %s is too short for ICON BITMAPINFOHEADER header"},
        {"palette.ico", shortPalette, "File: %s is too short for ICON palette"},
        {"threebit.ico", MakeIcon(eight, 0, 0), "Screen file: %s is not a valid ICON file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Desk().Messages.clear();
        EXPECT_LT(Load(c.Name, c.Bytes), 0);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, Message(c.Message));
        EXPECT_EQ(Desk().Messages[0].Caption, "");
    }
    Desk().Messages.clear();
    EXPECT_LT(Load("many.ico", manyBytes), 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    // Entry i needs 28 + 16 i bytes: the file of 22 + 40 + 64 + 32 + 32 bytes holds i up to 10.
    EXPECT_EQ(Desk().Messages[0].Text, "File: " + path_ + " is too short for ICON header[11]");
}

} // namespace

namespace {

// A 24-bit bitmap of width x height whose pixels differ from column to column and row to row.
std::vector<std::uint8_t> MakeBmp(std::uint32_t width, std::uint32_t height)
{
    const std::size_t stride = (3 * width + 3) / 4 * 4;
    std::vector<std::uint8_t> bmp(54 + stride * height, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(&bmp[2], static_cast<std::uint32_t>(bmp.size()));
    PutLe32(&bmp[10], 54);
    PutLe32(&bmp[14], 40);
    PutLe32(&bmp[18], width);
    PutLe32(&bmp[22], height);
    PutLe16(&bmp[26], 1);
    PutLe16(&bmp[28], 24);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &bmp[54 + y * stride + 3 * x];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>((x + y) & 0x80 ? 200 : 30);
        }
    return bmp;
}

class IconWriterTest : public IcoTest {};

TEST_F(IconWriterTest, SavedIconHasTheLayoutAndReadsBackTheSame)
{
    struct Case {
        int Size, Colours;
        std::uint32_t Width, Height;
    };
    for (const Case c : {Case{32, 16, 200, 100}, Case{16, 256, 40, 70}, Case{48, 16, 7, 9}}) {
        SCOPED_TRACE(std::to_string(c.Size) + " " + std::to_string(c.Colours));
        ASSERT_GE(Load("source.bmp", MakeBmp(c.Width, c.Height)), 0);
        IconChoice.Size = c.Size;
        IconChoice.Colours = c.Colours;
        const std::string out = TempPath("saved.ico");
        SaveKind = 8;
        Desk().Messages.clear();
        ASSERT_EQ(WriteCurrentImage(MainWindow, out), 0);
        EXPECT_TRUE(Desk().Messages.empty());
        // The picture on screen is the square one.
        EXPECT_EQ(CurrentImage.Width, c.Size);
        EXPECT_EQ(CurrentImage.Height, c.Size);

        const std::vector<std::uint8_t> bytes = ReadFileBytes(out);
        const int depth = c.Colours == 16 ? 4 : 8;
        const std::size_t xorSize = 4 * ((c.Size * depth + 31) / 32) * c.Size;
        const std::size_t andSize = 4 * ((c.Size + 31) / 32) * c.Size;
        ASSERT_EQ(bytes.size(), 22 + 40 + 4 * c.Colours + xorSize + andSize);
        EXPECT_EQ(Le16(&bytes[0]), 0u);
        EXPECT_EQ(Le16(&bytes[2]), 1u);
        EXPECT_EQ(Le16(&bytes[4]), 1u);
        EXPECT_EQ(bytes[6], c.Size);
        EXPECT_EQ(bytes[7], c.Size);
        EXPECT_EQ(bytes[8], c.Colours == 16 ? 16 : 0);
        EXPECT_EQ(Le16(&bytes[10]), c.Colours == 16 ? 0u : 1u);
        EXPECT_EQ(Le16(&bytes[12]), 0u);
        EXPECT_EQ(Le32(&bytes[14]), 40 + 4 * c.Colours + xorSize + andSize);
        EXPECT_EQ(Le32(&bytes[18]), 22u);
        EXPECT_EQ(Le32(&bytes[22]), 40u);
        EXPECT_EQ(Le32(&bytes[26]), static_cast<std::uint32_t>(c.Size));
        EXPECT_EQ(Le32(&bytes[30]), static_cast<std::uint32_t>(2 * c.Size));
        EXPECT_EQ(Le16(&bytes[36]), static_cast<std::uint32_t>(depth));
        EXPECT_EQ(Le32(&bytes[42]), xorSize + andSize);
        // Every pixel opaque.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - andSize, bytes.end()), std::vector<std::uint8_t>(andSize, 0));

        ASSERT_GE(LoadPicture(out), 0);
        const std::vector<std::uint8_t> ours = CurrentImageRgb();
        ASSERT_EQ(ours.size(), 3u * c.Size * c.Size);
        if (!corpus_pixels::HaveImageMagick())
            continue;
        ReferenceImage reference;
        ASSERT_TRUE(corpus_pixels::ConvertToPpm(out, TempPath("saved.ppm"), reference));
        EXPECT_TRUE(corpus_pixels::SamePixels(reference, 0));
    }
}

TEST_F(IconWriterTest, ScaleToSquareTakesNearestStoredRowsAndColumns)
{
    ASSERT_GE(Load("source.bmp", MakeBmp(200, 100)), 0);
    const std::vector<std::uint8_t> before = CurrentImageRgb();
    ASSERT_EQ(ScaleToSquare(MainWindow, 32), 0);
    const std::vector<std::uint8_t> after = CurrentImageRgb();
    ASSERT_EQ(after.size(), 32u * 32u * 3u);
    // Stored row j (bottom first) takes old stored row j x 100 / 32; column i takes i x 200 / 32.
    for (std::uint32_t j = 0; j < 32; ++j)
        for (std::uint32_t i = 0; i < 32; ++i) {
            const std::uint32_t oldRow = 99 - j * 100 / 32, newRow = 31 - j;
            const std::uint32_t oldColumn = i * 200 / 32;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(after[(newRow * 32 + i) * 3 + k], before[(oldRow * 200 + oldColumn) * 3 + k]) << i << "," << j;
        }
    EXPECT_NE(CurrentImage.Title.find(" 32x32x24)"), std::string::npos) << CurrentImage.Title;
}

TEST_F(IconWriterTest, UnwritableTargetIsReportedAndNothingIsLeft)
{
    ASSERT_GE(Load("source.bmp", MakeBmp(20, 20)), 0);
    const std::string out = TempPath("missing/saved.ico");
    SaveKind = 8;
    Desk().Messages.clear();
    EXPECT_LT(WriteCurrentImage(MainWindow, out), 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Can't open ICO file : " + out + " for write");
    EXPECT_EQ(Desk().Messages[0].Caption, "ICO Viewer");
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
