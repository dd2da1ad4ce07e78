// Capture, copy and paste through the headless desktop.

#include <gtest/gtest.h>

#include "formats/jpeg.h"
#include "shell/capture.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Fixture for clipboard and screen capture tests. Each test works on the shared headless desktop
// from Desk() and on the shell's globals such as CurrentImage, CurrentPath and KeptExifBlock, and
// reads results back with PixelAt and Checker.
class CaptureTest : public ShellTest {
protected:
    // A picture as a desktop decodes one: top-down rows, `stride` bytes apart.
    static DesktopPicture Picture(int width, int height, int depth, std::int64_t stride)
    {
        // Only the header fields and a zero-filled buffer are set. Callers overwrite single fields
        // afterwards to build malformed pictures.
        DesktopPicture picture;
        picture.Width = width;
        picture.Height = height;
        picture.BitsPerPixel = depth;
        picture.Stride = stride;
        // The buffer holds exactly stride * height bytes. For example, Picture(3, 2, 1, 4) gives 8
        // bytes, so a 4-bit or 8-bit row starts every 4 bytes.
        picture.Bits.assign(static_cast<std::size_t>(stride * height), 0);
        return picture;
    }

    // A screen of known pixels: (x, y) is Checker(x, y).
    void FillScreen(int width, int height)
    {
        // The screen size and the pixel buffer are set together, so a capture that clips against
        // ScreenWidth and ScreenHeight reads rows that exist in ScreenPixels.
        Desk().Screen.ScreenWidth = width;
        Desk().Screen.ScreenHeight = height;
        // 24 bits with a stride of exactly 3 * width, so rows have no padding bytes.
        DesktopPicture screen = Picture(width, height, 24, 3 * width);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t c = Checker(x, y);
                // Byte offset y * Stride + 3 * x; the colour is stored low byte first, so 0xRRGGBB
                // lands in memory as blue, green, red.
                std::uint8_t* p = screen.Bits.data() + y * screen.Stride + 3 * x;
                p[0] = static_cast<std::uint8_t>(c);
                p[1] = static_cast<std::uint8_t>(c >> 8);
                p[2] = static_cast<std::uint8_t>(c >> 16);
            }
        Desk().ScreenPixels = std::move(screen);
    }

    // Returns an empty string when no message was posted, so it can always be streamed into a
    // failure message.
    std::string LastMessage() { return Desk().Messages.empty() ? "" : Desk().Messages.back().Text; }
};

TEST_F(CaptureTest, PasteTakesEveryDepthTheDesktopDecodes)
{
    // 3 x 2 pictures whose top row is red, green, blue and bottom row white, black, grey.
    const std::uint32_t expected[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
    std::vector<DesktopPicture> pictures;

    // Stride 4 for a 3-pixel row at 1 bit per pixel. Every bit stays zero, so all six pixels take
    // palette entry 0 (black).
    DesktopPicture one = Picture(3, 2, 1, 4);
    one.Palette = {{0, 0, 0}, {255, 255, 255}};
    one.Bits[0] = 0b00000000; // a 1-bit picture cannot hold these colours: checked on its own below
    pictures.push_back(one);

    // Two pixels per byte, high nibble first. In row 0, 0x01 gives indices 0 and 1 (red, green)
    // and 0x20 gives 2 (blue), with the low nibble as padding. Row 1 starts at byte 4: 0x34 gives
    // 3 and 4 (white, black) and 0x50 gives 5 (grey).
    DesktopPicture four = Picture(3, 2, 4, 4);
    four.Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128}};
    four.Bits[0] = 0x01;
    four.Bits[1] = 0x20;
    four.Bits[4] = 0x34;
    four.Bits[5] = 0x50;
    pictures.push_back(four);

    // One palette index per byte, reusing the 4-bit palette. Row 0 holds indices 0, 1, 2 and row
    // 1, at byte 4, holds 3, 4, 5.
    DesktopPicture eight = Picture(3, 2, 8, 4);
    eight.Palette = four.Palette;
    for (int k = 0; k < 3; ++k) {
        eight.Bits[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
        eight.Bits[static_cast<std::size_t>(4 + k)] = static_cast<std::uint8_t>(3 + k);
    }
    pictures.push_back(eight);

    for (int depth : {24, 32}) {
        const int bytes = depth / 8;
        // Stride is 14 for 24 bits and 17 for 32 bits, so each row ends with 5 zero bytes that the
        // decoder must skip.
        DesktopPicture direct = Picture(3, 2, depth, 3 * bytes + 5); // a stride with spare bytes
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                std::uint8_t* p = direct.Bits.data() + y * direct.Stride + bytes * x;
                p[0] = static_cast<std::uint8_t>(expected[y][x]);
                p[1] = static_cast<std::uint8_t>(expected[y][x] >> 8);
                p[2] = static_cast<std::uint8_t>(expected[y][x] >> 16);
                if (depth == 32)
                    p[3] = 0x77; // the unused byte is dropped
            }
        pictures.push_back(direct);
    }

    // Every picture is pasted over a fresh 5 x 5 picture that carries an EXIF block and
    // pixel-colour mode, so the checks can show that the paste dropped both.
    for (const DesktopPicture& picture : pictures) {
        SCOPED_TRACE(picture.BitsPerPixel);
        MakePicture(5, 5);
        KeptExifBlock = {0xFF, 0xE1, 0x00, 0x02};
        PixelColourMode = true;
        Desk().ClipboardImage = picture;
        Desk().Messages.clear();
        MainWindowCommand(MainWindow, 91);
        EXPECT_TRUE(Desk().Messages.empty()) << LastMessage();
        ASSERT_EQ(CurrentImage.Width, 3);
        ASSERT_EQ(CurrentImage.Height, 2);
        EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
        // The title always reports 24 bits, whatever depth the clipboard held.
        EXPECT_EQ(CurrentImage.Title, "QOB: (Clipboard 3x2x24)");
        EXPECT_EQ(Desk().Title, "QOB: (Clipboard 3x2x24)");
        EXPECT_EQ(CurrentPath, "Capture");
        EXPECT_EQ(ViewMode, 'N');
        EXPECT_TRUE(KeptExifBlock.empty());
        EXPECT_FALSE(PixelColourMode); // what belonged to the old picture went with it
        // All 1-bit bits are zero, so only black is expected. Both colours are covered in the next
        // test.
        if (picture.BitsPerPixel == 1) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(PixelAt(x, 0), 0x000000u);
                EXPECT_EQ(PixelAt(x, 1), 0x000000u);
            }
            continue;
        }
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(PixelAt(x, y), expected[y][x]) << x << "," << y;
    }
}

// 1-bit rows are read most significant bit first. Byte 0 = 10110000 gives pixels 0..7 as
// 1,0,1,1,0,0,0,0, and byte 1 = 01000000 gives pixel 8 = 0 and pixel 9 = 1.
TEST_F(CaptureTest, PasteOfOneBitPixelsTakesBothColours)
{
    DesktopPicture one = Picture(10, 1, 1, 4);
    one.Palette = {{10, 20, 30}, {200, 100, 50}};
    one.Bits[0] = 0b10110000;
    one.Bits[1] = 0b01000000;
    Desk().ClipboardImage = one;
    ASSERT_EQ(PastePictureFromClipboard(MainWindow), 0);
    // Palette entry 0 (10, 20, 30) is 0x0A141E and entry 1 (200, 100, 50) is 0xC86432.
    const std::uint32_t a = 0x0A141E, b = 0xC86432;
    const std::uint32_t row[10] = {b, a, b, b, a, a, a, a, a, b};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(PixelAt(x, 0), row[x]) << x;
}

TEST_F(CaptureTest, PasteRefusesWhatItCannotUseAndKeepsThePicture)
{
    struct Case {
        const char* What;
        DesktopPicture Picture;
    };
    // 4 x 4 at stride 12 holds 48 bytes, while a height of 400 needs 4800.
    DesktopPicture lyingHeight = Picture(4, 4, 24, 12);
    lyingHeight.Height = 400; // the header claims more rows than the bytes hold
    // A 4-pixel 24-bit row needs 12 bytes, more than a stride of 8 gives.
    DesktopPicture shortStride = Picture(4, 4, 24, 12);
    shortStride.Stride = 8;
    DesktopPicture negativeStride = Picture(4, 4, 24, 12);
    negativeStride.Stride = -12;
    // The buffer still holds only the 3 bytes of a 1 x 1 picture.
    DesktopPicture wide = Picture(1, 1, 24, 3);
    wide.Width = 65536;
    DesktopPicture empty = Picture(1, 1, 24, 4);
    empty.Height = 0;
    // The buffer of 8 bytes would cover 2 x 2 at 16 bits, so only the depth makes this case fail.
    DesktopPicture sixteen = Picture(2, 2, 16, 4);
    // The 16 real bytes from Picture(2, 2, 24, 8) are kept; only Height and Stride change, so the
    // refusal has to come from the row arithmetic.
    DesktopPicture hugeRows = Picture(2, 2, 24, 8);
    hugeRows.Height = 5;
    hugeRows.Stride = std::int64_t{1} << 62; // 4 strides wrap 64 bits to 0
    const Case cases[] = {{"height past the bytes", lyingHeight}, {"stride below a row", shortStride},
                          {"negative stride", negativeStride},    {"width above 65535", wide},
                          {"no rows", empty},                     {"unknown depth", sixteen},
                          {"stride that overflows", hugeRows}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A fresh 7 x 5 picture with an EXIF block each round, so the checks below detect any part
        // of the old state being dropped.
        MakePicture(7, 5);
        KeptExifBlock = {0xFF, 0xE1, 0x00, 0x02};
        Desk().ClipboardImage = c.Picture;
        Desk().Messages.clear();
        EXPECT_EQ(PastePictureFromClipboard(MainWindow), -1);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(LastMessage(), "Error copying image from the clipboard!");
        EXPECT_EQ(Desk().Messages.back().Caption, "Viewer");
        // Nothing was given up for a picture that could not be used.
        EXPECT_EQ(CurrentImage.Width, 7);
        // The bottom-right pixel still holds its checker colour, so the old pixels are intact.
        EXPECT_EQ(PixelAt(6, 4), Checker(6, 4));
        EXPECT_FALSE(KeptExifBlock.empty());
    }

    // With only text on the clipboard, the paste fails with a different message from a picture
    // that cannot be decoded.
    Desk().ClipboardImage.reset();
    Desk().ClipboardText = "only text";
    Desk().Messages.clear();
    EXPECT_EQ(PastePictureFromClipboard(MainWindow), -1);
    EXPECT_EQ(LastMessage(), "Bitmap not available from the clipboard!");
}

TEST_F(CaptureTest, CopyThenPasteGivesBackThePictureAndTextGoesAsText)
{
    MakePicture(9, 6);
    MainWindowCommand(MainWindow, 90);
    ASSERT_TRUE(Desk().ClipboardImage.has_value());
    // A uniform 2 x 2 picture replaces the original, so a paste that did nothing would fail both
    // the size and the pixel checks.
    MakePicture(2, 2, [](int, int) { return 0x123456u; });
    MainWindowCommand(MainWindow, 91);
    ASSERT_EQ(CurrentImage.Width, 9);
    ASSERT_EQ(CurrentImage.Height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(PixelAt(x, y), Checker(x, y));

    EXPECT_EQ(CopyTextToClipboard(MainWindow, "Exif report"), 0);
    EXPECT_EQ(Desk().ClipboardText, "Exif report");
    EXPECT_FALSE(Desk().ClipboardHasPicture());
    // Empty text still returns 0 and leaves the earlier clipboard text in place.
    EXPECT_EQ(CopyTextToClipboard(MainWindow, ""), 0);
    EXPECT_EQ(Desk().ClipboardText, "Exif report");

    // When the desktop refuses the clipboard, both kinds of copy return -1; only the picture
    // copy's message is checked here.
    Desk().ClipboardRefuses = true;
    EXPECT_EQ(CopyTextToClipboard(MainWindow, "x"), -1);
    EXPECT_EQ(CopyPictureToClipboard(MainWindow), -1);
    EXPECT_EQ(LastMessage(), "Error copying image to the clipboard!");
}

TEST_F(CaptureTest, VisibleScreenHidesTheViewerAndTakesTheWholeDisplay)
{
    FillScreen(64, 48);
    // Set beforehand to show that a capture clears it.
    OpeningBitmapShown = true;
    KeptExifBlock = {0xFF, 0xE1, 0x00, 0x02};
    MainWindowCommand(MainWindow, 98);
    // The headless desktop records each capture step in order: the viewer is hidden and the screen
    // repainted before the grab, and the viewer is shown again afterwards.
    EXPECT_EQ(Desk().CaptureSteps, (std::vector<std::string>{"hide", "repaint", "grab", "show"}));
    ASSERT_EQ(CurrentImage.Width, 64);
    ASSERT_EQ(CurrentImage.Height, 48);
    EXPECT_EQ(Desk().Title, "QOB: (Capture 64x48x24)");
    EXPECT_EQ(CurrentImage.FileTypeText, "Screen Capture\n");
    EXPECT_EQ(CurrentImage.CommentText, "File attributes are meaningless in screen capture\n");
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 24);
    EXPECT_EQ(CurrentPath, "Capture");
    EXPECT_FALSE(OpeningBitmapShown);
    EXPECT_FALSE(CaptureBusy);
    EXPECT_TRUE(KeptExifBlock.empty());
    // Corners and an inner point are sampled against the screen filled by FillScreen.
    for (int y : {0, 20, 47})
        for (int x : {0, 33, 63})
            EXPECT_EQ(PixelAt(x, y), Checker(x, y));
}

TEST_F(CaptureTest, ActiveWindowIsClippedToTheScreen)
{
    FillScreen(64, 48);
    // The window spans x 50..80 and y -10..10. Clipped to the 64 x 48 screen this leaves x 50..64
    // and y 0..10, which is the 14 x 10 rectangle checked below.
    Desk().ActivePlace = {50, -10, 30, 20}; // past the right and top edges
    MainWindowCommand(MainWindow, 97);
    ASSERT_EQ(Desk().Grabs.size(), 1u);
    EXPECT_EQ(Desk().Grabs[0], (PixelRect{50, 0, 14, 10}));
    EXPECT_EQ(Desk().CaptureSteps.front(), "repaint"); // the viewer stays
    ASSERT_EQ(CurrentImage.Width, 14);
    ASSERT_EQ(CurrentImage.Height, 10);
    // Picture pixel (0, 0) is screen pixel (50, 0), and (13, 9) is screen pixel (63, 9).
    EXPECT_EQ(PixelAt(0, 0), Checker(50, 0));
    EXPECT_EQ(PixelAt(13, 9), Checker(63, 9));
}

TEST_F(CaptureTest, CaptureMessages)
{
    struct Case {
        const char* What;
        std::function<void(HeadlessPlatform&)> Arrange;
        int Command;
        const char* Text;
        const char* Caption;
    };
    // Each case changes one thing from the working setup restored at the top of the loop. Only the
    // busy case sets a shell global rather than the desktop.
    const Case cases[] = {
        {"busy", [](HeadlessPlatform&) { CaptureBusy = true; }, 98, "Already capturing.  Try again later.", "Viewer"},
        {"hidden window", [](HeadlessPlatform& desk) { desk.ActiveKind = ActiveWindowKind::NotVisible; }, 97,
         "Window is not visible.  Can't capture", "Window Capture"},
        {"no window", [](HeadlessPlatform& desk) { desk.ActiveKind = ActiveWindowKind::None; }, 97,
         "Cannot capture that window!", "Window Capture"},
        {"off screen", [](HeadlessPlatform& desk) { desk.ActivePlace = {100, 100, 10, 10}; }, 97,
         "Could not create a bitmap of the screen", "Screen Capture"},
        {"unreadable screen", [](HeadlessPlatform& desk) { desk.ScreenPixels.reset(); }, 98,
         "The screen cannot be read", "Screen Capture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        MakePicture(5, 4);
        FillScreen(64, 48);
        // A visible 10 x 10 window at the origin is restored every round, so each case fails only
        // for its own reason.
        Desk().ActiveKind = ActiveWindowKind::Window;
        Desk().ActivePlace = {0, 0, 10, 10};
        Desk().Messages.clear();
        c.Arrange(Desk());
        // Read after Arrange, so the busy case expects the flag to remain true.
        const bool wasBusy = CaptureBusy;
        MainWindowCommand(MainWindow, c.Command);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(LastMessage(), c.Text);
        EXPECT_EQ(Desk().Messages.back().Caption, c.Caption);
        EXPECT_EQ(CaptureBusy, wasBusy); // a refused second capture leaves the first one's flag
        // Cleared by hand so the next case does not start busy.
        CaptureBusy = false;
    }
    // A failed grab leaves the viewer shown.
    EXPECT_TRUE(Desk().Visible);
}

TEST_F(CaptureTest, CaptureTheUserTurnsDownEndsQuietlyAndKeepsThePicture)
{
    for (int command : {97, 98}) {
        SCOPED_TRACE(command);
        MakePicture(5, 4);
        const std::string title = Desk().Title;
        FillScreen(64, 48);
        Desk().ActivePlace = {0, 0, 10, 10};
        // Models the user declining the grab. It is tried for both the window capture (97) and the
        // screen capture (98).
        Desk().GrabCancelled = true;
        Desk().Messages.clear();
        MainWindowCommand(MainWindow, command);
        EXPECT_TRUE(Desk().Messages.empty()) << LastMessage();
        EXPECT_EQ(CurrentImage.Width, 5);
        EXPECT_EQ(CurrentImage.Height, 4);
        EXPECT_EQ(PixelAt(4, 3), Checker(4, 3));
        // rfind with start position 0 returns 0 only when the title begins with that text, which
        // shows it is still the old file's title.
        EXPECT_EQ(CurrentImage.Title.rfind("QOB (pic.bmp", 0), 0u);
        EXPECT_EQ(Desk().Title, title);
        EXPECT_FALSE(CaptureBusy);
        EXPECT_TRUE(Desk().Visible);
    }
}

TEST_F(CaptureTest, CaptureOnAPaletteDisplayReportsItsDepth)
{
    FillScreen(8, 8);
    // A 256-colour display makes the title report 8 bits, while the captured image is still stored
    // at 24 bits.
    Desk().Colours = 256;
    MainWindowCommand(MainWindow, 98);
    EXPECT_EQ(Desk().Title, "QOB: (Capture 8x8x8)");
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
}

} // namespace
