// Display and zoom: display sizes, window placement on a given screen, painting, scroll
// bars and scrolling, and points mapped back to pixels.
#include "tests/shell/shell_fixture.h"

namespace {

class DisplayTest : public ShellTest {};

TEST_F(DisplayTest, ZoomCommandsSetTheDisplaySize)
{
    MakePicture(101, 61);
    struct Case {
        int Command;
        char Mode;
        int Width, Height;
    };
    const Case cases[] = {
        {14, 'H', 50, 30}, {18, 'Q', 25, 15}, {15, 'D', 202, 122}, {17, '4', 404, 244}, {16, 'N', 101, 61},
    };
    for (const Case& c : cases) {
        Command(c.Command);
        EXPECT_EQ(ViewMode, c.Mode);
        EXPECT_EQ(DisplayWidth, c.Width) << c.Command;
        EXPECT_EQ(DisplayHeight, c.Height) << c.Command;
    }
}

TEST_F(DisplayTest, FirstSizingCentresOnTheScreenAndLaterOnesKeepTheCentre)
{
    MakePicture(200, 100);
    // The client area is the picture; the frame adds 2 x 4 across and 2 x 4 + 23 + 20 down.
    EXPECT_EQ(Desk().Place, (PixelRect{412, 334, 208, 151}));
    EXPECT_EQ(Desk().ClientSize(MainWindow), (ClientArea{200, 100}));
    Command(15); // 200 %
    EXPECT_EQ(Desk().Place, (PixelRect{312, 284, 408, 251}));
}

TEST_F(DisplayTest, AWindowWiderThanTheScreenIsClampedToItAtTheLeftEdge)
{
    MakePicture(3000, 100);
    EXPECT_EQ(Desk().Place.Left, 0);
    EXPECT_EQ(Desk().Place.Width, 1024);
    // The horizontal bar leaves fewer rows than the picture's 100, so the vertical bar
    // shows too and narrows the client area.
    EXPECT_EQ(HorizontalScrollMaximum, 3000 - (1024 - 8 - 17));
}

TEST_F(DisplayTest, ANarrowPictureCentresTheNarrowestWindow)
{
    MakePicture(50, 50);
    // The window cannot be narrower than 136: its client area (128) is centred instead.
    EXPECT_EQ(Desk().Place.Width, 136);
    EXPECT_EQ(Desk().Place.Left, 512 - 128 / 2 - 2 * 4);
}

TEST_F(DisplayTest, BestFitDrawsTheLargestSizeWithTheAspectInTheUsableArea)
{
    MakePicture(3000, 2000);
    Command(10);
    EXPECT_EQ(ViewMode, 'I');
    // Usable area 1016 x 717: 1016 x 677, centred vertically.
    EXPECT_EQ(Desk().Place, (PixelRect{0, 20, 1024, 728}));
    Desk().Paint();
    ASSERT_EQ(Desk().PaintCalls.size(), 1u);
    EXPECT_EQ(Desk().PaintCalls[0].Destination, (PixelRect{0, 0, 1016, 677}));
    EXPECT_EQ(Desk().PaintCalls[0].Source, (PixelRect{0, 0, 3000, 2000}));
    EXPECT_EQ(Desk().Title, "QOB (pic.bmp 3000x2000x24 RGB) (33%)");
    EXPECT_EQ(HorizontalScrollMaximum, 0);
    EXPECT_EQ(VerticalScrollMaximum, 0);
}

TEST_F(DisplayTest, BestFitEnlargesASmallPictureToTheUsableHeight)
{
    MakePicture(100, 100);
    Command(10);
    EXPECT_EQ(Desk().Place, (PixelRect{(1016 - 717) / 2, 0, 717 + 8, 717 + 51}));
}

TEST_F(DisplayTest, NoBorderKeepsASmallPictureAtItsSizeOnBlackUnlessFull)
{
    MakePicture(100, 100, [](int, int) { return 0xFFFFFFu; });
    Command(151);
    EXPECT_TRUE(Desk().FullScreen);
    Desk().Paint();
    ASSERT_EQ(Desk().PaintCalls.size(), 2u);
    EXPECT_EQ(Desk().PaintCalls[0].Kind, PaintCall::Fill);
    EXPECT_EQ(Desk().PaintCalls[1].Destination, (PixelRect{462, 334, 100, 100}));
    EXPECT_EQ(Desk().FramePixel(462, 334), 0xFFFFFFu);
    EXPECT_EQ(Desk().FramePixel(461, 334), 0u);

    Settings.DefaultViewFull = FULL;
    Desk().Paint();
    EXPECT_EQ(Desk().PaintCalls[1].Destination, (PixelRect{128, 0, 768, 768}));

    // Any sized mode brings the frame and menu back.
    Command(16);
    EXPECT_FALSE(Desk().FullScreen);
}

TEST_F(DisplayTest, FullScreenStretchesOverTheUsableScreenSize)
{
    MakePicture(100, 50);
    Command(13);
    EXPECT_EQ(Desk().Place, (PixelRect{0, 0, 1024, 768}));
    Desk().Paint();
    EXPECT_EQ(Desk().PaintCalls[0].Destination, (PixelRect{0, 0, 1024 - 8, 768 + 8 + 20 - 23}));
}

TEST_F(DisplayTest, ZoomModesFollowTheClientArea)
{
    MakePicture(200, 100);
    Command(11);
    const ClientArea client = Desk().ClientSize(MainWindow);
    Desk().Paint();
    EXPECT_EQ(Desk().PaintCalls[0].Destination, (PixelRect{0, 0, client.Width, client.Height}));
    Command(12);
    Desk().Paint();
    EXPECT_EQ(Desk().PaintCalls[0].Destination, (PixelRect{0, 0, client.Width, client.Width * 100 / 200}));
}

TEST_F(DisplayTest, TheTitleShowsTheZoomPercentage)
{
    MakePicture(200, 100);
    Command(15);
    Desk().Paint();
    EXPECT_EQ(Desk().Title, "QOB (pic.bmp 200x100x24 RGB) (200%)");
    Command(14);
    Desk().Paint();
    EXPECT_EQ(Desk().Title, "QOB (pic.bmp 200x100x24 RGB) (50%)");
    Command(16);
    Desk().Paint();
    EXPECT_EQ(Desk().Title, "QOB (pic.bmp 200x100x24 RGB)");
}

TEST_F(DisplayTest, NormalPaintIsPixelExactAndDoubleSizeRepeatsEachPixelTwoByTwo)
{
    MakePicture(37, 23);
    Desk().Paint();
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(Desk().FramePixel(x, y), PixelAt(x, y)) << x << "," << y;
    EXPECT_EQ(Desk().FramePixel(37, 0), 0u);

    Command(15);
    Desk().Paint();
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 74; ++x)
            ASSERT_EQ(Desk().FramePixel(x, y), PixelAt(x / 2, y / 2)) << x << "," << y;
}

TEST_F(DisplayTest, ScrollBarsAppearForAPictureLargerThanTheClientArea)
{
    MakePicture(2000, 1500);
    // Window clamped to the screen; both bars take their room from the client area.
    const ClientArea client = Desk().ClientSize(MainWindow);
    EXPECT_EQ(client, (ClientArea{1016 - 17, 717 - 17}));
    EXPECT_EQ(Desk().ScrollMaximum(ScrollBar::Horizontal), 2000 - client.Width);
    EXPECT_EQ(Desk().ScrollMaximum(ScrollBar::Vertical), 1500 - client.Height);

    // Scrolled, the picture is painted from the scroll position.
    MainWindowScroll(MainWindow, ScrollBar::Horizontal, ScrollAction::ThumbPosition, 30);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::ThumbTrack, 20);
    Desk().Paint();
    EXPECT_EQ(Desk().FramePixel(0, 0), PixelAt(30, 20));

    // Fitted modes need no bars.
    Command(10);
    EXPECT_FALSE(Desk().HasScrollBar(MainWindow, ScrollBar::Horizontal));
    EXPECT_FALSE(Desk().HasScrollBar(MainWindow, ScrollBar::Vertical));
    EXPECT_EQ(HorizontalScroll, 0);
}

TEST_F(DisplayTest, ScrollRangesFitTheClientAreaLeftByBothBars)
{
    // A tall narrow picture: the vertical bar narrows the client area below the picture's
    // width, and the horizontal bar that this calls for shortens it again.
    struct Case {
        int ScreenWidth, ScreenHeight;
        int Width, Height;
        bool Horizontal, Vertical; // the bars that must show
    };
    const Case cases[] = {
        {1280, 1024, 200, 1200, true, true},  // vertical first, then horizontal
        {1024, 768, 1200, 600, true, true},   // horizontal first, then vertical
        {1024, 768, 300, 200, false, false},  // no bar
    };
    for (const Case& c : cases) {
        Desk().Screen.ScreenWidth = c.ScreenWidth;
        Desk().Screen.ScreenHeight = c.ScreenHeight;
        ResetDisplayState();
        MakePicture(c.Width, c.Height);
        const ClientArea client = Desk().ClientSize(MainWindow);
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        EXPECT_EQ(Desk().HasScrollBar(MainWindow, ScrollBar::Horizontal), c.Horizontal);
        EXPECT_EQ(Desk().HasScrollBar(MainWindow, ScrollBar::Vertical), c.Vertical);
        EXPECT_EQ(HorizontalScrollMaximum, std::max(c.Width - client.Width, 0));
        EXPECT_EQ(VerticalScrollMaximum, std::max(c.Height - client.Height, 0));
        EXPECT_EQ(Desk().ScrollMaximum(ScrollBar::Horizontal), HorizontalScrollMaximum);
        EXPECT_EQ(Desk().ScrollMaximum(ScrollBar::Vertical), VerticalScrollMaximum);

        // Scrolled to the end, the last row and column of the picture are at the client
        // area's bottom right.
        MainWindowScroll(MainWindow, ScrollBar::Horizontal, ScrollAction::ThumbPosition, 100000);
        MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::ThumbPosition, 100000);
        Desk().Paint();
        const int right = std::min(client.Width, c.Width) - 1, bottom = std::min(client.Height, c.Height) - 1;
        EXPECT_EQ(Desk().FramePixel(right, bottom), PixelAt(c.Width - 1, c.Height - 1));
    }
}

TEST_F(DisplayTest, ZoomingInAsksForNoWindowLargerThanTheScreen)
{
    // The window's size is what the desktop allocates and paints: a window as large as the
    // zoomed picture, even for a moment, costs the zoomed picture's pixels.
    MakePicture(1500, 1000);
    for (const int command : {15, 17, 16, 17}) {
        Desk().Places.clear();
        Command(command);
        ASSERT_FALSE(Desk().Places.empty());
        for (const PixelRect& place : Desk().Places) {
            EXPECT_LE(place.Width, Desk().Screen.ScreenWidth) << command;
            EXPECT_LE(place.Height, Desk().Screen.ScreenHeight) << command;
        }
    }
    // Where the window ends is unchanged: the whole screen at 400 %.
    EXPECT_EQ(Desk().Place, (PixelRect{0, 0, 1024, 768}));
}

TEST_F(DisplayTest, ZoomedAndScrolledPaintsShowEachPixelAsABlockFromTheScrollPosition)
{
    // Client pixel (x, y) at zoom k shows picture pixel ((x + scroll) / k, (y + scroll) / k),
    // however far the window is scrolled into a picture much larger than it.
    MakePicture(211, 157, [](int x, int y) { return (static_cast<std::uint32_t>(x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFFu; });
    Desk().Screen.ScreenWidth = 200;
    Desk().Screen.ScreenHeight = 180;
    struct Case {
        int Command;
        int Horizontal, Vertical; // scroll positions asked for
    };
    const Case cases[] = {{17, 333, 201}, {17, 100000, 100000}, {15, 57, 99}, {16, 3, 5}};
    for (const Case& c : cases) {
        Command(c.Command);
        MainWindowScroll(MainWindow, ScrollBar::Horizontal, ScrollAction::ThumbPosition, c.Horizontal);
        MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::ThumbPosition, c.Vertical);
        ASSERT_GT(HorizontalScroll, 0);
        ASSERT_GT(VerticalScroll, 0);
        Desk().Paint();
        const ClientArea client = Desk().FrameSize;
        const int zoom = DisplayWidth / CurrentImage.Width;
        for (int y = 0; y < client.Height; ++y)
            for (int x = 0; x < client.Width; ++x)
                ASSERT_EQ(Desk().FramePixel(x, y), PixelAt((x + HorizontalScroll) / zoom, (y + VerticalScroll) / zoom))
                    << c.Command << " at " << x << "," << y;
    }
}

TEST_F(DisplayTest, LineAndPageStepsFollowTheClientHeight)
{
    Desk().Screen.ScreenHeight = 480 + 51 + 17; // client 480 high under the horizontal bar
    MakePicture(1200, 3000);
    ASSERT_EQ(Desk().ClientSize(MainWindow).Height, 480);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::LineDown, 0);
    EXPECT_EQ(VerticalScroll, 31);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::LineUp, 0);
    EXPECT_EQ(VerticalScroll, 2);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::PageDown, 0);
    EXPECT_EQ(VerticalScroll, 2 + 241);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::PageUp, 0);
    EXPECT_EQ(VerticalScroll, 4);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::PageUp, 0);
    EXPECT_EQ(VerticalScroll, 0);
    EXPECT_EQ(Desk().ScrollPosition(ScrollBar::Vertical), 0);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::ThumbPosition, 100000);
    EXPECT_EQ(VerticalScroll, VerticalScrollMaximum);
}

TEST_F(DisplayTest, MiddleButtonDragsATallPicture)
{
    MakePicture(2000, 1500);
    ASSERT_TRUE(PictureIsTall());
    MainWindowMouse(MainWindow, MouseAction::MiddleDown, 100, 100, false, false);
    EXPECT_TRUE(DragScrollActive);
    EXPECT_EQ(Desk().Cursor, CursorShape::SizeAll);
    MainWindowMouse(MainWindow, MouseAction::Move, 50, 60, false, false);
    EXPECT_EQ(HorizontalScroll, 50);
    EXPECT_EQ(VerticalScroll, 40);
    MainWindowMouse(MainWindow, MouseAction::Move, 500, 500, false, false); // past the start
    EXPECT_EQ(HorizontalScroll, 0);
    EXPECT_EQ(VerticalScroll, 0);
    MainWindowMouse(MainWindow, MouseAction::MiddleUp, 500, 500, false, false);
    EXPECT_FALSE(DragScrollActive);
    EXPECT_EQ(Desk().Cursor, CursorShape::Arrow);
}

TEST_F(DisplayTest, MiddleButtonIsIgnoredWhenThePictureIsNotTall)
{
    MakePicture(200, 100);
    MainWindowMouse(MainWindow, MouseAction::MiddleDown, 10, 10, false, false);
    EXPECT_FALSE(DragScrollActive);
}

TEST_F(DisplayTest, PointsMapToPixelsInEveryMode)
{
    MakePicture(200, 100);
    struct Case {
        int Command;
        int X, Y;
        int Column, Row;
    };
    const Case cases[] = {
        {16, 7, 9, 7, 9},    {15, 7, 9, 3, 4},  {17, 9, 9, 2, 2},   {14, 7, 9, 14, 18},
        {18, 7, 9, 28, 36},  {10, 508, 254, 100, 50},
    };
    for (const Case& c : cases) {
        Command(c.Command);
        int column = -1, row = -1;
        ASSERT_TRUE(PointToPixel(MainWindow, c.X, c.Y, column, row)) << c.Command;
        EXPECT_EQ(column, c.Column) << c.Command;
        EXPECT_EQ(row, c.Row) << c.Command;
    }
    // Zoom: the point is mapped as the picture is stretched.
    Command(11);
    const ClientArea client = Desk().ClientSize(MainWindow);
    int column = -1, row = -1;
    ASSERT_TRUE(PointToPixel(MainWindow, client.Width - 1, client.Height - 1, column, row));
    EXPECT_EQ(column, 199);
    EXPECT_EQ(row, 99);
    // Outside the picture there is no pixel.
    Command(16);
    EXPECT_FALSE(PointToPixel(MainWindow, 200, 5, column, row));
}

TEST_F(DisplayTest, GetPixelColourAtDoubleSizeReadsTheTopLeftPixel)
{
    MakePicture(10, 10, [](int x, int y) { return x == 0 && y == 0 ? 0x123456u : 0x000000u; });
    Command(15);
    Command(137);
    ASSERT_TRUE(PixelColourMode);
    MainWindowMouse(MainWindow, MouseAction::Move, 1, 1, false, false);
    EXPECT_EQ(Desk().Title, "Colour <12,34,56> at point 1, 1");
    // Outside the picture the readout shows nothing new.
    MainWindowMouse(MainWindow, MouseAction::Move, 25, 1, false, false);
    EXPECT_EQ(Desk().Title, "Colour <12,34,56> at point 1, 1");
    // A click outside is ignored; one inside shows the colour and ends the readout.
    MainWindowMouse(MainWindow, MouseAction::LeftDown, 25, 1, false, false);
    EXPECT_TRUE(Desk().DialogsShown.empty());
    MainWindowMouse(MainWindow, MouseAction::LeftDown, 0, 0, false, false);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "DisplayRGBDlg");
    EXPECT_EQ(Desk().DialogsShown[0].Texts[1089], "123456");
    EXPECT_TRUE(Desk().DialogsShown[0].UnknownControls.empty());
    EXPECT_FALSE(PixelColourMode);
    // Switching the readout off puts the title back.
    Command(137);
    Command(137);
    EXPECT_EQ(Desk().Title, CurrentImage.Title);
}

TEST_F(DisplayTest, WheelScrollsATallPictureAndOtherwiseSteps)
{
    MakePicture(2000, 1500);
    MainWindowWheel(MainWindow, -1);
    EXPECT_EQ(VerticalScroll, Desk().ClientSize(MainWindow).Height / 16 + 1);
    MainWindowWheel(MainWindow, 1);
    EXPECT_EQ(VerticalScroll, 2);
}

} // namespace
