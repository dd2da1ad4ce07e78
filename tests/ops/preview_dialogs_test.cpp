// The preview dialogs driven by control number: a bar move changes the preview and not
// the picture, OK changes the picture after one snapshot, Cancel leaves picture and undo
// store alone; the preview's size and sampling; bars kept within their ranges.
#include "ops/colour_adjust.h"
#include "ops/preview.h"
#include "tests/shell/shell_fixture.h"

namespace {

class PreviewDialogsTest : public ShellTest {
protected:
    static DialogStep Move(int id, int position) { return {DialogStep::SetPosition, id, "", position}; }
    static DialogStep Set(int id, const std::string& text) { return {DialogStep::SetText, id, text, 0}; }
    static DialogStep Check(int id, bool on) { return {DialogStep::SetChecked, id, "", on ? 1 : 0}; }
    static DialogStep Press(int id) { return {DialogStep::Press, id, "", 0}; }

    const RecordedDialog& Shown() { return Desk().DialogsShown.back(); }
    // The first pixel of the preview shown last (blue, green, red).
    std::array<int, 3> PreviewPixel()
    {
        const RecordedBitmap& bitmap = Shown().Bitmaps.at(PreviewControlId);
        return {bitmap.Pixels[0], bitmap.Pixels[1], bitmap.Pixels[2]};
    }
};

TEST_F(PreviewDialogsTest, ThePreviewKeepsThePicturesProportions)
{
    struct Case {
        int Width, Height, PreviewWidth, PreviewHeight;
    };
    for (const Case c : {Case{2000, 100, 220, 11}, Case{100, 100, 177, 177}, Case{30, 600, 8, 177}}) {
        MakePicture(c.Width, c.Height);
        ASSERT_EQ(PreviewCreate(MainWindow, "Preview"), 0);
        EXPECT_EQ(PreviewBuffer.Width, c.PreviewWidth) << c.Width;
        EXPECT_EQ(PreviewBuffer.Height, c.PreviewHeight) << c.Width;
        PreviewRelease();
    }
    // An enlarged picture repeats the nearest pixels: preview pixel (j, i) in stored
    // rows comes from picture pixel (j x 100 / 177, i x 100 / 177).
    MakePicture(100, 100);
    ASSERT_EQ(PreviewCreate(MainWindow, "Preview"), 0);
    PreviewSample();
    const PixelRows rows = PreviewRows();
    for (const auto& [j, i] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 5}, std::pair{176, 176}}) {
        const std::uint8_t* p = rows.Row(static_cast<std::uint32_t>(i)) + 3 * j;
        const std::uint32_t colour = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        EXPECT_EQ(colour, PixelAt(j * 100 / 177, 99 - i * 100 / 177)) << j << "," << i;
    }
}

TEST_F(PreviewDialogsTest, BrightnessBarChangesThePreviewOnlyUntilOk)
{
    MakePicture(40, 30, [](int, int) { return 0x646464u; });
    const auto before = AllPixels();
    Desk().DialogScripts.push_back({Move(1051, -127), Press(1051)});
    Command(1050);
    EXPECT_TRUE(Shown().UnknownControls.empty());
    EXPECT_EQ(Shown().Texts.at(13), "127");
    EXPECT_EQ(PreviewPixel(), (std::array<int, 3>{227, 227, 227}));
    EXPECT_GE(Shown().BitmapsShown, 2);
    // Cancelled: the picture and the undo store as they were, and no preview left.
    EXPECT_EQ(AllPixels(), before);
    EXPECT_EQ(UndoStore.SnapshotCount, 0);
    EXPECT_FALSE(PreviewBuffer.Active);

    Desk().DialogScripts.push_back({Move(1051, -127), Press(1051), Move(1052, -127), Press(1052), Press(IDOK)});
    Command(1050);
    // 100 + 127 = 227, then contrast 127: trunc(4.89 x 100) + 127 clamps to 255.
    EXPECT_EQ(PixelAt(0, 0), 0xFFFFFFu);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
}

TEST_F(PreviewDialogsTest, ColourOffsetsShowNegatedPositions)
{
    MakePicture(20, 20, [](int, int) { return 0x808080u; });
    Desk().DialogScripts.push_back({Move(10, -20), Press(10), Move(12, 30), Press(12), Press(IDOK)});
    Command(41);
    EXPECT_EQ(Shown().Texts.at(13), "20");
    EXPECT_EQ(Shown().Texts.at(15), "-30");
    EXPECT_EQ(PixelAt(3, 3), 0x948062u);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
}

TEST_F(PreviewDialogsTest, MonochromeShowsItsResultAtOnceAndKeepsTheLevelAfterCancel)
{
    MakePicture(20, 20, [](int x, int) { return x < 10 ? 0x505050u : 0xB0B0B0u; });
    const auto before = AllPixels();
    Desk().DialogScripts.push_back({});
    Command(44);
    EXPECT_EQ(Shown().Positions.at(116), 128);
    EXPECT_EQ(Shown().Texts.at(117), "127");
    EXPECT_EQ(PreviewPixel(), (std::array<int, 3>{0, 0, 0}));

    Desk().DialogScripts.push_back({Move(116, 60), Press(116), Press(IDCANCEL)});
    Command(44);
    EXPECT_EQ(AllPixels(), before);
    EXPECT_EQ(UndoStore.SnapshotCount, 0);
    EXPECT_EQ(MonochromeLevel, 60);
    EXPECT_EQ(PreviewPixel(), (std::array<int, 3>{255, 255, 255}));

    Desk().DialogScripts.push_back({Press(IDOK)});
    Command(44);
    EXPECT_EQ(Shown().Positions.at(116), 60);
    EXPECT_EQ(PixelAt(0, 0), 0xFFFFFFu);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
}

TEST_F(PreviewDialogsTest, BarsStayWithinTheirRanges)
{
    MakePicture(10, 10);
    // A bar paged past its end stops there.
    Desk().DialogScripts.push_back({Move(57, -56), Press(57), Move(58, 216), Press(58)});
    Command(49);
    EXPECT_EQ(Shown().Positions.at(57), -50);
    EXPECT_EQ(Shown().Texts.at(480), "-50");
    EXPECT_EQ(Shown().Positions.at(58), 200);
    Desk().DialogScripts.push_back({Move(1310, -6), Press(1310)});
    Command(1300);
    EXPECT_EQ(Shown().Positions.at(1310), 0);
    EXPECT_EQ(Shown().Texts.at(1043), "0");
}

TEST_F(PreviewDialogsTest, HsvTakesTypedNumbersAndAppliesAfterTheDialog)
{
    MakePicture(10, 10, [](int, int) { return 0xFF0000u; });
    Desk().DialogScripts.push_back({Set(55, "0"), Press(55), Press(IDOK)});
    Command(49);
    EXPECT_EQ(PixelAt(4, 4), 0x7F7F7Fu);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
    // The preview's progress appeared in the main title and the title came back.
    EXPECT_EQ(Desk().Titles.back(), CurrentImage.Title);
}

TEST_F(PreviewDialogsTest, GammaMovesToTheUserCurveWhenChosen)
{
    MakePicture(10, 10, [](int, int) { return 0x808080u; });
    Desk().DialogScripts.push_back({Check(1040, false), Check(1042, true), Press(IDOK)});
    // The user curve: the point at 128 raised to 200 (bar 108 at 255 - 200).
    Desk().DialogScripts.push_back({Move(108, 55), Press(108), Press(IDOK)});
    Command(1300);
    ASSERT_EQ(Desk().DialogsShown.size(), 2u);
    EXPECT_EQ(Desk().DialogsShown[0].Result, 117);
    EXPECT_EQ(GammaSettings.Function, 'u');
    EXPECT_EQ(Shown().Texts.at(208), "200");
    EXPECT_TRUE(Shown().UnknownControls.empty());
    EXPECT_EQ(PixelAt(0, 0), 0xC8C8C8u);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);

    // The linear profile puts the curve back; Cancel keeps it as scrolled.
    Desk().DialogScripts.push_back({Press(1400), Press(IDCANCEL)});
    GammaUserDialog(MainWindow);
    EXPECT_EQ(GammaSettings.UserCurve[8], 128);
    EXPECT_EQ(Shown().Positions.at(108), 127);
}

TEST_F(PreviewDialogsTest, GammaPowerFromTheBoxAndOnlyCheckedChannels)
{
    MakePicture(10, 10, [](int, int) { return 0x808080u; });
    Desk().DialogScripts.push_back({Check(1322, false), Check(1323, false), Set(1043, "200"), Press(IDOK)});
    Command(1300);
    EXPECT_EQ(PixelAt(0, 0), 0x408080u);
    EXPECT_FALSE(GammaSettings.Green);
    EXPECT_EQ(GammaSettings.Power, 200);
}

} // namespace
