// The picture record: Dib header and index table, pixel memory, the depth conversions
// and the routing of warnings.
#include <algorithm>
#include <cstring>

#include "collections/batch.h"
#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "shell/shell_state.h"
#include "tests/support/headless_fixture.h"

namespace {

// Every helper reads the Dib header, index table and pixel memory of the shared CurrentImage
// directly, so each test must first have AllocateDib fill them, here or through MakePicture.
class CurrentImageTest : public HeadlessTest {
protected:
    // Makes a picture of the given size and depth with cleared pixel memory.
    void MakePicture(std::uint16_t width, std::uint16_t height, std::uint16_t depth, std::uint16_t colours = 0)
    {
        CurrentImage.Width = width;
        CurrentImage.Height = height;
        CurrentImage.BitsPerPixel = depth;
        CurrentImage.DisplayColours = colours;
        // AllocateDib returns 0 on success; a failing ASSERT here only leaves this helper, so the
        // calling test goes on unless it checks for failures itself.
        ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
    }
    std::uint32_t HeaderField32(std::size_t offset) const
    {
        std::uint32_t value;
        // The bytes are copied rather than cast, so the header offset need not be aligned; the
        // value comes out in the machine's byte order.
        std::memcpy(&value, CurrentImage.DibHeader.get() + offset, 4);
        return value;
    }
    std::uint16_t PaletteIndex(unsigned k) const
    {
        std::uint16_t value;
        // The index table starts right after the 40-byte header with two bytes per entry, so entry
        // 3 is read from bytes 46 and 47.
        std::memcpy(&value, CurrentImage.DibHeader.get() + 40 + 2 * k, 2);
        return value;
    }
    // Blue, green, red of pixel (x, y) of the 24-bit picture, y counted from the top.
    std::array<std::uint8_t, 3> Pixel(unsigned x, unsigned y) const
    {
        // Dib rows are stored bottom-up, so top row y = 0 of a 7-row picture is Dib row 6; each
        // pixel takes three bytes.
        const std::uint8_t* p = DibRow(CurrentImage.Height - 1 - y) + 3 * x;
        return {p[0], p[1], p[2]};
    }
};

TEST_F(CurrentImageTest, DibHeaderDescribesThePicture)
{
    MakePicture(13, 7, 8);
    EXPECT_EQ(HeaderField32(0), 40u);
    EXPECT_EQ(HeaderField32(4), 13u);
    EXPECT_EQ(HeaderField32(8), 7u);
    EXPECT_EQ(HeaderField32(32), 256u); // biClrUsed for 8 bits
    // Pixel memory carries 100 spare rows and 100 spare columns: 13 x 7 at 8 bits gives 107 * 113
    // = 12091 bytes, and at 24 bits three times that.
    EXPECT_EQ(CurrentImage.DibBitsSize, (7u + 100) * (13 + 100));
    MakePicture(13, 7, 24);
    EXPECT_EQ(HeaderField32(32), 0u);
    EXPECT_EQ(CurrentImage.DibBitsSize, (7u + 100) * (13 + 100) * 3);
    // Pixel memory starts black.
    for (std::uint64_t k = 0; k < CurrentImage.DibBitsSize; ++k)
        ASSERT_EQ(CurrentImage.DibBits[k], 0);
}

TEST_F(CurrentImageTest, PixelMemoryAboveTheLimitIsRefusedWithTheMemoryMessage)
{
    const std::uint64_t limit = PixelMemoryLimit;
    PixelMemoryLimit = 1000000;
    CurrentImage.Width = 1000;
    CurrentImage.Height = 1000;
    CurrentImage.BitsPerPixel = 24;
    // With 100 added to each side, 1000 x 1000 at 24 bits needs 1100 * 1100 * 3 = 3630000 bytes,
    // which is over the 1000000 limit; the message names that byte count as pixels.
    EXPECT_EQ(AllocateDib(nullptr, "QOB"), -1);
    // The limit is restored before any ASSERT can return early, so later tests never see the
    // lowered value.
    PixelMemoryLimit = limit;
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Can't allocate memory for 3630000 pixels");
    EXPECT_FALSE(CurrentImage.DibBits);
}

TEST_F(CurrentImageTest, FreshPagesKeepWhatTheBlockHolds)
{
    // A large picture's memory is asked for in one request: it stays all zero, and a
    // block already written keeps every byte, wherever the range starts and ends.
    MakePicture(1500, 1000, 24);
    // Only the bytes of the picture's own rows are checked, not the spare margin.
    const std::uint64_t bytes = DibStride(1500, 24) * 1000;
    const std::uint8_t* bits = CurrentImage.DibBits.get();
    EXPECT_TRUE(std::all_of(bits, bits + bytes, [](std::uint8_t b) { return b == 0; }));

    PixelBlock block = AllocatePixelBlock(3 << 20);
    ASSERT_TRUE(block);
    for (std::size_t k = 0; k < (3u << 20); ++k)
        block[k] = static_cast<std::uint8_t>(k * 7 + 3);
    // The range starts at an unaligned offset and ends 3999 bytes before the block ends, to test
    // partial first and last stretches.
    PrepareFreshPages(block.get() + 1001, (3u << 20) - 5000);
    PrepareFreshPages(block.get(), 3u << 20);
    PrepareFreshPages(block.get() + 17, 100); // under the size asked for at once: nothing
    for (std::size_t k = 0; k < (3u << 20); ++k)
        ASSERT_EQ(block[k], static_cast<std::uint8_t>(k * 7 + 3)) << k;
}

TEST_F(CurrentImageTest, PaletteIndexTableCountsModuloTheDisplayColours)
{
    struct Case {
        std::uint16_t Colours;
        unsigned Index;
        std::uint16_t Expected;
    };
    // Index 255 with 16 colours gives 255 % 16 = 15, and 1 colour maps every index to 0. With 0
    // display colours the index is kept unchanged.
    for (const Case& c : {Case{16, 0, 0}, Case{16, 15, 15}, Case{16, 16, 0}, Case{16, 255, 15}, Case{0, 200, 200},
                          Case{1, 77, 0}, Case{256, 255, 255}}) {
        MakePicture(2, 2, 8, c.Colours);
        EXPECT_EQ(PaletteIndex(c.Index), c.Expected) << "colours " << c.Colours << " index " << c.Index;
    }
}

TEST_F(CurrentImageTest, DisplayPaletteOfATrueColourPictureIsTheFixedPalette)
{
    MakePicture(2, 2, 24);
    // A value that is not in the fixed palette, so the test can see CreateDisplayPalette overwrite
    // entry 0.
    CurrentImage.Palette[0] = {1, 2, 3};
    CreateDisplayPalette(nullptr, "QOB");
    ASSERT_TRUE(CurrentImage.DisplayPalette);
    EXPECT_EQ(CurrentImage.DisplayPalette->Entries.size(), 256u);
    EXPECT_EQ(CurrentImage.Palette[0], (std::array<std::uint8_t, 3>{32, 32, 64})); // no black in it
    EXPECT_EQ(CurrentImage.Palette[255], (std::array<std::uint8_t, 3>{255, 255, 255}));
    // Index 43 splits as 1 * 32 + 2 * 4 + 3, so its three fields are 1, 2 and 3.
    EXPECT_EQ(CurrentImage.Palette[1 * 32 + 2 * 4 + 3], (std::array<std::uint8_t, 3>{64, 96, 255}));
}

TEST_F(CurrentImageTest, OneBitRowsOfOddWidthPromoteEveryPixelThroughThePalette)
{
    // 13 pixels a row on a 256-colour display: packed rows, bit 7 first.
    MakePicture(13, 2, 1, 256);
    CurrentImage.Palette[0] = {0, 0, 0};
    CurrentImage.Palette[1] = {255, 255, 255};
    std::vector<std::uint8_t> row(RowBufferSize());
    // Bit 7 is pixel 0, so this byte sets pixels 0, 2 and 3.
    row[0] = 0b10110000;
    row[1] = 0b00001000; // pixel 12 is set: the last of the partial byte
    // Row 0 is stored as the top row, which Pixel(x, 0) reads after promotion.
    ASSERT_EQ(StoreImageRow(nullptr, row.data(), 13, 0, "x.bmp", "QOB"), 0);
    ASSERT_EQ(PromoteTo24Bits(nullptr, "QOB"), 0);
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    const bool expected[13] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (unsigned x = 0; x < 13; ++x)
        EXPECT_EQ(Pixel(x, 0)[0], expected[x] ? 255 : 0) << x;
}

TEST_F(CurrentImageTest, FourBitRowsOnATrueColourDisplayArriveOneBytePerPixel)
{
    // With 0 display colours, 4-bit rows are unpacked to one index byte per pixel instead of
    // staying packed.
    MakePicture(3, 1, 4, 0);
    CurrentImage.Palette[0x1] = {10, 20, 30};
    CurrentImage.Palette[0x2] = {40, 50, 60};
    CurrentImage.Palette[0xF] = {70, 80, 90};
    std::vector<std::uint8_t> row(RowBufferSize());
    // High nibble first: 0x12 holds pixels 0 and 1 with indices 1 and 2, and 0xF0 holds pixel 2
    // with index 15.
    row[0] = 0x12;
    row[1] = 0xF0;
    StoreImageRow(nullptr, row.data(), 3, 0, "x.bmp", "QOB");
    EXPECT_TRUE(CurrentImage.OneBytePerPixel);
    EXPECT_EQ(CurrentImage.DibBits[0], 1);
    EXPECT_EQ(CurrentImage.DibBits[2], 15);
    ASSERT_EQ(PromoteTo24Bits(nullptr, "QOB"), 0);
    // Palette entries are red, green, blue, while Dib pixels are blue, green, red, so {10, 20, 30}
    // reads back as {30, 20, 10}.
    EXPECT_EQ(Pixel(0, 0), (std::array<std::uint8_t, 3>{30, 20, 10}));
    EXPECT_EQ(Pixel(1, 0), (std::array<std::uint8_t, 3>{60, 50, 40}));
    EXPECT_EQ(Pixel(2, 0), (std::array<std::uint8_t, 3>{90, 80, 70}));
}

TEST_F(CurrentImageTest, LargePicturesPromoteEveryRowOfTheirRangeWithTheProgressOfOneThread)
{
    // Above a million pixels two threads share the rows: every row of the range is
    // converted once, the others stay black, and the progress is shown as one thread
    // shows it (one title for every tenth the range passes).
    struct Case {
        // The default range is expected to convert every row. The check below clamps End to the
        // picture height.
        MemoryRowRange Rows;
        // Percentages divided by ten. The range {430, 800} starts at 53.75% of the 800 rows, so
        // only 50% through 90% are expected.
        std::vector<int> Tenths;
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{3, 787}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{430, 800}, {5, 6, 7, 8, 9}},
    };
    // 1501 * 800 = 1200800 pixels, which is over a million and so uses two threads.
    constexpr std::uint16_t Width = 1501, Height = 800; // odd width: padded 8-bit rows
    for (const Case& test : cases) {
        MakePicture(Width, Height, 8, 0);
        for (unsigned k = 0; k < 256; ++k)
            CurrentImage.Palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                                       static_cast<std::uint8_t>(k ^ 0x55)};
        for (std::uint32_t row = 0; row < Height; ++row)
            for (std::uint32_t x = 0; x < Width; ++x)
                DibRow(row)[x] = static_cast<std::uint8_t>(x * 7 + row * 13);
        Desk().Titles.clear();
        ASSERT_EQ(PromoteTo24Bits(nullptr, "QOB", test.Rows), 0);
        ASSERT_EQ(CurrentImage.BitsPerPixel, 24);
        const std::uint32_t end = std::min<std::uint32_t>(test.Rows.End, Height);
        std::uint64_t wrong = 0;
        for (std::uint32_t row = 0; row < Height; ++row) {
            const bool inRange = row >= test.Rows.First && row < end;
            for (std::uint32_t x = 0; x < Width; ++x) {
                const std::uint8_t k = static_cast<std::uint8_t>(x * 7 + row * 13);
                const std::uint8_t* p = DibRow(row) + 3 * x;
                // Palette entry k is {k, 255 - k, k ^ 0x55} in red, green, blue order, so the Dib
                // bytes are expected in reverse. Rows outside the range stay black, which comes
                // from the cleared 24-bit memory.
                const std::array<std::uint8_t, 3> expected =
                    inRange ? std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(k ^ 0x55),
                                                          static_cast<std::uint8_t>(255 - k), k}
                            : std::array<std::uint8_t, 3>{0, 0, 0};
                // Mismatches are counted rather than reported one by one, so a failure gives one
                // message instead of over a million.
                wrong += std::array<std::uint8_t, 3>{p[0], p[1], p[2]} != expected;
            }
        }
        EXPECT_EQ(wrong, 0u) << test.Rows.First;
        std::vector<std::string> progress;
        // rfind with position 0 matches only titles that start with the prefix.
        for (const std::string& title : Desk().Titles)
            if (title.rfind("Force 24 bit Display", 0) == 0)
                progress.push_back(title);
        std::vector<std::string> expected;
        for (int tenth : test.Tenths)
            expected.push_back("Force 24 bit Display: " + std::to_string(tenth * 10) + "%");
        EXPECT_EQ(progress, expected) << test.Rows.First;
    }
}

TEST_F(CurrentImageTest, SixteenBitPixelsPromoteAsFiveSixFive)
{
    MakePicture(2, 1, 16);
    // 0xF800 pure red, 0x07E0 pure green.
    const std::uint8_t pixels[4] = {0x00, 0xF8, 0xE0, 0x07};
    // Little-endian bytes: {0x00, 0xF8} is 0xF800 and {0xE0, 0x07} is 0x07E0.
    std::memcpy(CurrentImage.DibBits.get(), pixels, 4);
    ASSERT_EQ(PromoteTo24Bits(nullptr, "QOB"), 0);
    // Five red bits shifted up by three give 0xF8, and six green bits shifted up by two give 0xFC;
    // the low bits stay zero.
    EXPECT_EQ(Pixel(0, 0), (std::array<std::uint8_t, 3>{0, 0, 0xF8}));
    EXPECT_EQ(Pixel(1, 0), (std::array<std::uint8_t, 3>{0, 0xFC, 0}));
}

TEST_F(CurrentImageTest, ThirtyTwoBitPicturesDropTheFourthByte)
{
    MakePicture(2, 2, 32);
    std::uint8_t* bits = CurrentImage.DibBits.get();
    for (int k = 0; k < 16; ++k)
        bits[k] = static_cast<std::uint8_t>(k + 1);
    ASSERT_EQ(Convert32To24Bits(nullptr, "QOB"), 0);
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    // The bottom row is stored first as bytes 1 to 8; its second pixel is bytes 5 to 8, and byte 8
    // is dropped.
    EXPECT_EQ(Pixel(1, 1), (std::array<std::uint8_t, 3>{5, 6, 7})); // bottom row, second pixel
    EXPECT_EQ(Pixel(0, 0), (std::array<std::uint8_t, 3>{9, 10, 11}));
}

TEST_F(CurrentImageTest, ProgressShowsEachTenthOnce)
{
    MakePicture(4, 20, 24);
    CurrentImage.FileName = "a.bmp";
    // Progress is reset so that tenths already shown earlier do not hide this run's titles.
    ResetLoadProgress();
    std::vector<std::uint8_t> row(RowBufferSize());
    for (std::uint32_t y = 0; y < 20; ++y)
        StoreImageRow(nullptr, row.data(), 4, y, "a.bmp", "QOB");
    // Twenty rows pass every tenth, but only 10% through 90% appear: no title is shown for 0% or
    // 100%.
    ASSERT_EQ(Desk().Titles.size(), 9u);
    EXPECT_EQ(Desk().Titles.front(), "Loading file a.bmp: 10%");
    EXPECT_EQ(Desk().Titles.back(), "Loading file a.bmp: 90%");
}

TEST_F(CurrentImageTest, ALogLineIsOneLineWhileABoxKeepsItsLineBreaks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"\nCan't open file: <a.bmp>", "Can't open file: <a.bmp>"},
        {"File: a.gif\nis too short\n", "File: a.gif is too short"},
        {"one\r\n\ntwo", "one two"},
        {"plain", "plain"},
        {"\n\n", ""},
    };
    // Every run of line breaks, \r included, becomes one space. Breaks at either end are dropped,
    // so "\n\n" gives an empty line.
    for (const auto& [text, line] : cases)
        EXPECT_EQ(LogLineText(text), line) << text;

    // While logging, each warning goes to standard output as one line prefixed with the given
    // input name.
    RouteMessagesToLog("in.bmp");
    ShowWarning(nullptr, "\nCan't open file: <a.bmp>", "View");
    EXPECT_EQ(Desk().StandardOutput, "in.bmp: Can't open file: <a.bmp>\n");
    EndLogRoute();
    // Once EndLogRoute has run, warnings go back to message boxes and keep their line breaks as
    // given.
    ShowWarning(nullptr, "\nCan't open file: <a.bmp>", "View");
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "\nCan't open file: <a.bmp>");
}

TEST_F(CurrentImageTest, WarningsAreRoutedByTheRunningMode)
{
    ShowWarning(nullptr, "plain", "QOB");
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Caption, "QOB");
    // An ordinary warning opens a box with the given caption and beeps once.
    EXPECT_EQ(Desk().Beeps.size(), 1u);

    // Optional warnings need the WarningFlag setting, and then beep too.
    EXPECT_FALSE(OptionalWarningsShown());
    ShowOptionalWarning(nullptr, "optional", "QOB");
    // Without WarningFlag the optional warning shows nothing and does not beep.
    EXPECT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Beeps.size(), 1u);
    Settings.WarningFlag = true;
    EXPECT_TRUE(OptionalWarningsShown());
    ShowOptionalWarning(nullptr, "optional", "QOB");
    EXPECT_EQ(Desk().Messages.size(), 2u);

    // A slide show puts warnings into the title, without a beep.
    RouteMessagesToTitle(TitleForSlideShow, true);
    Settings.WarningFlag = false;
    EXPECT_TRUE(OptionalWarningsShown());
    ShowWarning(nullptr, "in the title", "QOB");
    EXPECT_EQ(Desk().Title, "in the title");
    // The second beep came from the optional warning shown before the slide-show route was set.
    EXPECT_EQ(Desk().Beeps.size(), 2u);
    RouteMessagesToTitle(TitleForSlideShow, false);

    // A batch run logs them, optional ones too, whatever the WarningFlag says.
    RouteMessagesToLog("in.bmp");
    Settings.WarningFlag = false;
    EXPECT_TRUE(OptionalWarningsShown());
    ShowWarning(nullptr, "logged", "QOB");
    ShowOptionalWarning(nullptr, "also logged", "QOB");
    EXPECT_EQ(Desk().StandardOutput, "in.bmp: logged\nin.bmp: also logged\n");
    // The message count stays at 2, because a logging route opens no boxes.
    EXPECT_EQ(Desk().Messages.size(), 2u);
}

} // namespace
