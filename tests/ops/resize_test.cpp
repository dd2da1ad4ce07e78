// Resize: nearest pixel and blending on a small picture whose results the weights fix, the
// refusals, the title and the dialog's boxes.
#include "ops/resize.h"

#include "core/undo.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Adds four kinds of helper to the shell fixture: a small picture whose channels all differ, a
// lookup into a saved top-down copy of the pixels, a per-channel average and builders for scripted
// dialog steps.
class ResizeTest : public ShellTest {
protected:
    // 3 x 2: every channel a different multiple so that averages are easy to tell apart.
    void MakeSmall()
    {
        // Red, green and blue are v, v/2 and v/3, with v = 10 + 40x + 101y. The largest v, 191 at
        // (2, 1), keeps every channel within a byte, and pixel (1, 0) has v = 50 and reads
        // 0x321910.
        MakePicture(3, 2, [](int x, int y) {
            const std::uint32_t v = static_cast<std::uint32_t>(10 + 40 * x + 101 * y);
            return (v << 16) | ((v / 2) << 8) | (v / 3);
        });
    }
    // Pixel (x, y) of the picture as it was, y from the top, edges repeated.
    static std::uint32_t Old(const std::vector<std::uint32_t>& before, int width, int height, int x, int y)
    {
        // Callers step right or up by at most one, so x needs only an upper bound while y can fall
        // to -1 and is clamped both ways. With width 3, x = 3 becomes 2.
        x = std::min(x, width - 1);
        y = std::clamp(y, 0, height - 1);
        // The saved copy is row-major with row 0 at the top, the same order PixelAt uses.
        return before[static_cast<std::size_t>(y) * width + x];
    }
    static std::uint32_t Average(std::initializer_list<std::uint32_t> pixels)
    {
        // Averages the three low bytes separately with truncating division, and the top byte stays
        // zero. 0x0A0503 and 0x321910 give red 30, green 15 and blue 19/2 = 9, that is 0x1E0F09.
        std::uint32_t result = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            std::uint32_t sum = 0;
            for (std::uint32_t p : pixels)
                sum += (p >> shift) & 0xFF;
            result |= (sum / static_cast<std::uint32_t>(pixels.size())) << shift;
        }
        return result;
    }
    // A step is {kind, control id, text, number}, and a tick is carried as 1 or 0 in the number.
    static DialogStep Set(int id, const std::string& text) { return {DialogStep::SetText, id, text, 0}; }
    static DialogStep Check(int id, bool on) { return {DialogStep::SetChecked, id, "", on ? 1 : 0}; }
    static DialogStep Press(int id) { return {DialogStep::Press, id, "", 0}; }
};

// The argument is the width factor and ResizeSettings.HeightScale is the height factor, so both
// are set to 2 to double the picture.
TEST_F(ResizeTest, DoublingWithoutInterpolationRepeatsEachPixel)
{
    MakeSmall();
    const auto before = AllPixels();
    ResizeSettings.Interpolate = false;
    ResizeSettings.HeightScale = 2.0;
    ASSERT_EQ(ResizeImage(MainWindow, 2.0), 0);
    ASSERT_EQ(CurrentImage.Width, 6);
    ASSERT_EQ(CurrentImage.Height, 4);
    // Nearest pixel: new (5, 3) must equal old (2, 1), which is index 1 * 3 + 2 = 5 in the saved
    // copy.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(PixelAt(x, y), before[static_cast<std::size_t>(y / 2) * 3 + x / 2]) << x << "," << y;
}

TEST_F(ResizeTest, DoublingWithInterpolationAveragesTwoOrFourNeighbours)
{
    MakeSmall();
    const auto before = AllPixels();
    ResizeSettings.HeightScale = 2.0;
    ASSERT_EQ(ResizeImage(MainWindow, 2.0), 0);
    ASSERT_EQ(CurrentImage.Width, 6);
    ASSERT_EQ(CurrentImage.Height, 4);
    // Stored rows count from the bottom: new stored row i blends old stored rows i/2 and
    // i/2 + 1, that is upward on screen; the last column and row blend the edge with itself.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 6; ++c) {
            // New stored row i starts from old stored row i/2, which on a two-row picture is
            // screen row 1 - i/2; for example, i = 3 gives screen row 0.
            const int y = 1 - i / 2; // old row on screen
            // dx steps right and dy steps up on screen, and Old clamps steps past the picture. For
            // c = 5 and i = 3 the corner sample asks for x = 3 and y = -1, both clamped, so all
            // four samples are old (2, 0).
            const auto p = [&](int dx, int dy) { return Old(before, 3, 2, c / 2 + dx, y - dy); };
            std::uint32_t expected;
            // An even column and even stored row land on an old pixel. Odd along one axis lies
            // halfway and averages two samples; odd along both averages four.
            if (c % 2 == 0 && i % 2 == 0)
                expected = p(0, 0);
            else if (i % 2 == 0)
                expected = Average({p(0, 0), p(1, 0)});
            else if (c % 2 == 0)
                expected = Average({p(0, 0), p(0, 1)});
            else
                expected = Average({p(0, 0), p(1, 0), p(0, 1), p(1, 1)});
            // Screen row 3 - i turns the stored row back into the top-down row that PixelAt takes.
            EXPECT_EQ(PixelAt(c, 3 - i), expected) << c << "," << i;
        }
}

TEST_F(ResizeTest, HalvingTakesEverySecondPixelBothWays)
{
    // At half size the test expects the same pixels with blending on and off.
    for (const bool interpolate : {true, false}) {
        MakePicture(6, 4);
        ResizeSettings.Interpolate = interpolate;
        ResizeSettings.HeightScale = 0.5;
        ASSERT_EQ(ResizeImage(MainWindow, 0.5), 0);
        ASSERT_EQ(CurrentImage.Width, 3);
        ASSERT_EQ(CurrentImage.Height, 2);
        // Stored rows 0 and 2 of the old picture: screen rows 3 and 1.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(PixelAt(x, y), Checker(2 * x, 1 + 2 * y)) << interpolate << " " << x << "," << y;
    }
}

TEST_F(ResizeTest, ScaleOneChangesNothingButTakesASnapshot)
{
    MakeSmall();
    const auto before = AllPixels();
    ASSERT_EQ(ResizeImage(MainWindow, 1.0), 0);
    EXPECT_EQ(AllPixels(), before);
    // Even an unchanged size records one undo snapshot.
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
}

TEST_F(ResizeTest, UndoAfterAResizeBringsBackTheExactPicture)
{
    // Large pictures keep their old pixel memory as the snapshot, small ones (whose margin
    // is large next to their rows) a copy; an odd width has padded rows.
    for (const auto& [width, height] : {std::pair{600, 500}, std::pair{301, 255}, std::pair{40, 30}}) {
        for (const double scale : {0.5, 0.75, 2.0}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " by " << scale);
            MakePicture(width, height, [](int x, int y) {
                // Multiplies and xors the coordinates and masks to 24 bits, so neighbouring pixels
                // differ and any misplaced byte shows.
                return static_cast<std::uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
            });
            // Each round starts from an empty undo store, so the single snapshot checked below
            // belongs to this resize.
            ResetUndoStore();
            const auto before = AllPixels();
            ResizeSettings.HeightScale = scale;
            ASSERT_EQ(ResizeImage(MainWindow, scale), 0);
            const auto resized = AllPixels();
            ASSERT_EQ(UndoStore.SnapshotCount, 1);
            // The snapshot holds the old pixel bytes: the padded row stride times the old height.
            // At 301 pixels, 903 bytes per row round up to 904, since DIB rows align to four
            // bytes.
            EXPECT_EQ(UndoStore.Slots[0].PixelBytes, DibStride(width, 24) * height);
            Command(50); // Undo
            EXPECT_EQ(CurrentImage.Width, width);
            EXPECT_EQ(CurrentImage.Height, height);
            // Undo must restore both the old size and every pixel, and Redo must restore the
            // resized pixels, so both pictures stay available.
            EXPECT_EQ(AllPixels(), before);
            Command(51); // Redo
            EXPECT_EQ(AllPixels(), resized);
        }
    }
}

TEST_F(ResizeTest, APictureShowingLentMemoryIsCopiedForUndo)
{
    // An animation lends its frame's memory to the picture shown: the snapshot must not
    // keep that memory, which the animation changes or frees afterwards.
    MakePicture(600, 500, [](int x, int y) { return static_cast<std::uint32_t>(x * 7 + y * 13) & 0xFFFFFF; });
    const auto before = AllPixels();
    // frame holds a copy of the picture's bytes; the next line makes the picture show that memory
    // as lent rather than owned.
    std::vector<std::uint8_t> frame(CurrentImage.DibBits.get(), CurrentImage.DibBits.get() + CurrentImage.DibBitsSize);
    CurrentImage.DibBits = BorrowPixelBlock(frame.data());
    ResetUndoStore();
    ResizeSettings.HeightScale = 0.5;
    ASSERT_EQ(ResizeImage(MainWindow, 0.5), 0);
    // Overwrites the lent bytes after the resize. If the snapshot still pointed at them, Undo
    // would show 0x55 bytes instead of the old picture.
    std::fill(frame.begin(), frame.end(), 0x55);
    Command(50); // Undo
    EXPECT_EQ(CurrentImage.Width, 600);
    EXPECT_EQ(AllPixels(), before);
}

TEST_F(ResizeTest, ASizeOutsideThePicturesRangeFailsAndKeepsThePicture)
{
    struct Case {
        double Width, Height;
    };
    // On the 7000-pixel-wide picture, a zero height factor and a tenfold width are refused, while
    // 0.1 gives 700 columns and succeeds.
    for (const Case c : {Case{2.0, 0.0}, Case{0.1, 1.0}, Case{10.0, 1.0}}) {
        MakePicture(7000, 3);
        const auto before = AllPixels();
        ResizeSettings.HeightScale = c.Height;
        EXPECT_EQ(ResizeImage(MainWindow, c.Width), c.Width == 0.1 ? 0 : -1) << c.Width << " " << c.Height;
        // Only the refused cases check that the size and pixels stayed as they were.
        if (c.Width != 0.1) {
            EXPECT_EQ(CurrentImage.Width, 7000);
            EXPECT_EQ(AllPixels(), before);
        }
    }
}

TEST_F(ResizeTest, TheTitleTellsTheNewSize)
{
    MakeSmall();
    ResizeSettings.HeightScale = 2.0;
    ASSERT_EQ(ResizeImage(MainWindow, 2.0), 0);
    // The title is the file name, then width x height x 24; "my photo.jpg" shows only "my", the
    // part before its first space.
    EXPECT_EQ(CurrentImage.Title, "QOB (pic.bmp 6x4x24)");
    MakePicture(4, 4, {}, "my photo.jpg");
    ResizeSettings.HeightScale = 0.5;
    ASSERT_EQ(ResizeImage(MainWindow, 0.5), 0);
    EXPECT_EQ(CurrentImage.Title, "QOB (my 2x2x24)");
}

TEST_F(ResizeTest, TheDialogKeepsTheAspectAndBoundsTheScaleOnOk)
{
    MakePicture(640, 480);
    // The boxes: 122 blending, 123 and 124 width and height in pixels, 125 and 126 width and
    // height factors, 127 keep aspect. Typing 320 into 123 for a 640 x 480 picture sets both
    // factors to 0.5 and the height box to 240.
    Desk().DialogScripts.push_back({Set(123, "320"), Press(123)});
    // The script ends without OK or Cancel, and the dialog returns 0.
    EXPECT_EQ(ResizeDialog(MainWindow), 0);
    const RecordedDialog& shown = Desk().DialogsShown.back();
    EXPECT_TRUE(shown.UnknownControls.empty());
    EXPECT_EQ(shown.Texts.at(125), "0.500000");
    EXPECT_EQ(shown.Texts.at(126), "0.500000");
    EXPECT_EQ(shown.Texts.at(124), "240");
    // Typed scales stay changed after Cancel.
    EXPECT_EQ(ResizeSettings.WidthScale, 0.5);

    struct Case {
        const char* Typed;
        double Width;
    };
    // On OK the width factor is held between 0.1 and 10: 15 becomes 10, 0.005 becomes 0.1 and 2.5
    // stays.
    for (const Case c : {Case{"15", 10.0}, Case{"0.005", 0.1}, Case{"2.5", 2.5}}) {
        Desk().DialogScripts.push_back({Set(125, c.Typed), Press(125), Check(122, false), Press(IDOK)});
        EXPECT_EQ(ResizeDialog(MainWindow), IDOK);
        EXPECT_DOUBLE_EQ(ResizeSettings.WidthScale, c.Width) << c.Typed;
        EXPECT_FALSE(ResizeSettings.Interpolate);
    }
    // Without the aspect kept, the height follows only its own boxes.
    Desk().DialogScripts.push_back({Check(127, false), Set(124, "240"), Press(124), Press(IDOK)});
    ResizeDialog(MainWindow);
    EXPECT_DOUBLE_EQ(ResizeSettings.HeightScale, 0.5);
    EXPECT_DOUBLE_EQ(ResizeSettings.WidthScale, 2.5);
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(123), "1600");
}

TEST_F(ResizeTest, TheCommandResizesOrSaysItFailed)
{
    MakePicture(40, 30);
    Desk().DialogScripts.push_back({Set(125, "0.5"), Press(125), Press(IDOK)});
    // Command 120 runs the resize dialog and applies it: 40 x 30 halves to 20 x 15, the display
    // width follows and one snapshot is taken.
    Command(120);
    EXPECT_EQ(CurrentImage.Width, 20);
    EXPECT_EQ(CurrentImage.Height, 15);
    EXPECT_EQ(DisplayWidth, 20);
    EXPECT_EQ(UndoStore.SnapshotCount, 1);

    // A height factor of 0 with aspect off fails. The picture stays 20 wide, and a box with
    // caption "Viewer" says the resize failed.
    Desk().DialogScripts.push_back({Check(127, false), Set(126, "0"), Press(126), Press(IDOK)});
    Command(120);
    EXPECT_EQ(CurrentImage.Width, 20);
    ASSERT_FALSE(Desk().Messages.empty());
    EXPECT_EQ(Desk().Messages.back().Text, "Resize failed!");
    EXPECT_EQ(Desk().Messages.back().Caption, "Viewer");
}

} // namespace

namespace {

TEST_F(ResizeTest, NoMemoryForTheNewPictureKeepsTheOldOne)
{
    MakePicture(40, 30);
    const auto before = AllPixels();
    const std::uint64_t limit = PixelMemoryLimit;
    // The limit is twice the old pixel bytes, 7200. Tripling to 120 x 90 needs 32400 bytes, so the
    // new picture cannot be made.
    PixelMemoryLimit = 40 * 30 * 3 * 2;
    ResizeSettings.HeightScale = 3.0;
    const int result = ResizeImage(MainWindow, 3.0);
    // The global limit is restored at once, before any check, so the tests that follow see it
    // unchanged.
    PixelMemoryLimit = limit;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(CurrentImage.Width, 40);
    EXPECT_EQ(CurrentImage.Height, 30);
    EXPECT_EQ(AllPixels(), before);
    EXPECT_FALSE(Desk().Messages.empty());
}

} // namespace
