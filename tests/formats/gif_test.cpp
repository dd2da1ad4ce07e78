// The GIF reader: header checks and their messages, colour tables, extensions, LZW data
// and interlace in still mode, the bounding-box walk, and every GIF of the shared corpus
// against a reference decoder.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/text.h"
#include "formats/gif.h"
#include "formats/gif_animation.h"
#include "tests/formats/gif_fixtures.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/reference_image.h"

using namespace gif_fixture;

namespace {

// A message text with the path in place of its "%s".
std::string WithPath(std::string text, const std::string& path)
{
    text.replace(text.find("%s"), 2, path);
    return text;
}

const std::vector<Rgb> Four = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

class GifReaderTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ResetGifAnimation();
    }
    void TearDown() override
    {
        ResetGifAnimation();
        HeadlessTest::TearDown();
    }

    int Load(const Bytes& bytes, const std::string& name = "pic.gif")
    {
        path_ = WriteTempFile(name, bytes);
        return LoadPicture(path_);
    }

    // The colour of the pixel at (x, y), top-down, of the 24-bit picture.
    Rgb Pixel(unsigned x, unsigned y) const
    {
        const std::uint8_t* p = DibRow(CurrentImage.Height - 1 - y) + 3 * x;
        return {p[2], p[1], p[0]};
    }

    std::string path_;
};

TEST_F(GifReaderTest, HeaderFailuresGiveTheirMessagesAndKeepThePicture)
{
    struct Case {
        Bytes File;
        std::string Message; // %s is the path
        std::string Caption;
    };
    Bytes shortTable = Builder(1, 1, {}).Data;
    shortTable[10] = 0x81; // a 4-entry global table, but only 2 bytes of it follow
    shortTable.insert(shortTable.end(), {1, 2});
    Bytes wrongVersion = Builder(1, 1, Four, 0, "GIF88a").Image(0, 0, 1, 1, {0}).End();
    const std::vector<Case> cases = {
        {Bytes(12, 'G'), "File: %s is too short for GIF header", ""},
        {wrongVersion, "GIF88a: Is this a genuine *.GIF file: %s", "QOB"},
        {shortTable, "File: %s is too short for GIF colour map", ""},
    };
    for (const Case& c : cases) {
        CurrentImage.Width = 7;
        CurrentImage.Height = 9;
        Desk().Messages.clear();
        EXPECT_LT(Load(c.File), 0);
        ASSERT_EQ(Desk().Messages.size(), 1u) << c.Message;
        std::string expected = c.Message;
        expected.replace(expected.find("%s"), 2, path_);
        EXPECT_EQ(Desk().Messages[0].Text, expected);
        EXPECT_EQ(Desk().Messages[0].Caption, c.Caption);
        EXPECT_EQ(CurrentImage.Width, 7);
        EXPECT_EQ(CurrentImage.Height, 9);
    }
}

TEST_F(GifReaderTest, GlobalTableSizeRecordsDepth)
{
    const std::map<unsigned, unsigned> depths = {{2, 1}, {4, 4}, {8, 4}, {16, 4}, {32, 8}, {256, 8}};
    for (const auto& [colours, depth] : depths) {
        const Bytes file = Builder(2, 1, std::vector<Rgb>(colours, Rgb{1, 2, 3})).Image(0, 0, 2, 1, {0, 1}).End();
        SetFileBuffer(file);
        LoadContext load;
        ASSERT_EQ(ReadGifHeader(nullptr, "x.gif", "QOB", load), 0);
        EXPECT_EQ(CurrentImage.BitsPerPixel, depth) << colours;
        EXPECT_EQ(CurrentImage.ColourMapSize, colours);
    }
}

TEST_F(GifReaderTest, StillPictureShowsFirstImageAtTopLeftOverBackground)
{
    // Screen 4 x 3, background index 3 (white); the image is 2 x 2 at (1, 1) but a still
    // picture puts it at the top left. Rows below it are index 0 for its width.
    const Bytes file = Builder(4, 3, Four, 3).Image(1, 1, 2, 2, {0, 1, 2, 1}).Image(0, 0, 1, 1, {2}).End();
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(CurrentImage.Width, 4);
    EXPECT_EQ(CurrentImage.Height, 3);
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    const std::vector<std::vector<Rgb>> expected = {
        {Four[0], Four[1], Four[3], Four[3]},
        {Four[2], Four[1], Four[3], Four[3]},
        {Four[0], Four[0], Four[3], Four[3]},
    };
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(CurrentImage.FileTypeText, "GIF89a");
    EXPECT_EQ(CurrentImage.Title, "QOB (pic.gif 4x3x8 RGB)");
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(GifReaderTest, LocalTableReplacesGlobalPaletteInStillMode)
{
    const std::vector<Rgb> local = {{10, 20, 30}, {40, 50, 60}};
    const Bytes file = Builder(2, 1, Four).Image(0, 0, 2, 1, {1, 0}, false, local).End();
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(Pixel(0, 0), local[1]);
    EXPECT_EQ(Pixel(1, 0), local[0]);
}

TEST_F(GifReaderTest, CodeSizeOutsideTwoToNineIsRefused)
{
    for (int size : {1, 10}) {
        Bytes file = Builder(1, 1, Four).Data;
        file.insert(file.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, static_cast<std::uint8_t>(size), 1, 0, 0, ';'});
        Desk().Messages.clear();
        EXPECT_LT(Load(file), 0);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, FormatText("Bad code size: %d in GIF file: %s", size, path_.c_str()));
        EXPECT_EQ(Desk().Messages[0].Caption, "QOB");
    }
    // Size 9 is decoded: clear 512, pixel 3, end 513 in 10-bit codes.
    Bytes file = Builder(1, 1, Four).Data;
    file.insert(file.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 9, 4, 0x00, 0x0E, 0x10, 0x20, 0, ';'});
    Desk().Messages.clear();
    EXPECT_EQ(Load(file), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(Pixel(0, 0), Four[3]);
}

TEST_F(GifReaderTest, DataEndingEarlyGivesIndexZeroSilently)
{
    // 3 x 2 image whose data stops after two pixels, with no terminator and no trailer.
    Bytes file = Builder(3, 2, Four).Data;
    file.insert(file.end(), {',', 0, 0, 0, 0, 3, 0, 2, 0, 0});
    Bytes lzw = LiteralLzw({3, 2}, 8, false);
    lzw.pop_back(); // no terminator
    file.insert(file.end(), lzw.begin(), lzw.end());
    ASSERT_EQ(Load(file), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(Pixel(0, 0), Four[3]);
    EXPECT_EQ(Pixel(1, 0), Four[2]);
    for (unsigned k = 2; k < 6; ++k)
        EXPECT_EQ(Pixel(k % 3, k / 3), Four[0]) << k;
}

TEST_F(GifReaderTest, StringCodesDecodeToTheirPixels)
{
    // Codes of many pixels, long runs (each code one pixel longer than the last, sent
    // before it is defined), strings that run over several rows of a narrow image, a
    // table that widens to 12 bits and is cleared, and one that stays full for a while.
    struct Case {
        int CodeSize;
        unsigned Width;
        int Colours;
        unsigned LongestRun;
        int CodesWhileFull;
        std::size_t SubBlock;
    };
    const Case cases[] = {
        {2, 7, 4, 3, 1, 255},     {8, 300, 256, 2, 1, 255}, {5, 13, 32, 400, 1, 254},
        {8, 61, 200, 12, 700, 17}, {4, 1, 16, 40, 3, 255},   {9, 40, 256, 5, 1, 255},
    };
    std::vector<Rgb> table;
    for (int k = 0; k < 256; ++k)
        table.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                         static_cast<std::uint8_t>(k * 7)});
    std::uint32_t seed = 7;
    auto random = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels;
        while (pixels.size() < 60000) {
            const auto colour = static_cast<std::uint8_t>(random(static_cast<std::uint32_t>(c.Colours)));
            pixels.insert(pixels.end(), 1 + random(c.LongestRun), colour);
        }
        const unsigned height = static_cast<unsigned>(pixels.size() / c.Width);
        pixels.resize(std::size_t{c.Width} * height);
        Bytes file = Builder(c.Width, height, table).Data;
        file.push_back(',');
        for (unsigned value : {0u, 0u, c.Width, height})
            Le16(file, value);
        file.push_back(0);
        const Bytes lzw = StringLzw(pixels, c.CodeSize, c.CodesWhileFull, c.SubBlock);
        file.insert(file.end(), lzw.begin(), lzw.end());
        file.push_back(';');
        SCOPED_TRACE(c.CodeSize * 1000 + c.Width);
        ASSERT_EQ(Load(file), 0);
        EXPECT_TRUE(Desk().Messages.empty());
        const std::vector<std::uint8_t> rgb = CurrentImageRgb();
        ASSERT_EQ(rgb.size(), pixels.size() * 3);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < pixels.size(); ++k)
            wrong += !std::equal(table[pixels[k]].begin(), table[pixels[k]].end(), rgb.begin() + static_cast<long>(3 * k));
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(GifReaderTest, DamagedDataDecodesAlikeInAnyRowWidth)
{
    // Random data: codes past the table's next one, clear and end codes anywhere (with
    // data after an end code), tables that fill, sub-blocks of any size, data that stops
    // early. The pixels come out in the same order whether the image is one row, one
    // column or square, so strings that run over row ends decode as those that do not.
    std::vector<Rgb> table;
    for (int k = 0; k < 256; ++k)
        table.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * 3), static_cast<std::uint8_t>(k * 5)});
    std::uint32_t seed = 11;
    auto random = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 24; ++round) {
        const int codeSize = 2 + round % 7;
        Bytes lzw{static_cast<std::uint8_t>(codeSize)};
        const std::uint32_t blocks = 1 + random(12);
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const std::uint32_t size = 1 + random(255);
            lzw.push_back(static_cast<std::uint8_t>(size));
            for (std::uint32_t n = 0; n < size; ++n)
                lzw.push_back(static_cast<std::uint8_t>(random(256)));
        }
        if (round % 3 != 0)
            lzw.push_back(0);
        std::vector<std::vector<std::uint8_t>> decoded;
        for (const auto& [width, height] : {std::pair<unsigned, unsigned>{4096, 1}, {64, 64}, {1, 4096}}) {
            Bytes file = Builder(width, height, table).Data;
            file.push_back(',');
            for (unsigned value : {0u, 0u, width, height})
                Le16(file, value);
            file.push_back(0);
            file.insert(file.end(), lzw.begin(), lzw.end());
            file.push_back(';');
            ASSERT_EQ(Load(file), 0) << round;
            decoded.push_back(CurrentImageRgb());
        }
        EXPECT_EQ(decoded[0], decoded[1]) << "round " << round;
        EXPECT_EQ(decoded[0], decoded[2]) << "round " << round;
    }
}

TEST_F(GifReaderTest, InterlacedRowsFollowTheFourPasses)
{
    // A 1 x 10 interlaced image whose k-th decoded row has colour k: the rows are filled in
    // the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    std::vector<Rgb> table;
    for (std::uint8_t k = 0; k < 16; ++k)
        table.push_back({k, static_cast<std::uint8_t>(100 + k), 0});
    std::vector<std::uint8_t> pixels;
    for (std::uint8_t k = 0; k < 10; ++k)
        pixels.push_back(k);
    const Bytes file = Builder(1, 10, table).Image(0, 0, 1, 10, pixels, true).End();
    ASSERT_EQ(Load(file), 0);
    const unsigned order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (unsigned k = 0; k < 10; ++k)
        EXPECT_EQ(Pixel(0, order[k]), table[k]) << k;
    EXPECT_EQ(CurrentImage.FileTypeText, "GIF89a, Interlaced Image");
}

TEST_F(GifReaderTest, LargePicturesArePromotedBehindTheReaderAsAfterIt)
{
    // Pictures large enough to be promoted to 24 bits while their rows are still being
    // decoded give the same pixel memory as the promotion after the reader, whatever order
    // and extent their rows come in. The rows taken from behind the reader show that it ran.
    constexpr unsigned Width = 1200, Height = 1000;
    std::vector<Rgb> table;
    for (unsigned k = 0; k < 256; ++k)
        table.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                         static_cast<std::uint8_t>(k * 7)});
    auto pattern = [](unsigned width, unsigned height) {
        std::vector<std::uint8_t> pixels(std::size_t{width} * height);
        for (std::size_t k = 0; k < pixels.size(); ++k)
            pixels[k] = static_cast<std::uint8_t>((k / width) * 3 + (k % width) / 5);
        return pixels;
    };
    Bytes shortData = Builder(Width, Height, table).Data;
    {
        // The data stops after 40 % of the pixels: the rest decode as index 0.
        std::vector<std::uint8_t> pixels = pattern(Width, Height);
        pixels.resize(pixels.size() * 2 / 5);
        shortData.insert(shortData.end(), {',', 0, 0, 0, 0});
        Le16(shortData, Width);
        Le16(shortData, Height);
        shortData.push_back(0);
        const Bytes lzw = LiteralLzw(pixels, 8, false);
        shortData.insert(shortData.end(), lzw.begin(), lzw.end() - 1);
    }
    const struct {
        const char* name;
        Bytes file;
        std::uint32_t rowsBehind;
    } cases[] = {
        {"rows in order", Builder(Width, Height, table).Image(0, 0, Width, Height, pattern(Width, Height)).End(),
         Height},
        // Interlaced rows come 0, 8, 16 ... first: only rows 0 and 1 are ever stored in order.
        {"interlaced", Builder(Width, Height, table).Image(0, 0, Width, Height, pattern(Width, Height), true).End(),
         2},
        {"data ending early", shortData, Height},
        {"image smaller than the screen",
         Builder(Width, Height, table, 9).Image(0, 0, 900, 700, pattern(900, 700)).End(), Height},
    };
    for (const auto& c : cases) {
        PromotionBehindReaderPixels = std::uint64_t{1} << 20;
        ASSERT_EQ(Load(c.file), 0) << c.name;
        EXPECT_EQ(RowsPromotedBehindReader, c.rowsBehind) << c.name;
        const std::vector<std::uint8_t> behind(CurrentImage.DibBits.get(),
                                               CurrentImage.DibBits.get() + CurrentImage.DibBitsSize);
        EXPECT_EQ(Pixel(6, 0), table[1]) << c.name;
        PromotionBehindReaderPixels = UINT64_MAX;
        ASSERT_EQ(Load(c.file), 0) << c.name;
        EXPECT_EQ(RowsPromotedBehindReader, 0u) << c.name;
        const std::vector<std::uint8_t> after(CurrentImage.DibBits.get(),
                                              CurrentImage.DibBits.get() + CurrentImage.DibBitsSize);
        EXPECT_TRUE(behind == after) << c.name;
    }
    PromotionBehindReaderPixels = std::uint64_t{1} << 20;
}

TEST_F(GifReaderTest, ExtensionsFillTheDescriptionTexts)
{
    const std::string longText(255, 'c');
    const Bytes file = Builder(1, 1, Four)
                           .Comment({"first comment"})
                           .Application("NETSCAPE2.0")
                           .Comment({"ignored", std::string("second\0hidden", 13)})
                           .Comment({longText})
                           .Raw({0x21, 0x01, 12, 0, 0, 0, 0, 1, 0, 1, 0, 8, 8, 0, 0, 2, 'h', 'i', 0})
                           .Raw({0x21, 0x77, 1, 9, 0})
                           .Image(0, 0, 1, 1, {2})
                           .End();
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(CurrentImage.CommentText, std::string(250, 'c'));
    EXPECT_EQ(CurrentImage.ApplicationText, "NETSCAPE2.0");
    EXPECT_EQ(Pixel(0, 0), Four[2]);
    EXPECT_TRUE(Desk().Messages.empty());

    // The last comment wins over earlier ones; text stops at a zero byte.
    const Bytes second = Builder(1, 1, Four).Comment({"a"}).Comment({"x", std::string("tail\0more", 9)}).Image(0, 0, 1, 1, {0}).End();
    ASSERT_EQ(Load(second), 0);
    EXPECT_EQ(CurrentImage.CommentText, "tail");
    // A picture without texts has none, whatever the previous one had.
    ASSERT_EQ(Load(Builder(1, 1, Four).Image(0, 0, 1, 1, {0}).End()), 0);
    EXPECT_EQ(CurrentImage.CommentText, "");
    EXPECT_EQ(CurrentImage.ApplicationText, "");
}

TEST_F(GifReaderTest, BrokenExtensionsGiveTheirMessages)
{
    struct Case {
        Bytes Tail;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {{0x21, 0xF9, 4, 0}, "File: %s is too short for GIF Extension Control Block"},
        {{0x21, 0xFE, 5, 'a'}, "File: %s is too short for GIF Comment Block"},
        {{0x21, 0xFF, 11, 'N', 'E'}, "File: %s is too short for GIF Extension Block"},
        {{0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1}, "File: %s is too short for GIF Application Block"},
        {{0x21, 0x01, 12, 0, 0}, "File: %s is too short for GIF Extension Block"},
        {{0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, "File: %s is too short for GIF Plain Text Block"},
        {{0x21, 0x42, 7, 1}, "File: %s is too short for GIF Extension Block"},
    };
    for (bool animate : {false, true}) {
        Settings.GIFAnimation = animate;
        for (const Case& c : cases) {
            // Before any image the load fails ...
            Desk().Messages.clear();
            EXPECT_LT(Load(Builder(1, 1, Four).Raw(c.Tail).Data), 0) << c.Message;
            ASSERT_EQ(Desk().Messages.size(), 1u) << c.Message;
            EXPECT_EQ(Desk().Messages[0].Text, WithPath(c.Message, path_));
            EXPECT_EQ(Desk().Messages[0].Caption, "");
        }
    }
    // ... after a stored frame the frames read so far are shown.
    Settings.GIFAnimation = true;
    Desk().Messages.clear();
    const Bytes file = Builder(1, 1, Four).Image(0, 0, 1, 1, {1}).Raw({0x21, 0xFE, 9, 'x'}).Data;
    EXPECT_EQ(Load(file), 0);
    EXPECT_EQ(Pixel(0, 0), Four[1]);
    ResetGifAnimation();
}

TEST_F(GifReaderTest, ImagePastTheScreenMakesTheBoundingBox)
{
    // Screen 2 x 2; the second image reaches (4, 3). With animation on the screen becomes
    // 4 x 3 and both frames are decoded again from the first block.
    Settings.GIFAnimation = true;
    const Bytes file = Builder(2, 2, Four, 3)
                           .Control(10)
                           .Image(0, 0, 2, 2, {0, 0, 0, 0})
                           .Control(10)
                           .Image(2, 1, 2, 2, {1, 1, 1, 1})
                           .End();
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(GifAnimation.FrameCount, 2);
    EXPECT_EQ(CurrentImage.Width, 4);
    EXPECT_EQ(CurrentImage.Height, 3);
    EXPECT_EQ(CurrentImage.FileTypeText, "GIF89a, Animated GIF with 2 frames");
    const GifFrame& second = GifAnimation.Frames[1];
    auto at = [&second](unsigned x, unsigned y) {
        const std::uint8_t* p = second.Bits.get() + (second.PictureHeight - 1 - y) * GifFrameStride(second) + 3 * x;
        return Rgb{p[2], p[1], p[0]};
    };
    EXPECT_EQ(at(0, 0), Four[0]);
    EXPECT_EQ(at(3, 2), Four[1]);
    EXPECT_EQ(at(3, 0), Four[3]); // background
    ResetGifAnimation();

    // Still mode: the first image is larger than the screen; the screen grows to hold it.
    Settings.GIFAnimation = false;
    ASSERT_EQ(Load(Builder(1, 1, Four).Image(0, 0, 2, 1, {2, 1}).End()), 0);
    EXPECT_EQ(CurrentImage.Width, 2);
    EXPECT_EQ(Pixel(1, 0), Four[1]);
}

TEST_F(GifReaderTest, ImpossibleSizesAreRefused)
{
    for (bool animate : {false, true}) {
        Settings.GIFAnimation = animate;
        // An image whose right edge passes 65535.
        Desk().Messages.clear();
        EXPECT_LT(Load(Builder(10, 1, Four).Image(65530, 0, 10, 1, std::vector<std::uint8_t>(10, 1)).End()), 0);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, "GIF89a: Is this a genuine *.GIF file: " + path_);
        // An empty screen with no image to give it a size.
        Desk().Messages.clear();
        EXPECT_LT(Load(Builder(0, 5, Four).End()), 0);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, "GIF89a: Is this a genuine *.GIF file: " + path_);
    }
    ResetGifAnimation();
}

TEST_F(GifReaderTest, DataAfterAnImageIsNotTakenForBlocks)
{
    // Extra data sub-blocks after the image's pixels hold ',' and ';' bytes; the walk must
    // skip them, so the second frame is read with its own colour.
    Settings.GIFAnimation = true;
    Bytes file = Builder(1, 1, Four).Data;
    file.insert(file.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0});
    file.insert(file.end(), {2, 2, 0x44, 0x01, 5, ',', 0, 0, ';', 0, 0}); // pixel 0, then junk
    Builder rest(1, 1, Four);
    rest.Data.clear();
    rest.Control(5).Image(0, 0, 1, 1, {2});
    file.insert(file.end(), rest.Data.begin(), rest.Data.end());
    file.push_back(';');
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(GifAnimation.FrameCount, 2);
    ResetGifAnimation();
}

// ---------------------------------------------------------------------------------------
// The shared corpus.

struct GifHeaderFacts {
    unsigned ScreenWidth = 0, ScreenHeight = 0;
    Rgb Background{255, 255, 255}; // what an animation frame starts from
};

bool PeekGif(const std::vector<std::uint8_t>& bytes, GifHeaderFacts& facts)
{
    if (bytes.size() < 13)
        return false;
    facts.ScreenWidth = bytes[6] | (bytes[7] << 8);
    facts.ScreenHeight = bytes[8] | (bytes[9] << 8);
    const unsigned index = bytes[11];
    if (bytes[10] & 0x80) {
        const unsigned count = 2u << (bytes[10] & 7);
        if (index > count)
            facts.Background = {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index),
                                static_cast<std::uint8_t>(index)};
        else if (index == count)
            facts.Background = {0, 0, 0};
        else if (13 + 3 * index + 2 < bytes.size())
            facts.Background = {bytes[13 + 3 * index], bytes[14 + 3 * index], bytes[15 + 3 * index]};
    }
    return true;
}

std::vector<std::filesystem::path> CorpusGifs()
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path root(QOB_CORPUS_DIR);
    std::error_code error;
    if (std::string(QOB_CORPUS_DIR).empty() || !std::filesystem::is_directory(root, error))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file() && extension == ".gif")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Files the reader refuses, with the start of the message that says why.
const std::map<std::string, std::string> RefusedCorpusFiles = {
    // Signature garbage, or an image edge past 65535 / an empty screen.
    {"gdk-pixbuf/fail/bug778584.gif", "      : Is this a genuine *.GIF file"},
    {"gdk-pixbuf/fail/invalid.1.gif", "GIF89a: Is this a genuine *.GIF file"},
    {"gif-test-suite/zero-height.gif", "GIF89a: Is this a genuine *.GIF file"},
    {"gif-test-suite/zero-size.gif", "GIF89a: Is this a genuine *.GIF file"},
    {"gif-test-suite/zero-width.gif", "GIF89a: Is this a genuine *.GIF file"},
    {"image-gif/crashtest/issue-96-small-codesize-2.gif", "GIF89a: Is this a genuine *.GIF file"},
    {"image-gif/crashtest/issue-96-small-codesize.gif", "GIF87a: Is this a genuine *.GIF file"},
    {"pillow/decompression_bomb.gif", "GIF89a: Is this a genuine *.GIF file"},
    {"pillow/zero_width.gif", "GIF89a: Is this a genuine *.GIF file"},
    // LZW minimum code sizes outside 2..9 (12-bit codes cannot start above 9 + 1 bits).
    {"gdk-pixbuf/fail/overflow-codes-max.gif", "Bad code size: 255"},
    {"gdk-pixbuf/fail/overflow-codes.gif", "Bad code size: 12"},
    {"gif-test-suite/max-codes.gif", "Bad code size: 11"},
    {"gif-test-suite/overflow-codes-max.gif", "Bad code size: 255"},
    {"gif-test-suite/overflow-codes.gif", "Bad code size: 12"},
    {"image-gif/crashtest/issue-117-out-of-range.gif", "Bad code size: 0"},
    {"image-gif/samples/set_hsts.gif", "Bad code size: 1"},
    {"pillow/issue_2811.gif", "Bad code size: 11"},
    // An image with no data: the trailer byte is read as its code size.
    {"gif-test-suite/image-zero-width.gif", "Bad code size: 59"},
    // A local colour table cut off by the end of the file.
    {"gif-test-suite/image-zero-height.gif", "File: %s is too short for GIF colour map"},
    {"gif-test-suite/image-zero-size.gif", "File: %s is too short for GIF colour map"},
};

// Pictures larger than this many pixels are checked through their header phase only, so
// the test stays within the machine's memory.
constexpr std::uint64_t FullLoadPixels = std::uint64_t{1} << 26;

TEST_F(GifReaderTest, CorpusFilesMatchTheReferenceDecoderOrAreRefused)
{
    const auto files = CorpusGifs();
    if (files.empty())
        GTEST_SKIP() << "no shared corpus";
    const bool haveReference = std::filesystem::exists("/usr/bin/convert");
    int compared = 0;
    std::ostringstream unreadable;
    for (const auto& file : files) {
        const std::string name = std::filesystem::relative(file, QOB_CORPUS_DIR).string();
        SCOPED_TRACE(name);
        const auto bytes = ReadFileBytes(file.string());
        GifHeaderFacts facts;
        PeekGif(bytes, facts);
        Settings.GIFAnimation = false;
        Desk().Messages.clear();
        const std::string copy = WriteTempFile("corpus.gif", bytes);
        const bool huge = std::uint64_t{facts.ScreenWidth} * facts.ScreenHeight > FullLoadPixels;
        int result;
        if (huge) {
            SetFileBuffer(bytes);
            LoadContext load;
            result = ReadGifHeader(nullptr, copy, "QOB", load);
            FreeFileBuffer();
        } else {
            result = LoadPicture(copy);
        }
        const auto refused = RefusedCorpusFiles.find(name);
        if (refused != RefusedCorpusFiles.end()) {
            EXPECT_LT(result, 0);
            ASSERT_FALSE(Desk().Messages.empty());
            std::string expected = refused->second;
            if (expected.find("%s") != std::string::npos)
                expected = WithPath(expected, copy);
            EXPECT_EQ(Desk().Messages[0].Text.substr(0, expected.size()), expected);
            continue;
        }
        ASSERT_GE(result, 0) << (Desk().Messages.empty() ? "" : Desk().Messages[0].Text);
        if (huge || !haveReference)
            continue;

        // The reference: the first image as ImageMagick decodes it, without its offset
        // (the still picture puts it at the top left too).
        const std::string ppm = TempPath("reference.ppm");
        std::remove(ppm.c_str());
        const std::string command =
            "/usr/bin/convert '" + file.string() + "[0]' -strip -alpha off " + ppm + " 2>/dev/null";
        ReferenceImage reference;
        if (std::system(command.c_str()) != 0 || !ReadReferencePnm(ppm, reference)) {
            unreadable << " " << name;
            continue;
        }
        ASSERT_LE(reference.Width, CurrentImage.Width);
        ASSERT_LE(reference.Height, CurrentImage.Height);
        const auto ours = CurrentImageRgb();
        unsigned mismatches = 0;
        for (unsigned y = 0; y < reference.Height; ++y)
            for (unsigned x = 0; x < reference.Width; ++x) {
                const std::size_t a = (std::size_t{y} * CurrentImage.Width + x) * 3;
                const std::size_t b = (std::size_t{y} * reference.Width + x) * 3;
                mismatches += !std::equal(ours.begin() + static_cast<long>(a), ours.begin() + static_cast<long>(a + 3),
                                          reference.Rgb.begin() + static_cast<long>(b));
            }
        EXPECT_EQ(mismatches, 0u);
        ++compared;
    }
    // Files no reference decoder here reads (the gif-test-suite ones are compared with the
    // suite's own renderings in the animation test).
    std::printf("GIFs compared with the reference decoder: %d; not readable by it:%s\n", compared,
                unreadable.str().c_str());
    if (haveReference) {
        EXPECT_GT(compared, 100);
    }
}

// The suite's renderings: each frame composed over transparency. Ours start from the
// background colour, so a transparent reference pixel must show the background.
struct SuiteTest {
    unsigned Width = 0, Height = 0;
    std::vector<std::string> Frames; // reference file names
    std::vector<int> Delays;
};

bool ReadSuiteConf(const std::filesystem::path& conf, SuiteTest& test)
{
    std::ifstream in(conf);
    if (!in)
        return false;
    std::string line, section;
    std::map<std::string, std::map<std::string, std::string>> values;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::size_t equals = line.find(" = ");
        if (equals != std::string::npos)
            values[section][line.substr(0, equals)] = line.substr(equals + 3);
    }
    test.Width = static_cast<unsigned>(std::stoul(values["config"]["width"]));
    test.Height = static_cast<unsigned>(std::stoul(values["config"]["height"]));
    std::stringstream frames(values["config"]["frames"]);
    std::string frame;
    while (std::getline(frames, frame, ',')) {
        auto& entry = values[frame];
        test.Frames.push_back(entry.count("image") ? entry["image"] : entry["pixels"]);
        test.Delays.push_back(entry.count("delay") ? std::stoi(entry["delay"]) : 0);
    }
    return true;
}

bool ReadSuiteFrame(const std::filesystem::path& file, const SuiteTest& test, const Rgb& background,
                    ReferenceImage& out)
{
    const std::uint32_t colour = (background[0] << 16) | (background[1] << 8) | background[2];
    if (file.extension() == ".png")
        return ReadReferencePng(file.string(), out, colour);
    const auto rgba = ReadFileBytes(file.string());
    if (rgba.size() != std::size_t{test.Width} * test.Height * 4)
        return false;
    out.Width = test.Width;
    out.Height = test.Height;
    out.Rgb.clear();
    for (std::size_t k = 0; k < rgba.size(); k += 4) {
        const bool opaque = rgba[k + 3] != 0;
        for (int c = 0; c < 3; ++c)
            out.Rgb.push_back(opaque ? rgba[k + c] : background[c]);
    }
    return true;
}

// Frames the suite renders differently, and why.
const std::map<std::string, std::string> SuiteDifferences = {
    // Disposal 3 (restore the previous picture) keeps the frame as disposal 1 does.
    {"dispose-restore-previous", "disposal 3 keeps the frame"},
    // No image at all: there is no frame to play ("There is no GIF image loaded!"); the
    // still load shows an empty picture.
    {"no-data", "no frame"},
    // A graphic control block's delay stays current for every image up to the next one,
    // so each image of a group is a frame of its own with that delay.
    {"animation-multi-image", "one frame per image"},
    {"animation-multi-image-explicit-zero-delay", "one frame per image"},
};

TEST_F(GifReaderTest, SuiteAnimationsMatchTheSuiteRenderings)
{
    const std::filesystem::path suite = std::filesystem::path(QOB_CORPUS_DIR) / "gif-test-suite";
    std::ifstream list(suite / "TESTS");
    if (!list)
        GTEST_SKIP() << "no GIF test suite";
    std::string name;
    int framesCompared = 0;
    while (std::getline(list, name)) {
        if (name.empty() || SuiteDifferences.count(name) || RefusedCorpusFiles.count("gif-test-suite/" + name + ".gif"))
            continue;
        SCOPED_TRACE(name);
        SuiteTest test;
        ASSERT_TRUE(ReadSuiteConf(suite / (name + ".conf"), test));
        const auto bytes = ReadFileBytes((suite / (name + ".gif")).string());
        GifHeaderFacts facts;
        PeekGif(bytes, facts);
        if (test.Frames.empty() || std::uint64_t{facts.ScreenWidth} * facts.ScreenHeight > FullLoadPixels)
            continue;
        Settings.GIFAnimation = true;
        ResetGifAnimation();
        ASSERT_GE(LoadPicture(WriteTempFile("suite.gif", bytes)), 0);
        // A one-frame file has become a still picture; several frames are in the store.
        // Images without a delay make one picture with the images after them for the
        // suite: our frame that ends such a group is compared.
        const int count = std::max(GifAnimation.FrameCount, 1);
        std::vector<int> shown;
        for (int k = 0; k < count; ++k)
            if (static_cast<std::size_t>(count) == test.Frames.size() || k == count - 1 ||
                GifAnimation.Frames[static_cast<std::size_t>(k)].Delay != 0)
                shown.push_back(k);
        ASSERT_EQ(shown.size(), test.Frames.size());
        for (std::size_t n = 0; n < shown.size(); ++n) {
            const int k = shown[n];
            ReferenceImage reference;
            ASSERT_TRUE(ReadSuiteFrame(suite / test.Frames[n], test, facts.Background, reference));
            const std::uint8_t* bits;
            std::uint64_t stride;
            unsigned height;
            if (GifAnimation.FrameCount > 1) {
                const GifFrame& frame = GifAnimation.Frames[static_cast<std::size_t>(k)];
                bits = frame.Bits.get();
                stride = GifFrameStride(frame);
                height = frame.PictureHeight;
                EXPECT_EQ(frame.Delay, test.Delays[n]);
            } else {
                bits = CurrentImage.DibBits.get();
                stride = DibStride(CurrentImage.Width, 24);
                height = CurrentImage.Height;
            }
            unsigned mismatches = 0;
            for (unsigned y = 0; y < reference.Height && y < height; ++y)
                for (unsigned x = 0; x < reference.Width; ++x) {
                    const std::uint8_t* ours = bits + (height - 1 - y) * stride + 3 * x;
                    const std::uint8_t* theirs = reference.Rgb.data() + (std::size_t{y} * reference.Width + x) * 3;
                    mismatches += ours[2] != theirs[0] || ours[1] != theirs[1] || ours[0] != theirs[2];
                }
            EXPECT_EQ(mismatches, 0u) << "frame " << k;
            ++framesCompared;
        }
        ResetGifAnimation();
    }
    EXPECT_GT(framesCompared, 50);
}

} // namespace
