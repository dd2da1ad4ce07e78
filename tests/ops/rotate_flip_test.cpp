// Flips and right-angle turns on a small asymmetric picture, and the commands that run them.

#include "collections/batch.h"
#include "formats/bmp.h"
#include "ops/rotate_flip.h"
#include "tests/shell/shell_fixture.h"

namespace {

class RotateFlipTest : public ShellTest {
protected:
    // 3 x 2, every pixel different: top row a b c, bottom row d e f.
    void MakeSmall() { MakePicture(3, 2, [](int x, int y) { return 0x100000u * (y * 3 + x + 1); }); }
    static std::uint32_t P(int k) { return 0x100000u * k; } // a = 1 ... f = 6

    std::vector<std::uint32_t> Rows() { return AllPixels(); }
};

TEST_F(RotateFlipTest, FlipsMirrorRowsAndColumns)
{
    MakeSmall();
    ASSERT_EQ(FlipHorizontal(MainWindow, "Viewer"), 0);
    EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{P(3), P(2), P(1), P(6), P(5), P(4)}));
    ASSERT_EQ(FlipHorizontal(MainWindow, "Viewer"), 0);
    ASSERT_EQ(FlipVertical(MainWindow, "Viewer"), 0);
    EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{P(4), P(5), P(6), P(1), P(2), P(3)}));
}

TEST_F(RotateFlipTest, TurnsAreClockwiseOnScreen)
{
    struct Case {
        char Turn;
        int Width, Height;
        std::vector<std::uint32_t> Rows;
    };
    // a b c      90: d a     180: f e d     270: c f
    // d e f          e b          c b a          b e
    //                f c                         a d
    const Case cases[] = {
        {'9', 2, 3, {P(4), P(1), P(5), P(2), P(6), P(3)}},
        {'8', 3, 2, {P(6), P(5), P(4), P(3), P(2), P(1)}},
        {'7', 2, 3, {P(3), P(6), P(2), P(5), P(1), P(4)}},
    };
    for (const Case& c : cases) {
        MakeSmall();
        ASSERT_EQ(TurnPicture(MainWindow, c.Turn, "Viewer"), 0);
        EXPECT_EQ(CurrentImage.Width, c.Width) << c.Turn;
        EXPECT_EQ(CurrentImage.Height, c.Height) << c.Turn;
        EXPECT_EQ(Rows(), c.Rows) << c.Turn;
    }
}

TEST_F(RotateFlipTest, TurningALargePictureMovesEveryPixel)
{
    // Wider than one tile of the transposition, with a width whose rows need padding.
    MakePicture(131, 70);
    const auto before = AllPixels();
    ASSERT_EQ(TurnPicture(MainWindow, '9', "Viewer"), 0);
    ASSERT_EQ(CurrentImage.Width, 70);
    ASSERT_EQ(CurrentImage.Height, 131);
    // The top left on screen comes from the old bottom left; in general new (x, y) is
    // old (y, H - 1 - x).
    for (int y = 0; y < 131; ++y)
        for (int x = 0; x < 70; ++x)
            ASSERT_EQ(PixelAt(x, y), before[static_cast<std::size_t>(69 - x) * 131 + y]) << x << "," << y;
    ASSERT_EQ(TurnPicture(MainWindow, '7', "Viewer"), 0);
    EXPECT_EQ(AllPixels(), before);
}

TEST_F(RotateFlipTest, HalfTurnTwiceGivesThePictureBack)
{
    MakePicture(17, 9);
    const auto before = AllPixels();
    // One half turn moves every pixel to the opposite corner.
    ASSERT_EQ(TurnPicture(MainWindow, '8', "Viewer"), 0);
    EXPECT_EQ(PixelAt(0, 0), Checker(16, 8));
    EXPECT_EQ(PixelAt(16, 8), Checker(0, 0));
    EXPECT_EQ(PixelAt(3, 2), Checker(13, 6));
    EXPECT_NE(AllPixels(), before);
    // The second brings the picture back.
    ASSERT_EQ(TurnPicture(MainWindow, '8', "Viewer"), 0);
    EXPECT_EQ(AllPixels(), before);
}

TEST_F(RotateFlipTest, TheTurnCommandTakesASnapshotAndResizesTheWindow)
{
    MakePicture(200, 100);
    Command(28);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
    EXPECT_EQ(DisplayWidth, 100);
    EXPECT_EQ(DisplayHeight, 200);
    EXPECT_EQ(Desk().ClientSize(MainWindow).Height, 200);
    EXPECT_EQ(CurrentImage.Title, "QOB (pic.bmp 100x200x24)");
    EXPECT_EQ(Desk().Cursor, CursorShape::Arrow);
}

TEST_F(RotateFlipTest, TheBatchRunTurnsThenFlipsWithoutSnapshots)
{
    MakeSmall();
    const std::string input = TempPath("in.bmp");
    ASSERT_EQ(WriteBmpFile(MainWindow, input, "BMP Viewer"), 0);
    const std::string output = TempPath("out.bmp");
    std::string inputPart;
    ASSERT_EQ(ParseBatchCommandLine(MainWindow, inputPart, {input, "/Rotate=90", "/Flip=H", "/SaveFile=" + output}),
              2);
    Desk().RunLoop();
    EXPECT_EQ(BatchOptions.Errors, 0);
    EXPECT_EQ(UndoStore.SnapshotCount, 0);
    // a b c  turned: d a  flipped: a d
    // d e f          e b          b e
    //                f c          c f
    ASSERT_EQ(LoadPicture(output), 0);
    EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{P(1), P(4), P(2), P(5), P(3), P(6)}));
}

} // namespace
