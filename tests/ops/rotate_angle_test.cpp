// Rotation by any angle: the exact angles handed to the exact turns, the new size and the
// background at the corners, the blend, and the dialog with its colour.
#include <cmath>

#include "ops/rotate_angle.h"
#include "ops/rotate_flip.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Adds builders for scripted dialog steps to the shell fixture, including moving a scroll bar to a
// position.
class RotateAngleTest : public ShellTest {
protected:
    static DialogStep Move(int id, int position) { return {DialogStep::SetPosition, id, "", position}; }
    static DialogStep Set(int id, const std::string& text) { return {DialogStep::SetText, id, text, 0}; }
    static DialogStep Press(int id) { return {DialogStep::Press, id, "", 0}; }
};

TEST_F(RotateAngleTest, ExactAnglesAreLeftToTheExactTurns)
{
    MakePicture(5, 3);
    const auto before = AllPixels();
    for (const auto& [angle, result] : {std::pair{0.0, 0}, std::pair{360.0, 0}, std::pair{90.0, 9},
                                        std::pair{180.0, 8}, std::pair{270.0, 7}}) {
        RotationSettings.Angle = angle;
        // 0 and 360 return 0; 90, 180 and 270 return 9, 8 and 7, leaving the matching exact turn
        // to the caller. In every case the pixels stay as they were and no snapshot is taken.
        EXPECT_EQ(RotateByAngle(MainWindow), result) << angle;
        EXPECT_EQ(AllPixels(), before);
    }
    EXPECT_EQ(UndoStore.SnapshotCount, 0);
}

TEST_F(RotateAngleTest, NinetyThroughTheCommandIsTheExactTurn)
{
    MakePicture(7, 4);
    // -270 is brought into range as 90, so the command must produce the same pixels as TurnPicture
    // with '9' and record one snapshot.
    Desk().DialogScripts.push_back({Set(1106, "-270"), Press(IDOK)});
    Command(170);
    const auto turned = AllPixels();
    EXPECT_EQ(CurrentImage.Width, 4);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
    MakePicture(7, 4);
    ASSERT_EQ(TurnPicture(MainWindow, '9', "Viewer"), 0);
    EXPECT_EQ(AllPixels(), turned);
}

TEST_F(RotateAngleTest, FortyFiveDegreesOntoTheBackground)
{
    MakePicture(100, 100, [](int, int) { return 0xC86432u; });
    RotationSettings.Angle = 45;
    RotationSettings.BackgroundRed = 1;
    RotationSettings.BackgroundGreen = 2;
    RotationSettings.BackgroundBlue = 3;
    ASSERT_EQ(RotateByAngle(MainWindow), 0);
    // 100 cos 45° + 100 sin 45° is about 141.4, which is cut to 141 for both sides.
    ASSERT_EQ(CurrentImage.Width, 141);
    ASSERT_EQ(CurrentImage.Height, 141);
    // The four corners fall outside the turned square and take the background, red 1, green 2,
    // blue 3, that is 0x010203; the centre keeps the picture's colour.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{140, 0}, std::pair{0, 140}, std::pair{140, 140}})
        EXPECT_EQ(PixelAt(x, y), 0x010203u) << x << "," << y;
    EXPECT_EQ(PixelAt(70, 70), 0xC86432u);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
    EXPECT_EQ(CurrentImage.Title, "QOB (pic.bmp 141x141x24)");
}

TEST_F(RotateAngleTest, ASmallTurnBlendsNeighboursWithPercentWeights)
{
    // 2 x 1 picture, turned by 1 degree: 2 x 1 again. Each new byte is the blend of
    // its four neighbours (background outside) by the weights of the source point.
    MakePicture(2, 1, [](int x, int) { return x == 0 ? 0x000000u : 0xC8C8C8u; });
    RotationSettings.Angle = 1;
    RotationSettings.BackgroundRed = RotationSettings.BackgroundGreen = RotationSettings.BackgroundBlue = 100;
    ASSERT_EQ(RotateByAngle(MainWindow), 0);
    ASSERT_EQ(CurrentImage.Width, 2);
    ASSERT_EQ(CurrentImage.Height, 1);
    // The turn by 1 is computed here as 359 degrees times a per-degree factor.
    const double phi = 359 * 0.01745329541779437;
    for (int x = 0; x < 2; ++x) {
        // Maps new pixel x of row 0 around the new centre (1, 0.5) back to the source point (sx,
        // sy) in the old picture.
        const double sx = (x - 1.0) * std::cos(phi) + (-0.5) * std::sin(phi) + 1.0;
        const double sy = -(x - 1.0) * std::sin(phi) + (-0.5) * std::cos(phi) + 0.5;
        // Integer parts come from truncation toward zero; fx and fy are the first two decimals of
        // |sx| and |sy|, in percent.
        const auto l = static_cast<int>(sx), q = static_cast<int>(sy);
        int fx = static_cast<int>(std::fabs(sx) * 100) % 100, fy = static_cast<int>(std::fabs(sy) * 100) % 100;
        // For a negative integer part the percent is measured from the other side: sx = -1.3 gives
        // l = -1 and fx = 100 - 30 = 70.
        if (l < 0)
            fx = 100 - fx;
        if (q < 0)
            fy = 100 - fy;
        // Old row 0 holds 0 at column 0 and 200 at column 1; every other place reads the
        // background, 100.
        const auto p = [](int c, int r) { return (r != 0 || c < 0 || c > 1) ? 100 : (c == 0 ? 0 : 200); };
        // The four weights are percent products that sum to 10000, so the integer division yields
        // a byte; fx = fy = 0 returns p(l, q) unchanged.
        const int v = (p(l + 1, q + 1) * fx * fy + p(l, q + 1) * (100 - fx) * fy +
                       (100 - fy) * (fx * p(l + 1, q) + (100 - fx) * p(l, q))) / 10000;
        // All three channels carry the same value, hence v times 0x010101.
        EXPECT_EQ(PixelAt(x, 0), static_cast<std::uint32_t>(v) * 0x010101u) << x;
    }
}

TEST_F(RotateAngleTest, AnglesAreBroughtIntoRange)
{
    // -90 gains 360; 400 stops at 360; -400 and -360 end at 0; 30 stays.
    for (const auto& [typed, angle] : {std::pair{-90.0, 270.0}, std::pair{400.0, 360.0}, std::pair{-400.0, 0.0},
                                       std::pair{-360.0, 0.0}, std::pair{30.0, 30.0}})
        EXPECT_EQ(NormaliseAngle(typed), angle) << typed;
}

TEST_F(RotateAngleTest, PastedColourWinsAndTheBarsShowTheWorkingColour)
{
    MakePicture(20, 10);
    // Bar 10 pushed to 300 is held at 255, and its text box 13 follows. On OK the colour pasted
    // into box 1107 then replaces the bar colour.
    Desk().DialogScripts.push_back({Move(10, 300), Press(10), Set(1107, "00FF00"), Set(1106, "12.5"), Press(IDOK)});
    // RotateDialog returns 1 on OK and 0 on Cancel.
    EXPECT_EQ(RotateDialog(MainWindow), 1);
    const RecordedDialog& shown = Desk().DialogsShown.back();
    EXPECT_TRUE(shown.UnknownControls.empty());
    EXPECT_EQ(shown.Positions.at(10), 255);
    EXPECT_EQ(shown.Texts.at(13), "255");
    // The swatch shows the working colour.
    const RecordedBitmap& swatch = shown.Bitmaps.at(510);
    // Swatch bytes run blue, green, red, so they hold red 255 from the moved bar and green 128.
    // The stored background still becomes the pasted 00FF00.
    EXPECT_EQ(swatch.Pixels[2], 255);
    EXPECT_EQ(swatch.Pixels[1], 128);
    EXPECT_EQ(RotationSettings.BackgroundRed, 0);
    EXPECT_EQ(RotationSettings.BackgroundGreen, 255);
    EXPECT_EQ(RotationSettings.BackgroundBlue, 0);
    EXPECT_EQ(RotationSettings.Angle, 12.5);
    EXPECT_TRUE(PickedColourText.empty());

    // Opening again: the angle as stored, an empty paste box.
    Desk().DialogScripts.push_back({Press(IDCANCEL)});
    EXPECT_EQ(RotateDialog(MainWindow), 0);
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(1106), "12.5");
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(1107), "");
}

TEST_F(RotateAngleTest, GetColourPicksAPixelAndComesBack)
{
    MakePicture(20, 10, [](int, int) { return 0x123456u; });
    // Button 1108 leaves the dialog for colour picking and keeps the typed angle, 33.
    Desk().DialogScripts.push_back({Set(1106, "33"), Press(1108)});
    Command(170);
    EXPECT_TRUE(PixelColourMode);
    EXPECT_TRUE(PickColourForRotate);
    EXPECT_EQ(RotationSettings.Angle, 33);
    // A click on the picture shows its colour, then the dialog opens again with it and
    // the angle typed before; OK rotates onto that colour.
    Desk().DialogScripts.push_back({Press(IDOK)});
    Desk().DialogScripts.push_back({Press(IDOK)});
    // Two OKs are queued: one for the colour box the click shows, one for the reopened rotate
    // dialog.
    MainWindowMouse(MainWindow, MouseAction::LeftDown, 3, 3, false, false);
    ASSERT_EQ(Desk().DialogsShown.size(), 3u);
    EXPECT_EQ(Desk().DialogsShown[1].ResourceName, "DisplayRGBDlg");
    const RecordedDialog& reopened = Desk().DialogsShown[2];
    EXPECT_EQ(reopened.Positions.at(10), 0x12);
    EXPECT_EQ(reopened.Positions.at(12), 0x56);
    // The bars show the clicked 0x123456 byte by byte, and the angle box shows one decimal.
    EXPECT_EQ(reopened.Texts.at(1106), "33.0");
    EXPECT_EQ(RotationSettings.BackgroundGreen, 0x34);
    EXPECT_FALSE(PixelColourMode);
    // The new width is 20 cos 33° + 10 sin 33°, cut to an integer, for the 20 x 10 picture.
    EXPECT_EQ(CurrentImage.Width, static_cast<int>(std::cos(33 * 0.017453292520882225) * 20 +
                                                   10 * std::sin(33 * 0.017453292520882225)));
    // The background equals the picture's colour, so even the corner reads 0x123456.
    EXPECT_EQ(PixelAt(0, 0), 0x123456u);
}

} // namespace

namespace {

TEST_F(RotateAngleTest, NoMemoryForTheNewPictureKeepsTheOldOne)
{
    MakePicture(40, 30);
    const auto before = AllPixels();
    const std::uint64_t limit = PixelMemoryLimit;
    // The limit is exactly the old picture's 3600 pixel bytes, too few for the larger turned
    // picture, so the old one must stay.
    PixelMemoryLimit = 40 * 30 * 3;
    RotationSettings.Angle = 45;
    const int result = RotateByAngle(MainWindow);
    PixelMemoryLimit = limit;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(CurrentImage.Width, 40);
    EXPECT_EQ(AllPixels(), before);
}

} // namespace
