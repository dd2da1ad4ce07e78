// The undo store: linear history over the snapshots, the full store dropping its oldest
// slot, and the greying of Undo and Redo.
#include "core/load_pipeline.h"
#include "tests/shell/shell_fixture.h"

namespace {

class UndoTest : public ShellTest {
protected:
    // Stands for a colour operation: takes a snapshot, then fills the picture with `colour`.
    void Paint(std::uint32_t colour)
    {
        TakeSnapshot(MainWindow);
        for (int y = 0; y < CurrentImage.Height; ++y)
            for (int x = 0; x < CurrentImage.Width; ++x) {
                std::uint8_t* p = DibRow(static_cast<std::uint32_t>(y)) + 3 * x;
                p[0] = static_cast<std::uint8_t>(colour);
                p[1] = static_cast<std::uint8_t>(colour >> 8);
                p[2] = static_cast<std::uint8_t>(colour >> 16);
            }
    }
};

TEST_F(UndoTest, UndoBringsBackTheLoadedPictureAndRedoTheChangedOne)
{
    MakePicture(5, 3);
    const auto loaded = AllPixels();
    EXPECT_FALSE(MenuItemEnabled(50));
    Paint(0x112233);
    EXPECT_TRUE(MenuItemEnabled(50));
    Command(50);
    EXPECT_EQ(AllPixels(), loaded);
    Command(51);
    EXPECT_EQ(PixelAt(0, 0), 0x112233u);
    Command(145); // nothing more to redo
    EXPECT_EQ(PixelAt(0, 0), 0x112233u);
    EXPECT_EQ(UndoStore.UndoPosition, 1);
}

TEST_F(UndoTest, HistoryIsLinearThroughUndonePictures)
{
    MakePicture(5, 3);
    const auto loaded = AllPixels();
    Paint(0xFF0000);         // "negative"
    Command(144);            // back to the loaded picture
    EXPECT_EQ(AllPixels(), loaded);
    Paint(0x00FF00);         // "greyscale" of the loaded picture
    Command(144);
    EXPECT_EQ(AllPixels(), loaded);
    Command(144);            // the undone picture comes back
    EXPECT_EQ(PixelAt(2, 1), 0xFF0000u);
    Command(144);
    EXPECT_EQ(AllPixels(), loaded);
}

TEST_F(UndoTest, UndoRightAfterALoadChangesNothing)
{
    MakePicture(5, 3);
    const auto loaded = AllPixels();
    Command(50);
    EXPECT_EQ(AllPixels(), loaded);
    EXPECT_EQ(UndoStore.UndoPosition, 0);
}

TEST_F(UndoTest, AFullStoreDropsItsOldestSnapshot)
{
    MakePicture(2, 2, [](int, int) { return 0u; });
    for (std::uint32_t k = 1; k <= 30; ++k)
        Paint(k);
    EXPECT_EQ(UndoStore.SnapshotCount, UndoSlotCount);
    // The newest pictures can all be undone: 29, 28, ... down to the oldest kept.
    for (std::uint32_t k = 29; k >= 30 - UndoSlotCount + 1; --k) {
        Command(50);
        EXPECT_EQ(PixelAt(0, 0), k);
    }
    Command(50); // the oldest kept is the limit
    EXPECT_EQ(PixelAt(0, 0), 30u - UndoSlotCount + 1);
}

TEST_F(UndoTest, UndoOfATurnRestoresTheSizeAndTheWindow)
{
    MakePicture(6, 2);
    const auto loaded = AllPixels();
    Command(28);
    EXPECT_EQ(CurrentImage.Width, 2);
    EXPECT_EQ(CurrentImage.Height, 6);
    Command(50);
    EXPECT_EQ(CurrentImage.Width, 6);
    EXPECT_EQ(CurrentImage.Height, 2);
    EXPECT_EQ(AllPixels(), loaded);
    EXPECT_EQ(DisplayWidth, 6);
    EXPECT_EQ(Desk().ClientSize(MainWindow).Height, 2);
    EXPECT_EQ(Desk().Title, "QOB (pic.bmp 6x2x24)");
}

TEST_F(UndoTest, ALoadEmptiesTheStore)
{
    MakePicture(5, 3);
    Paint(1);
    ASSERT_TRUE(UndoAvailable());
    std::string path = WriteTempFile("x.bmp", {0});
    CurrentImage.FileKind = 0;
    LoadImageFile(MainWindow, path);
    EXPECT_FALSE(UndoAvailable());
    EXPECT_EQ(UndoStore.SnapshotCount, 0);
}

} // namespace
