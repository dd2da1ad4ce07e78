// Colour adjustments: the values their formulas fix, on one-row pictures, and the split of
// a large picture between the cores.
#include "ops/colour_adjust.h"
#include "tests/shell/shell_fixture.h"

namespace {

class ColourAdjustTest : public ShellTest {
protected:
    // One row of the given colours.
    void MakeRow(const std::vector<std::uint32_t>& colours)
    {
        // Width is the number of colours and height is 1, so the generator ignores y and reads the
        // colour at index x.
        MakePicture(static_cast<int>(colours.size()), 1, [&colours](int x, int) { return colours[static_cast<std::size_t>(x)]; });
    }
    // Multiplying by 0x010101 copies v into each of the three bytes, e.g. Grey(85) = 0x555555; v
    // must stay at or below 255 or it spills into the next byte.
    static std::uint32_t Grey(std::uint32_t v) { return v * 0x010101u; }
};

TEST_F(ColourAdjustTest, PixelOperationsGiveTheirFormulasValues)
{
    struct Case {
        const char* Name;
        std::function<int()> Run;
        std::vector<std::uint32_t> In, Out;
    };
    // Worked values: the offsets case clamps 200+127 to 255 and 10-20 to 0, and gives 100+5 = 105
    // = 0x69. The greyscale outputs equal the truncated mean of the bytes: (255+0+0)/3 = 85 and
    // (255+255+254)/3 = 254. Monochrome 128 sends 128 to black and 129 to white.
    const Case cases[] = {
        {"negative", [] { return MakeNegative(MainWindow); }, {0x0A14FF, 0x000000}, {0xF5EB00, 0xFFFFFF}},
        {"greyscale", [] { return MakeGreyscale(MainWindow); }, {0xFF0000, 0xFFFFFE}, {Grey(85), Grey(254)}},
        {"monochrome 128", [] { return MakeMonochrome(MainWindow, 128); }, {Grey(128), Grey(129)}, {0, 0xFFFFFF}},
        {"monochrome 255", [] { return MakeMonochrome(MainWindow, 255); }, {0xFFFFFF}, {0}},
        {"swap red blue", [] { return SwapChannels(MainWindow, 45); }, {0x0A141E}, {0x1E140A}},
        {"swap red green", [] { return SwapChannels(MainWindow, 46); }, {0x0A141E}, {0x140A1E}},
        {"swap green blue", [] { return SwapChannels(MainWindow, 47); }, {0x0A141E}, {0x0A1E14}},
        {"rotate colours", [] { return SwapChannels(MainWindow, 48); }, {0x0A141E}, {0x1E0A14}},
        {"offsets", [] { return AdjustChannels(MainWindow, 127, -20, 5); }, {0xC80A64}, {0xFF0069}},
        {"brightness 127", [] { return AdjustChannels(MainWindow, 127, 127, 127); }, {Grey(200), Grey(100)},
         {Grey(255), Grey(227)}},
        {"contrast 127", [] { return ApplyContrast(MainWindow, 127); }, {Grey(127), Grey(128), Grey(100)},
         {Grey(127), Grey(131), Grey(0)}},
        {"contrast 0", [] { return ApplyContrast(MainWindow, 0); }, {0x123456, 0xFF00FF}, {0x123456, 0xFF00FF}},
        {"hsv identity", [] { return AdjustHls(MainWindow, 0, 100, 100); }, {Grey(255), Grey(128), 0},
         {Grey(254), Grey(127), 0}},
        {"hsv no saturation", [] { return AdjustHls(MainWindow, 0, 0, 100); }, {0xFF0000}, {Grey(127)}},
        {"hsv black value", [] { return AdjustHls(MainWindow, 10, 100, 0); }, {0x405060}, {0}},
    };
    // Each case rebuilds the row, because every operation rewrites the current picture in place.
    // The ASSERT ends the test on a nonzero return, so pixels are never compared after a failed
    // call.
    for (const Case& c : cases) {
        MakeRow(c.In);
        ASSERT_EQ(c.Run(), 0) << c.Name;
        EXPECT_EQ(AllPixels(), c.Out) << c.Name;
    }
}

TEST_F(ColourAdjustTest, NegativeTwiceAndRotateThriceGiveThePictureBack)
{
    MakePicture(9, 5);
    const auto before = AllPixels();
    MakeNegative(MainWindow);
    // Checks that the negative changed something, so the next comparison cannot pass by doing
    // nothing. No byte equals 255 minus itself, so any picture must change.
    EXPECT_NE(AllPixels(), before);
    MakeNegative(MainWindow);
    EXPECT_EQ(AllPixels(), before);
    // Operation 48 moves each byte one place along, 0x0A141E to 0x1E0A14, so three runs bring
    // every pixel back.
    for (int k = 0; k < 3; ++k)
        SwapChannels(MainWindow, 48);
    EXPECT_EQ(AllPixels(), before);
    // Each of these took its own snapshot.
    EXPECT_EQ(UndoStore.SnapshotCount, 5);
}

TEST_F(ColourAdjustTest, GammaTablesGiveTheirFormulasValues)
{
    struct Case {
        char Function;
        int Power;
        int In, Out;
    };
    const Case cases[] = {
        {'P', 100, 128, 128}, {'P', 100, 33, 32}, {'P', 200, 128, 64}, {'P', 50, 64, 127}, {'P', 0, 0, 255},
        {'P', 0, 17, 255},    {'T', 100, 255, 254}, {'s', 100, 255, 254}, {'S', 100, 0, 0},
        {'u', 100, 255, 254}, {'u', 100, 24, 24},  {'x', 200, 128, 64},
    };
    for (const Case& c : cases) {
        GammaSettingsRecord settings;
        settings.Function = c.Function;
        settings.Power = c.Power;
        // The table is indexed by the input level. The failure message prints the function letter,
        // the power and the input.
        EXPECT_EQ(GammaTable(settings)[static_cast<std::size_t>(c.In)], c.Out) << c.Function << c.Power << " " << c.In;
    }
    // The user curve blends the two nearest points: (u1 x 8 + u2 x 8) / 16 at 24.
    GammaSettingsRecord settings;
    settings.Function = 'u';
    settings.UserCurve[1] = 100;
    settings.UserCurve[2] = 200;
    EXPECT_EQ(GammaTable(settings)[24], 150);
    // At 20 the two weights are 12 and 4: (100 x 12 + 200 x 4) / 16 = 125.
    EXPECT_EQ(GammaTable(settings)[20], 125);
}

TEST_F(ColourAdjustTest, GammaChangesOnlyTheCheckedChannels)
{
    MakeRow({0x808080});
    GammaSettingsRecord settings;
    settings.Power = 200;
    settings.Green = settings.Blue = false;
    ASSERT_EQ(ApplyGamma(MainWindow, settings), 0);
    // Only the high byte changes, 128 to 64, the value the power-200 table cases give at 128. The
    // unchecked green and blue bytes keep 0x80.
    EXPECT_EQ(AllPixels(), (std::vector<std::uint32_t>{0x408080}));
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
}

TEST_F(ColourAdjustTest, ALargePictureSplitBetweenCoresGivesTheSameResult)
{
    MakePicture(800, 500);
    // The bytes are copied before AdjustHls rewrites the picture, at one stride per row times 500
    // rows.
    std::vector<std::uint8_t> copy(CurrentImage.DibBits.get(),
                                   CurrentImage.DibBits.get() + DibStride(800, 24) * 500);
    PixelRows rows{copy.data(), 800, 500, DibStride(800, 24)};
    // A single HlsRows call over rows 0 to 500 of the copy gives the reference result.
    HlsRows(rows, 0, 500, 13, 150, 90);
    ASSERT_EQ(AdjustHls(MainWindow, 13, 150, 90), 0);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), CurrentImage.DibBits.get()));
    // After the run, the window title is back to the picture's own title.
    EXPECT_EQ(Desk().Titles.back(), CurrentImage.Title);
}

} // namespace
