// Cropping to a rectangle of picture pixels and the mosaic operation on their own: the
// rectangle intersected with the picture, a crop that cannot have its memory keeps the
// picture, the mosaic does nothing on a 256-colour display.
#include <algorithm>

#include "core/text.h"
#include "ops/crop.h"
#include "ops/mosaic.h"
#include "tests/shell/shell_fixture.h"

namespace {

class CropTest : public ShellTest {};

TEST_F(CropTest, TheRectangleIsIntersectedWithThePicture)
{
    struct Case {
        PictureArea Area, Expected;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
        {{-5, -6, 30, 40}, {0, 0, 30, 40}},
        {{30, 40, 10, 20}, {10, 20, 30, 40}},    // corners in any order
        {{90, 70, 150, 120}, {90, 70, 100, 80}}, // past the right and bottom
        {{100, 10, 120, 20}, {}},                // beside it: empty
        {{10, 10, 10, 20}, {}},                  // no width
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntersectWithPicture(c.Area, 100, 80), c.Expected)
            << c.Area.Left << "," << c.Area.Top << " " << c.Area.Right << "," << c.Area.Bottom;
}

TEST_F(CropTest, ACropThatCannotHaveItsMemoryKeepsThePicture)
{
    MakePicture(200, 150);
    const auto before = AllPixels();
    const std::uint64_t limit = PixelMemoryLimit;
    PixelMemoryLimit = 1000;
    const int result = CropPicture(MainWindow, {10, 10, 160, 110});
    PixelMemoryLimit = limit;
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(Desk().Messages.empty());
    EXPECT_EQ(Desk().Messages.back().Caption, "Resizing Image");
    EXPECT_EQ(Desk().Messages.back().Text.rfind("Can't allocate memory for ", 0), 0u);
    EXPECT_EQ(CurrentImage.Width, 200);
    EXPECT_EQ(CurrentImage.Height, 150);
    EXPECT_EQ(AllPixels(), before);
}

TEST_F(CropTest, ACropShowsItsProgressAndTheNewSizeInTheTitle)
{
    MakePicture(40, 30);
    ASSERT_EQ(CropPicture(MainWindow, {5, 5, 25, 25}), 0);
    EXPECT_NE(std::find(Desk().Titles.begin(), Desk().Titles.end(), "Cropping Image: 10%"), Desk().Titles.end());
    EXPECT_EQ(Desk().Title, "QOB (pic.bmp 20x20x24)");
}

TEST_F(CropTest, NoMosaicOnA256ColourDisplay)
{
    MakePicture(40, 30);
    const auto before = AllPixels();
    CurrentImage.DisplayColours = 256;
    EXPECT_EQ(MosaicPicture(MainWindow, 4, nullptr), 0);
    EXPECT_EQ(AllPixels(), before);
    EXPECT_FALSE(UndoAvailable());
}

} // namespace
