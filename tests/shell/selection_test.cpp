// The mouse selection: sweeps in the display modes converted to the picture's pixels, the
// aspect ratio and the square of an icon, moving and resizing in the crop dialog, crops of
// selections that reach outside the picture, the overlay drawn over the picture (never into
// it), the immediate save of a cropped photo, the lossless crop of the JPEG file against
// the library's own tool, and the mosaic of the whole picture or of a swept area.
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "core/text.h"
#include "ops/mosaic.h"
#include "shell/selection.h"
#include "tests/formats/jpeg_tools.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/ordinary_user.h"

namespace {

namespace fs = std::filesystem;

// A colour for every pixel that differs from its neighbours' and from those far away.
std::uint32_t Noise(int x, int y)
{
    return (static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u) & 0xFFFFFFu;
}

class SelectionTest : public ShellTest {
protected:
    void Press(int x, int y, bool shift = false) { MainWindowMouse(MainWindow, MouseAction::LeftDown, x, y, shift, false); }
    void MoveTo(int x, int y) { MainWindowMouse(MainWindow, MouseAction::Move, x, y, false, false); }
    void Release(int x, int y) { MainWindowMouse(MainWindow, MouseAction::LeftUp, x, y, false, false); }
    void Sweep(int x0, int y0, int x1, int y1, bool shift = false)
    {
        Press(x0, y0, shift);
        MoveTo(x1, y1);
        Release(x1, y1);
    }
    // The answer the next CROPMAINDLG gets: 1 crop, 2 cancel, 1096 move, 1095 resize.
    void AnswerCropDialog(int button) { Desk().DialogScripts.push_back({{DialogStep::Press, button, "", 0}}); }

    int CropDialogsShown() const
    {
        int count = 0;
        for (const RecordedDialog& dialog : platform().DialogsShown)
            count += dialog.ResourceName == "CropMainDlg";
        return count;
    }
    const HeadlessPlatform& platform() const { return const_cast<SelectionTest*>(this)->Desk(); }

    // The picture is the part of a Noise picture that starts at (left, top), w x h.
    static void ExpectNoiseArea(int left, int top, int width, int height)
    {
        ASSERT_EQ(CurrentImage.Width, width);
        ASSERT_EQ(CurrentImage.Height, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(PixelAt(x, y), Noise(left + x, top + y)) << x << "," << y;
    }
};

TEST_F(SelectionTest, ASweepCropsThePixelsItCoversInEveryViewMode)
{
    struct Case {
        const char* Name;
        int Width, Height; // the picture
        int Command;       // the view mode's command
        int HorizontalScroll, VerticalScroll;
        int X0, Y0, X1, Y1;           // the sweep in window pixels
        int Left, Top, Right, Bottom; // the picture pixels it covers
    };
    const Case cases[] = {
        {"N", 200, 150, 16, 0, 0, 10, 20, 110, 70, 10, 20, 110, 70},
        {"D halves", 200, 150, 15, 0, 0, 20, 40, 220, 140, 10, 20, 110, 70},
        {"D with the scroll positions", 600, 400, 15, 40, 30, 20, 40, 220, 140, 30, 35, 130, 85},
        {"H doubles", 200, 150, 14, 0, 0, 5, 10, 45, 30, 10, 20, 90, 60},
        // The picture stretched over the 1024 x 768 screen: half a picture pixel a window pixel.
        {"F", 512, 384, 13, 0, 0, 100, 200, 300, 300, 50, 100, 150, 150},
        // Without border: 2048 x 1024 drawn at 1024 x 512, 128 rows down the screen.
        {"B", 2048, 1024, 151, 0, 0, 10, 133, 60, 158, 20, 10, 120, 60},
        // Swept from the bottom right up to the top left: the same pixels.
        {"N backwards", 200, 150, 16, 0, 0, 110, 70, 10, 20, 10, 20, 110, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MakePicture(c.Width, c.Height, Noise);
        Command(c.Command);
        HorizontalScroll = c.HorizontalScroll;
        VerticalScroll = c.VerticalScroll;
        const int width = c.Right - c.Left, height = c.Bottom - c.Top;
        Press(c.X0, c.Y0);
        MoveTo(c.X1, c.Y1);
        const std::string size = c.X1 > c.X0 ? FormatText("Size: (%d * %d)", width, height)
                                             : FormatText("Size: (%d * %d)", -width, -height);
        EXPECT_EQ(Desk().Title, size);
        AnswerCropDialog(IDOK);
        Release(c.X1, c.Y1);
        ASSERT_FALSE(Desk().DialogsShown.empty());
        const RecordedDialog& dialog = Desk().DialogsShown.back();
        EXPECT_EQ(dialog.ResourceName, "CropMainDlg");
        EXPECT_TRUE(dialog.UnknownControls.empty());
        EXPECT_EQ(dialog.Texts.at(1098), std::to_string(width));
        EXPECT_EQ(dialog.Texts.at(115), std::to_string(height));
        ExpectNoiseArea(c.Left, c.Top, width, height);
        EXPECT_TRUE(UndoAvailable());
        EXPECT_NE(Desk().Title.find(FormatText(" %dx%dx24)", width, height)), std::string::npos) << Desk().Title;
    }
}

TEST_F(SelectionTest, TheRectangleKeepsTheAspectRatioOrTheIconSquare)
{
    struct Case {
        int A, B;
        bool Icon;
        int X1, Y1; // swept to, from the anchor at (300, 200)
        CropSelection Expected;
    };
    const Case cases[] = {
        {0, 0, false, 387, 251, {300, 200, 387, 251}},   // free
        {4, 3, false, 400, 300, {300, 200, 400, 275}},   // qx 25, qy 33: 100 x 75
        {4, 3, false, 500, 140, {220, 140, 300, 200}},   // qx 50, qy -20: 80 x 60 up and left
        {4, 3, false, 299, 260, {300, 200, 300, 200}},   // qx 0: nothing
        {0, 0, true, 380, 250, {300, 200, 350, 250}},    // the width follows the height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A << ":" << c.B << " to " << c.X1 << "," << c.Y1);
        MakePicture(600, 400);
        Settings.CropAspectRatio[0] = c.A;
        Settings.CropAspectRatio[1] = c.B;
        IconMode = c.Icon;
        AnswerCropDialog(IDCANCEL);
        Sweep(300, 200, c.X1, c.Y1);
        EXPECT_EQ(Selection.Rectangle.Left, c.Expected.Left);
        EXPECT_EQ(Selection.Rectangle.Top, c.Expected.Top);
        EXPECT_EQ(Selection.Rectangle.Right, c.Expected.Right);
        EXPECT_EQ(Selection.Rectangle.Bottom, c.Expected.Bottom);
        EXPECT_FALSE(IconMode); // the dialog's end ends the icon's mode
        EXPECT_EQ(CurrentImage.Width, 600);
    }
}

// Build an Icon end to end: the dialog's choice, a sweep past the picture's edge cut to a
// square, the icon Save As, and a file the program and ImageMagick read back alike.
TEST_F(SelectionTest, BuildAnIconSavesTheSweptSquareAsAnIcon)
{
    MakePicture(200, 100, Noise);
    Desk().DialogScripts.push_back({{DialogStep::Press, 156, "", 0}, {DialogStep::Press, IDOK, "", 0}});
    Command(140);
    ASSERT_TRUE(IconMode);
    const std::string out = TempPath("built.ico");
    FileDialogRequest answer;
    answer.FileName = TempPath("built");
    Desk().FileDialogAnswers.push_back(answer);
    AnswerCropDialog(IDOK);
    Sweep(150, 20, 260, 90); // 70 high: a 70-pixel square, cut to the 50 columns left
    EXPECT_FALSE(IconMode);
    EXPECT_TRUE(Desk().Messages.empty()) << testing::PrintToString(MessageTexts());
    // The picture on screen is the 32 x 32 icon.
    EXPECT_EQ(CurrentImage.Width, 32);
    EXPECT_EQ(CurrentImage.Height, 32);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(out);
    ASSERT_EQ(bytes.size(), 22u + 40u + 1024u + 32u * 32u + 32u * 4u);
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[8], 0); // 256 colours
    ASSERT_GE(LoadPicture(out), 0);
    const std::vector<std::uint8_t> ours = CurrentImageRgb();
    ASSERT_EQ(ours.size(), 32u * 32u * 3u);
    if (std::filesystem::exists("/usr/bin/convert")) {
        const std::string ppm = TempPath("built.ppm");
        const std::string command = "/usr/bin/convert '" + out + "' -depth 8 ppm:'" + ppm + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::vector<std::uint8_t> magick = ReadFileBytes(ppm);
        ASSERT_GE(magick.size(), ours.size());
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), magick.end() - static_cast<long>(ours.size())));
    }
}

TEST_F(SelectionTest, TheAspectRatioDialogShowsAndStoresBothNumbers)
{
    Settings.CropAspectRatio[0] = 16;
    Settings.CropAspectRatio[1] = 9;
    Desk().DialogScripts.push_back({{DialogStep::SetText, 1101, "-4", 0}, {DialogStep::SetText, 1102, "3", 0},
                                    {DialogStep::Press, IDOK, "", 0}});
    Command(153);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "CropOptDlg");
    EXPECT_TRUE(Desk().DialogsShown[0].UnknownControls.empty());
    EXPECT_EQ(Settings.CropAspectRatio[0], -4);
    EXPECT_EQ(Settings.CropAspectRatio[1], 3);
    // Cancel changes nothing; the dialog showed the numbers kept.
    Desk().DialogScripts.push_back({{DialogStep::SetText, 1101, "7", 0}, {DialogStep::Press, IDCANCEL, "", 0}});
    Command(153);
    EXPECT_EQ(Settings.CropAspectRatio[0], -4);
    EXPECT_EQ(Desk().DialogsShown[1].Texts.at(1101), "7");
    EXPECT_EQ(Desk().DialogsShown[1].Result, IDCANCEL);
}

TEST_F(SelectionTest, MoveAndResizeInTheDialogThenCrop)
{
    MakePicture(300, 200, Noise);
    // Move: a drag of 10 to the right moves the rectangle and the dialog comes back with its size.
    AnswerCropDialog(1096);
    Sweep(20, 20, 80, 60);
    EXPECT_EQ(Selection.Mode, 2);
    AnswerCropDialog(1095); // then resize
    Sweep(30, 30, 40, 30);
    EXPECT_EQ(CropDialogsShown(), 2);
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(1098), "60");
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(115), "40");
    EXPECT_EQ(Desk().Overlay.back(), (PixelRect{30, 20, 60, 40}));
    // Resize: a press in the bottom right quarter moves that corner.
    AnswerCropDialog(IDOK);
    Sweep(85, 55, 100, 75);
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(1098), "70");
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(115), "55");
    ExpectNoiseArea(30, 20, 70, 55);
    EXPECT_EQ(Selection.Mode, -1);
    EXPECT_TRUE(Desk().Overlay.empty());
}

TEST_F(SelectionTest, ResizeMovesTheCornerOfTheQuarterPressed)
{
    struct Case {
        int X, Y;
        CropSelection Expected; // after the pointer went on to (X - 5, Y + 7)
    };
    // The rectangle is 20, 20 to 80, 60; the corner goes to the pointer.
    const Case cases[] = {
        {25, 25, {20, 32, 80, 60}}, // top left
        {75, 25, {20, 32, 70, 60}}, // top right
        {25, 55, {20, 20, 80, 62}}, // bottom left
        {75, 55, {20, 20, 70, 62}}, // bottom right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
        MakePicture(300, 200);
        AnswerCropDialog(1095);
        Sweep(20, 20, 80, 60);
        AnswerCropDialog(IDCANCEL);
        Sweep(c.X, c.Y, c.X - 5, c.Y + 7);
        EXPECT_EQ(Selection.Rectangle.Left, c.Expected.Left);
        EXPECT_EQ(Selection.Rectangle.Top, c.Expected.Top);
        EXPECT_EQ(Selection.Rectangle.Right, c.Expected.Right);
        EXPECT_EQ(Selection.Rectangle.Bottom, c.Expected.Bottom);
    }
    // A press outside the saved rectangle moves nothing.
    MakePicture(300, 200);
    AnswerCropDialog(1096);
    Sweep(20, 20, 80, 60);
    AnswerCropDialog(IDCANCEL);
    Sweep(150, 150, 160, 170);
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(1098), "60");
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(115), "40");
}

TEST_F(SelectionTest, ASelectionReachingOutsideThePictureCropsOnlyWhatLiesInside)
{
    // 100 x 80 in a window whose client area is 128 wide (the narrowest window).
    MakePicture(100, 80, Noise);
    ASSERT_EQ(Desk().ClientSize(MainWindow).Width, 128);
    AnswerCropDialog(IDOK);
    Sweep(50, 10, 125, 50);
    ExpectNoiseArea(50, 10, 50, 40);

    // Beside the picture altogether: nothing is cropped, and no undo step is taken.
    MakePicture(100, 80, Noise);
    AnswerCropDialog(IDOK);
    Sweep(102, 10, 126, 50);
    EXPECT_EQ(CropDialogsShown(), 2);
    ExpectNoiseArea(0, 0, 100, 80);
    EXPECT_FALSE(UndoAvailable());
    EXPECT_EQ(Desk().Title, CurrentImage.Title);

    // Larger than the picture: at most the picture.
    AnswerCropDialog(IDOK);
    Sweep(0, 0, 127, 79);
    ExpectNoiseArea(0, 0, 100, 79);
}

TEST_F(SelectionTest, SmallSelectionsAndTheRefusingModesOpenNoDialog)
{
    MakePicture(200, 150);
    Sweep(10, 10, 14, 110); // 4 wide
    EXPECT_EQ(CropDialogsShown(), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    Command(11); // zoom to the window
    Sweep(10, 10, 60, 60);
    EXPECT_EQ(CropDialogsShown(), 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Scanning is not available in this Zoom Mode");
    EXPECT_EQ(CurrentImage.Width, 200);
}

TEST_F(SelectionTest, TheRubberBandAndCrosshairAreDrawnOverThePictureNotIntoIt)
{
    MakePicture(200, 150, Noise);
    const std::vector<std::uint32_t> before = AllPixels();
    Press(40, 30);
    MoveTo(100, 80);
    // The crosshair: column 40 down the picture and row 30 across it; then the rectangle.
    ASSERT_EQ(Desk().Overlay.size(), 3u);
    EXPECT_EQ(Desk().Overlay[0], (PixelRect{40, 0, 1, 150}));
    EXPECT_EQ(Desk().Overlay[1], (PixelRect{0, 30, 200, 1}));
    EXPECT_EQ(Desk().Overlay[2], (PixelRect{40, 30, 60, 50}));
    EXPECT_EQ(AllPixels(), before);
    Desk().Paint();
    EXPECT_EQ(Desk().Title, "Size: (60 * 50)"); // a paint during the sweep keeps it
    EXPECT_EQ(Desk().FramePixel(70, 60), Noise(70, 60) ^ 0xFFFFFFu); // inside the rectangle
    EXPECT_EQ(Desk().FramePixel(40, 10), Noise(40, 10) ^ 0xFFFFFFu); // on the crosshair above it
    EXPECT_EQ(Desk().FramePixel(70, 30), Noise(70, 30));             // crosshair and rectangle: twice
    EXPECT_EQ(Desk().FramePixel(120, 100), Noise(120, 100));         // outside both
    AnswerCropDialog(IDCANCEL);
    Release(100, 80);
    EXPECT_TRUE(Desk().Overlay.empty());
    EXPECT_EQ(AllPixels(), before);
    Desk().Paint();
    EXPECT_EQ(Desk().FramePixel(70, 60), Noise(70, 60));

    // At 200 % the crosshair covers the two window pixels of its picture pixel; at 50 %
    // it is two picture pixels, one window pixel.
    Command(15);
    Press(41, 31);
    EXPECT_EQ(Desk().Overlay[0], (PixelRect{40, 0, 2, 300}));
    EXPECT_EQ(Desk().Overlay[1], (PixelRect{0, 30, 400, 2}));
    AnswerCropDialog(IDCANCEL);
    Release(41, 31);
    Command(14);
    Press(20, 15);
    EXPECT_EQ(Desk().Overlay[0], (PixelRect{20, 0, 1, 75}));
    AnswerCropDialog(IDCANCEL);
    Release(20, 15);
    // A press beside the picture draws no crosshair.
    Command(16);
    MakePicture(100, 80, Noise);
    Press(110, 10);
    MoveTo(120, 30);
    ASSERT_EQ(Desk().Overlay.size(), 1u);
    EXPECT_EQ(Desk().Overlay[0], (PixelRect{110, 10, 10, 20}));
    Release(120, 30);
}

TEST_F(SelectionTest, ShiftStartsFromTheAnchorTheEmptiedRectangleLeft)
{
    MakePicture(200, 150);
    Press(40, 30, true);
    EXPECT_EQ(Desk().Overlay.back(), (PixelRect{0, 0, 40, 30}));
    MoveTo(60, 50);
    EXPECT_EQ(Desk().Title, "Size: (60 * 50)");
    AnswerCropDialog(IDCANCEL);
    Release(60, 50);
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(1098), "60");
}

TEST_F(SelectionTest, TheLosslessModeSnapsTheCornersToTheBlockGrid)
{
    struct Case {
        int Command;
        int X0, Y0, X1, Y1;
        CropSelection Expected;
    };
    const Case cases[] = {
        {16, 13, 11, 61, 43, {16, 8, 64, 40}},   // 8 at 100 %
        {15, 35, 20, 130, 90, {32, 16, 128, 80}}, // 16 at 200 %
        {14, 13, 10, 31, 22, {16, 12, 32, 24}},   // 4 at 50 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        MakePicture(400, 300);
        Command(c.Command);
        LosslessCropMode = true;
        Press(c.X0, c.Y0);
        EXPECT_EQ(Selection.Rectangle.Left, c.Expected.Left);
        EXPECT_EQ(Selection.Rectangle.Top, c.Expected.Top);
        AnswerCropDialog(IDCANCEL);
        Release(c.X1, c.Y1);
        EXPECT_EQ(Selection.Rectangle.Right, c.Expected.Right);
        EXPECT_EQ(Selection.Rectangle.Bottom, c.Expected.Bottom);
        EXPECT_FALSE(LosslessCropMode); // the dialog's end ends the mode
    }
}

class CropJpegTest : public SelectionTest {
protected:
    // A camera photo of 100 x 68 loaded as the current picture.
    std::string LoadPhoto(const std::string& name)
    {
        const std::string path = WriteTempFile(name, ReadFileBytes(std::string(QOB_CORPUS_DIR) +
                                                                   "/exif-samples/jpg/Canon_40D.jpg"));
        CurrentPath = path;
        PictureLoaded = true;
        OpeningBitmapShown = false;
        EXPECT_EQ(LoadPicture(path), 0);
        EXPECT_EQ(CurrentImage.Width, 100);
        return path;
    }

    std::vector<std::uint8_t> Jpegtran(const std::string& geometry, const std::string& input)
    {
        const std::string output = TempPath("jpegtran-output.jpg");
        EXPECT_EQ(jpegtest::RunTool({"/usr/bin/jpegtran", "-crop", geometry, "-copy", "all", "-outfile", output, input}),
                  0);
        std::vector<std::uint8_t> bytes = ReadFileBytes(output);
        fs::remove(output);
        return bytes;
    }

    void AnswerSaveAs(const std::string& path)
    {
        FileDialogRequest answer;
        answer.FileName = path;
        answer.SelectedFilter = 1;
        Desk().FileDialogAnswers.push_back(answer);
    }
};

TEST_F(CropJpegTest, TheLosslessCropWritesWhatTheToolWritesForTheSnappedRectangle)
{
    struct Case {
        int Command;
        int X0, Y0, X1, Y1;
    };
    // Both snap to the picture pixels 16, 8 to 64, 40.
    const Case cases[] = {{16, 13, 11, 61, 43}, {15, 35, 20, 130, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        const std::string input = LoadPhoto("photo.jpg");
        const std::vector<std::uint8_t> original = ReadFileBytes(input);
        Command(c.Command);
        Command(169);
        EXPECT_TRUE(LosslessCropMode);
        const std::string output = TempPath("cropped.jpg");
        fs::remove(output);
        AnswerSaveAs(output);
        AnswerCropDialog(IDOK);
        Sweep(c.X0, c.Y0, c.X1, c.Y1);
        EXPECT_TRUE(Desk().Messages.empty()) << testing::PrintToString(MessageTexts());
        EXPECT_TRUE(ReadFileBytes(output) == Jpegtran("48x32+16+8", input));
        EXPECT_TRUE(ReadFileBytes(input) == original);
        EXPECT_EQ(CurrentImage.Width, 48); // the picture shown is cropped too
        EXPECT_EQ(CurrentImage.Height, 32);
        EXPECT_FALSE(LosslessCropMode);
    }
}

TEST_F(CropJpegTest, ANewPictureIsShownWithoutTheOldRectangle)
{
    LoadPhoto("photo.jpg");
    AnswerCropDialog(1096); // move: the rectangle stays drawn for the drag
    Sweep(10, 10, 60, 40);
    EXPECT_FALSE(Desk().Overlay.empty());
    LoadPhoto("other.jpg");
    EXPECT_TRUE(Desk().Overlay.empty());
}

TEST_F(CropJpegTest, ACancelledSaveAsPutsThePictureBack)
{
    LoadPhoto("photo.jpg");
    const std::vector<std::uint32_t> before = AllPixels();
    Command(169);
    AnswerCropDialog(IDOK);
    Sweep(13, 11, 61, 43); // no file chosen
    EXPECT_EQ(CurrentImage.Width, 100);
    EXPECT_EQ(AllPixels(), before);
    EXPECT_FALSE(LosslessCropMode);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_), fs::directory_iterator()), 1);
}

TEST_F(CropJpegTest, AReadOnlyJpegIsLeftUntouchedWithTheQuestion)
{
    const std::string input = LoadPhoto("photo.jpg");
    const std::string target = WriteTempFile("kept.jpg", ReadFileBytes(input));
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const std::vector<std::uint8_t> before = ReadFileBytes(target);
    const auto messages = MessagesAsOrdinaryUser(Desk(), temp_, [&] {
        Command(169);
        AnswerSaveAs(target);
        Desk().BoxAnswers.push_back(IDYES); // overwrite it
        AnswerCropDialog(IDOK);
        Sweep(13, 11, 61, 43);
    });
    if (!messages)
        GTEST_SKIP() << "running as root, which could not become an ordinary user";
    ASSERT_EQ(messages->size(), 2u) << testing::PrintToString(*messages);
    EXPECT_EQ((*messages)[0], "File: <" + target + "> Already exists. Overwrite?");
    EXPECT_EQ((*messages)[1], "Is file " + target + " ReadOnly?");
    EXPECT_TRUE(ReadFileBytes(target) == before);
}

TEST_F(CropJpegTest, ACroppedPhotoIsSavedAtOnceAndTheWindowClosesOnlyWhenItWasWritten)
{
    Settings.SaveJPEGImmediate = true;
    SaveKind = 0;
    const std::string path = LoadPhoto("photo.jpg");
    AnswerCropDialog(IDOK);
    Sweep(10, 10, 60, 40);
    EXPECT_TRUE(Desk().Closed);
    EXPECT_EQ(SaveKind, 0u);
    FreeDib();
    ASSERT_EQ(LoadPicture(path), 0);
    EXPECT_EQ(CurrentImage.Width, 50);
    EXPECT_EQ(CurrentImage.Height, 30);

    // A file that cannot be written keeps the window open.
    Desk().Closed = false;
    LoadPhoto("photo2.jpg");
    CurrentPath = TempPath("missing/photo2.jpg");
    AnswerCropDialog(IDOK);
    Sweep(10, 10, 60, 40);
    EXPECT_FALSE(Desk().Closed);
    EXPECT_FALSE(Desk().Messages.empty());
}

// What a mosaic of cell size n over columns [c0, c1) and stored rows [r0, r1) leaves at a
// pixel (top-down y): the colour of its cell's first pixel, counted from the area's first
// column and first stored row.
std::uint32_t MosaicExpected(int x, int y, int width, int height, int n, int c0, int c1, int r0, int r1)
{
    (void)width;
    const int stored = height - 1 - y;
    if (x < c0 || x >= c1 || stored < r0 || stored >= r1)
        return Noise(x, y);
    const int cellX = c0 + (x - c0) / n * n;
    const int cellStored = r0 + (stored - r0) / n * n;
    return Noise(cellX, height - 1 - cellStored);
}

TEST_F(SelectionTest, MosaicOfTheWholePicture)
{
    for (int n : {16, 2, 7}) {
        SCOPED_TRACE(n);
        MakePicture(100, 90, Noise);
        ASSERT_EQ(MosaicPicture(MainWindow, n, nullptr), 0);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(PixelAt(x, y), MosaicExpected(x, y, 100, 90, n, 0, 100, 0, 90)) << x << "," << y;
        EXPECT_TRUE(UndoAvailable());
    }
    // 16 on 100 x 100: the last cells are 4 wide, the short band is at the top on screen.
    MakePicture(100, 100, Noise);
    ASSERT_EQ(MosaicPicture(MainWindow, 16, nullptr), 0);
    EXPECT_EQ(PixelAt(96, 99), Noise(96, 99));
    EXPECT_EQ(PixelAt(99, 99), Noise(96, 99));
    EXPECT_EQ(PixelAt(95, 99), Noise(80, 99));
    EXPECT_EQ(PixelAt(0, 3), Noise(0, 3));
    EXPECT_EQ(PixelAt(0, 0), Noise(0, 3));
    EXPECT_EQ(PixelAt(0, 4), Noise(0, 19));
}

TEST_F(SelectionTest, TheMosaicCommandAsksForTheCellSizeAndTheWholePicture)
{
    MakePicture(64, 48, Noise);
    Desk().DialogScripts.push_back({{DialogStep::SetText, 39, "300", 0}, {DialogStep::Press, IDOK, "", 0}});
    Command(38);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "Mosaic_Dlg");
    EXPECT_TRUE(Desk().DialogsShown[0].UnknownControls.empty());
    EXPECT_TRUE(Desk().DialogsShown[0].Checks.at(40));
    EXPECT_EQ(MosaicCellSize, 44); // the low 8 bits of 300
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(PixelAt(x, y), MosaicExpected(x, y, 64, 48, 44, 0, 64, 0, 48)) << x << "," << y;

    // 1 becomes 2; Cancel leaves the picture.
    MakePicture(64, 48, Noise);
    Desk().DialogScripts.push_back({{DialogStep::SetText, 39, "1", 0}, {DialogStep::Press, IDOK, "", 0}});
    Command(38);
    EXPECT_EQ(MosaicCellSize, 2);
    EXPECT_EQ(Desk().DialogsShown[1].Texts.at(39), "1");
    MakePicture(64, 48, Noise);
    Command(38); // cancelled
    EXPECT_EQ(PixelAt(1, 1), Noise(1, 1));
    EXPECT_EQ(Desk().DialogsShown[2].Texts.at(39), "2");
}

TEST_F(SelectionTest, MosaicOfASweptAreaAfterTheQuestion)
{
    MakePicture(200, 150, Noise);
    Command(15); // 200 %
    Desk().DialogScripts.push_back(
        {{DialogStep::SetText, 39, "4", 0}, {DialogStep::SetChecked, 40, "", 0}, {DialogStep::Press, IDOK, "", 0}});
    Command(38);
    EXPECT_FALSE(MosaicWholePicture);
    EXPECT_EQ(Desk().Title, "Select Area for Mosaic");
    EXPECT_EQ(PixelAt(10, 10), Noise(10, 10)); // nothing yet
    Desk().BoxAnswers.push_back(IDOK);
    Sweep(20, 40, 121, 101); // picture columns 10 to 60, rows 20 to 50
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Do you want to mosaic the image to the scanned area?");
    EXPECT_EQ(Desk().Messages[0].Style, MB_ICONQUESTION | MB_OKCANCEL);
    EXPECT_EQ(CropDialogsShown(), 0);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(PixelAt(x, y), MosaicExpected(x, y, 200, 150, 4, 10, 60, 150 - 50, 150 - 20)) << x << "," << y;
    EXPECT_TRUE(MosaicWholePicture);

    // Cancel in the question leaves the picture, and the next sweep goes to the crop dialog.
    MakePicture(200, 150, Noise);
    Desk().DialogScripts.push_back({{DialogStep::SetChecked, 40, "", 0}, {DialogStep::Press, IDOK, "", 0}});
    Command(38);
    Desk().BoxAnswers.push_back(IDCANCEL);
    Sweep(20, 40, 120, 100);
    EXPECT_EQ(PixelAt(30, 50), Noise(30, 50));
    EXPECT_EQ(CropDialogsShown(), 0);
    AnswerCropDialog(IDCANCEL);
    Sweep(20, 40, 120, 100);
    EXPECT_EQ(CropDialogsShown(), 1);
}

} // namespace
