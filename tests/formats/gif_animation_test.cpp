// The animation player on the headless backend: frame titles, intervals with the speed,
// disposal and transparency, the 200-frame store, Single Step and Resume, stopping, and
// the Animation Control dialog.
#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/text.h"
#include "formats/gif.h"
#include "shell/gif_player.h"
#include "platform/window_events.h"
#include "shell/shell_state.h"
#include "tests/formats/gif_fixtures.h"
#include "tests/support/headless_fixture.h"

using namespace gif_fixture;

namespace {

const std::vector<Rgb> Palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

class GifAnimationTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ResetGifAnimation();
        Settings.GIFAnimation = true;
        PictureLoaded = false;
        CurrentPath.clear();
    }
    void TearDown() override
    {
        ResetGifAnimation();
        HeadlessTest::TearDown();
    }

    // Loads a file the way the Open command does: the path becomes the current path.
    int Open(const Bytes& bytes, const std::string& name = "anim.gif")
    {
        path_ = WriteTempFile(name, bytes);
        CurrentPath = path_;
        const int result = LoadPicture(path_);
        PictureLoaded = result >= 0;
        return result;
    }

    // Three 2 x 1 frames: red, green, blue on the left pixel, with the given delay.
    static Bytes ThreeFrames(unsigned delay)
    {
        Builder file(2, 1, Palette);
        for (std::uint8_t colour = 1; colour <= 3; ++colour)
            file.Control(delay).Image(0, 0, 2, 1, {colour, 0});
        return file.End();
    }

    Rgb Pixel(unsigned x, unsigned y) const
    {
        const std::uint8_t* p = DibRow(CurrentImage.Height - 1 - y) + 3 * x;
        return {p[2], p[1], p[0]};
    }

    static Rgb FramePixel(int index, unsigned x, unsigned y)
    {
        const GifFrame& frame = GifAnimation.Frames[static_cast<std::size_t>(index)];
        const std::uint8_t* p = frame.Bits.get() + (frame.PictureHeight - 1 - y) * GifFrameStride(frame) + 3 * x;
        return {p[2], p[1], p[0]};
    }

    bool Borrowing() const { return CurrentImage.DibBits && CurrentImage.DibBits.get_deleter().Borrowed; }

    std::string path_;
};

TEST_F(GifAnimationTest, FramesAreTitledAndLoop)
{
    ASSERT_EQ(Open(ThreeFrames(10)), 0);
    EXPECT_EQ(GifAnimation.FrameCount, 3);
    EXPECT_EQ(CurrentImage.FileTypeText, "GIF89a, Animated GIF with 3 frames");
    EXPECT_TRUE(GifAnimation.Running);
    EXPECT_TRUE(Desk().TimerRunning(GifTimerId));
    EXPECT_EQ(Desk().Title, "<1>of<3>: anim.gif");
    EXPECT_EQ(Pixel(0, 0), Palette[1]);
    EXPECT_TRUE(Borrowing());

    const std::vector<std::pair<std::string, Rgb>> expected = {
        {"<2>of<3>: anim.gif", Palette[2]},
        {"<3>of<3>: anim.gif", Palette[3]},
        {"<1>of<3>: anim.gif", Palette[1]},
        {"<2>of<3>: anim.gif", Palette[2]},
    };
    for (const auto& [title, colour] : expected) {
        Desk().FireTimer(GifTimerId);
        EXPECT_EQ(Desk().Title, title);
        EXPECT_EQ(Pixel(0, 0), colour);
        EXPECT_EQ(Pixel(1, 0), Palette[0]);
    }
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(Settings.LastFileViewed, path_);
}

TEST_F(GifAnimationTest, TheWindowIsSizedToTheLogicalScreen)
{
    Builder file(300, 200, Palette);
    file.Control(10).Image(0, 0, 2, 1, {1, 0});
    file.Control(10).Image(5, 5, 2, 1, {2, 0});
    ASSERT_EQ(Open(file.End()), 0);
    EXPECT_EQ(Desk().ClientSize(MainWindow), (ClientArea{300, 200}));
}

TEST_F(GifAnimationTest, FrameNumbersOffKeepThePipelineTitle)
{
    GifAnimation.ShowFrameNumbers = false;
    ASSERT_EQ(Open(ThreeFrames(10)), 0);
    EXPECT_EQ(Desk().Title, "QOB (anim.gif 2x1x8 RGB)");
    Desk().FireTimer(GifTimerId);
    EXPECT_EQ(Desk().Title, "QOB (anim.gif 2x1x8 RGB)");
    EXPECT_EQ(Pixel(0, 0), Palette[2]);
}

TEST_F(GifAnimationTest, IntervalIsDelayTimesSpeedWithA50MsFloor)
{
    struct Case {
        unsigned Delay;
        std::int16_t Speed;
        std::uint32_t Interval;
    };
    const std::vector<Case> cases = {
        {0, 100, 50}, {1, 100, 50}, {10, 200, 200}, {10, 100, 100}, {7, 100, 70},
        // 32-bit arithmetic: a long delay at a high speed does not wrap.
        {60000, 1000, 6000000},
        // A negative speed (the dialog does not check its range) plays at the floor.
        {10, -100, 50},
    };
    for (const Case& c : cases) {
        ResetGifAnimation();
        GifAnimation.SpeedDelayPercent = c.Speed;
        ASSERT_EQ(Open(ThreeFrames(c.Delay)), 0);
        EXPECT_EQ(Desk().TimerInterval(GifTimerId), c.Interval) << c.Delay << " at " << c.Speed;
        EXPECT_EQ(GifAnimation.Interval, c.Interval);
    }
}

TEST_F(GifAnimationTest, DisposalTwoClearsToBackgroundAndTransparencyKeepsPixels)
{
    // Screen 3 x 1, background index 3 (blue). Frame 0 paints red over all three pixels
    // with disposal 2; frame 1 paints green at x = 1 only; frame 2 is transparent at
    // index 0 and paints index 0 everywhere but x = 2, where it paints red.
    const Bytes file = Builder(3, 1, Palette, 3)
                           .Control(10, -1, 2)
                           .Image(0, 0, 2, 1, {1, 1})
                           .Control(10, -1, 1)
                           .Image(1, 0, 1, 1, {2})
                           .Control(10, 0, 0)
                           .Image(0, 0, 3, 1, {0, 0, 1})
                           .End();
    ASSERT_EQ(Open(file), 0);
    ASSERT_EQ(GifAnimation.FrameCount, 3);
    EXPECT_EQ(FramePixel(0, 0, 0), Palette[1]);
    EXPECT_EQ(FramePixel(0, 2, 0), Palette[3]); // background outside the image
    // Frame 0's rectangle went back to the background before frame 1 was drawn.
    EXPECT_EQ(FramePixel(1, 0, 0), Palette[3]);
    EXPECT_EQ(FramePixel(1, 1, 0), Palette[2]);
    // Transparent index 0 leaves what frame 1 showed.
    EXPECT_EQ(FramePixel(2, 0, 0), Palette[3]);
    EXPECT_EQ(FramePixel(2, 1, 0), Palette[2]);
    EXPECT_EQ(FramePixel(2, 2, 0), Palette[1]);
    // Frame with transparency off paints index 0 (black).
    ResetGifAnimation();
    const Bytes opaque = Builder(2, 1, Palette, 3).Control(10).Image(0, 0, 2, 1, {1, 1}).Control(10).Image(0, 0, 2, 1, {0, 2}).End();
    ASSERT_EQ(Open(opaque), 0);
    EXPECT_EQ(FramePixel(1, 0, 0), Palette[0]);
}

TEST_F(GifAnimationTest, BackgroundIndexAboveTheTableSizeIsAGreyOfItsValue)
{
    // A 4-entry table: index 3 is the table's blue, index 4 (the first entry past the
    // table) is black like every entry the file does not give, index 5 and above is grey.
    const std::vector<std::pair<std::uint8_t, Rgb>> cases = {
        {3, Palette[3]}, {4, Rgb{0, 0, 0}}, {5, Rgb{5, 5, 5}}, {200, Rgb{200, 200, 200}}};
    for (const auto& [index, colour] : cases) {
        ResetGifAnimation();
        const Bytes file = Builder(2, 1, Palette, index).Control(10).Image(0, 0, 1, 1, {1}).Control(10).Image(0, 0, 1, 1, {2}).End();
        ASSERT_EQ(Open(file), 0);
        EXPECT_EQ(FramePixel(0, 1, 0), colour) << int{index};
    }
}

TEST_F(GifAnimationTest, AtMost200FramesAreStoredAndPlayed)
{
    Builder file(1, 1, Palette);
    for (int k = 0; k < 201; ++k)
        file.Control(5).Image(0, 0, 1, 1, {static_cast<std::uint8_t>(1 + k % 3)});
    ASSERT_EQ(Open(file.End()), 0);
    EXPECT_EQ(GifAnimation.FrameCount, 200);
    EXPECT_EQ(CurrentImage.FileTypeText, "GIF89a, Animated GIF with 200 frames");
    for (int k = 1; k < 200; ++k)
        Desk().FireTimer(GifTimerId);
    EXPECT_EQ(Desk().Title, "<200>of<200>: anim.gif");
    Desk().FireTimer(GifTimerId);
    EXPECT_EQ(Desk().Title, "<1>of<200>: anim.gif");
}

TEST_F(GifAnimationTest, OneFrameBecomesAStillPicture)
{
    ASSERT_EQ(Open(Builder(2, 1, Palette).Control(10).Image(0, 0, 2, 1, {2, 3}).End()), 0);
    EXPECT_FALSE(GifAnimation.Running);
    EXPECT_FALSE(GifAnimation.FramesLoaded);
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));
    EXPECT_FALSE(Borrowing());
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    EXPECT_EQ(Pixel(0, 0), Palette[2]);
    EXPECT_EQ(Pixel(1, 0), Palette[3]);
    EXPECT_EQ(Desk().Title, "QOB (anim.gif 2x1x8 RGB)");
}

TEST_F(GifAnimationTest, SingleStepAndResume)
{
    ASSERT_EQ(Open(ThreeFrames(10)), 0);
    // Single Step: the next frame, and the timer stops.
    EXPECT_EQ(SingleStepGifAnimation(nullptr), 0);
    EXPECT_EQ(Desk().Title, "<2>of<3>: anim.gif");
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));
    EXPECT_EQ(SingleStepGifAnimation(nullptr), 0);
    EXPECT_EQ(Desk().Title, "<3>of<3>: anim.gif");
    EXPECT_EQ(Pixel(0, 0), Palette[3]);
    // Resume: frame 1 again and the timer runs.
    EXPECT_EQ(ResumeGifAnimation(nullptr), 0);
    EXPECT_EQ(Desk().Title, "<1>of<3>: anim.gif");
    EXPECT_TRUE(Desk().TimerRunning(GifTimerId));
    Desk().FireTimer(GifTimerId);
    EXPECT_EQ(Desk().Title, "<2>of<3>: anim.gif");
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(GifAnimationTest, ResumeOnAStillGifChangesNothing)
{
    Settings.GIFAnimation = false;
    ASSERT_EQ(Open(Builder(2, 1, Palette).Image(0, 0, 2, 1, {1, 2}).End(), "still.gif"), 0);
    const auto before = CurrentImageRgb();
    EXPECT_LT(ResumeGifAnimation(nullptr), 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "There is no GIF image loaded! in file: " + path_);
    EXPECT_EQ(Desk().Messages[0].Caption, "GIF Viewer");
    EXPECT_EQ(CurrentImageRgb(), before);
    EXPECT_EQ(SingleStepGifAnimation(nullptr), 0);
    EXPECT_EQ(CurrentImageRgb(), before);
    EXPECT_EQ(Desk().Messages.size(), 1u);
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));

    // With nothing loaded at all, Resume says so.
    ResetGifAnimation();
    EXPECT_LT(ResumeGifAnimation(nullptr), 0);
    EXPECT_EQ(Desk().Messages.back().Text, "There is no GIF animation file loaded! in file: ");
    EXPECT_EQ(Desk().Messages.back().Caption, "GIF Animation");
}

TEST_F(GifAnimationTest, StopKeepsTheShownFrameAsAPictureOfItsOwn)
{
    ASSERT_EQ(Open(ThreeFrames(10)), 0);
    Desk().FireTimer(GifTimerId); // frame 2 on show
    EXPECT_EQ(StopGifAnimation(nullptr, path_), 0);
    EXPECT_FALSE(Borrowing());
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));
    EXPECT_EQ(GifAnimation.FrameCount, 0);
    for (const GifFrame& frame : GifAnimation.Frames)
        EXPECT_FALSE(frame.Bits);
    // The position had moved on to frame 3, which becomes the picture.
    EXPECT_EQ(Pixel(0, 0), Palette[3]);
    EXPECT_EQ(Desk().Title, CurrentImage.Title);
    // A tick after the stop changes nothing.
    Desk().FireTimer(GifTimerId);
    EXPECT_EQ(Pixel(0, 0), Palette[3]);
}

TEST_F(GifAnimationTest, NewLoadStopsPlaybackFirst)
{
    ASSERT_EQ(Open(ThreeFrames(10)), 0);
    Desk().FireTimer(GifTimerId);
    // A still GIF replaces the animation; no frame survives and no tick is pending.
    Settings.GIFAnimation = false;
    ASSERT_EQ(Open(Builder(1, 1, Palette).Image(0, 0, 1, 1, {2}).End(), "still.gif"), 0);
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));
    EXPECT_FALSE(Borrowing());
    EXPECT_EQ(Pixel(0, 0), Palette[2]);
    // A load that fails its header keeps the stopped frame as the picture.
    Settings.GIFAnimation = true;
    ASSERT_EQ(Open(ThreeFrames(10)), 0);
    EXPECT_LT(Open(Bytes(5, 'x'), "bad.gif"), 0);
    EXPECT_FALSE(Borrowing());
    EXPECT_EQ(CurrentImage.Width, 2);
    EXPECT_EQ(Pixel(0, 0), Palette[2]); // the frame at the position: the next one
}

TEST_F(GifAnimationTest, RefusedTimerStopsPlayback)
{
    Desk().RefusedTimers.insert(GifTimerId);
    EXPECT_LT(Open(ThreeFrames(10)), 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Too many timers open for GIF Animation!");
    EXPECT_EQ(Desk().Messages[0].Caption, "GIF Animation");
    EXPECT_FALSE(GifAnimation.Running);
    EXPECT_FALSE(Borrowing());
    EXPECT_EQ(Pixel(0, 0), Palette[1]);
}

TEST_F(GifAnimationTest, FramesPastTheMemoryLimitFailTheLoad)
{
    // Each 2 x 1 frame holds (1 + 60) x (2 + 60) x 3 bytes; room for two.
    const std::uint64_t saved = GifFrameMemoryLimit;
    GifFrameMemoryLimit = 2 * 61 * 62 * 3;
    EXPECT_LT(Open(ThreeFrames(10)), 0);
    GifFrameMemoryLimit = saved;
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, FormatText("Can't allocate memory for %ld pixels in GIF animation frame %d",
                                                  61L * 62 * 3, 2));
    EXPECT_EQ(Desk().Messages[0].Caption, "QOB");
    EXPECT_EQ(GifAnimation.FrameCount, 0);
    for (const GifFrame& frame : GifAnimation.Frames)
        EXPECT_FALSE(frame.Bits);
    // The memory is free again for the next file.
    EXPECT_EQ(Open(ThreeFrames(10)), 0);
}

TEST_F(GifAnimationTest, AnimationControlDialogStoresOnOkOnly)
{
    Settings.GIFAnimation = false;
    // Cancel keeps everything.
    Desk().DialogScripts.push_back({{DialogStep::SetChecked, IdAnimateGifs, "", 1},
                                    {DialogStep::SetText, IdSpeedDelayPercent, "300", 0},
                                    {DialogStep::Press, IDCANCEL, "", 0}});
    EXPECT_EQ(SetupGifAnimation(nullptr), IDCANCEL);
    EXPECT_FALSE(Settings.GIFAnimation);
    EXPECT_EQ(GifAnimation.SpeedDelayPercent, 100);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "GIFAnimationDlg");

    // OK stores the three values; the speed is a signed number kept in 16 bits.
    Desk().DialogScripts.push_back({{DialogStep::SetChecked, IdAnimateGifs, "", 1},
                                    {DialogStep::SetChecked, IdDisplayFrameNumbers, "", 0},
                                    {DialogStep::SetText, IdSpeedDelayPercent, "65736", 0},
                                    {DialogStep::Press, IDOK, "", 0}});
    EXPECT_EQ(SetupGifAnimation(nullptr), IDOK);
    EXPECT_TRUE(Settings.GIFAnimation);
    EXPECT_FALSE(GifAnimation.ShowFrameNumbers);
    EXPECT_EQ(GifAnimation.SpeedDelayPercent, 200);
    // The dialog opens with the values then current.
    EXPECT_EQ(SetupGifAnimation(nullptr), IDCANCEL);
    const RecordedDialog& shown = Desk().DialogsShown[2];
    EXPECT_EQ(shown.Texts.at(IdSpeedDelayPercent), "200");
    EXPECT_TRUE(shown.Checks.at(IdAnimateGifs));
    EXPECT_FALSE(shown.Checks.at(IdDisplayFrameNumbers));
}

TEST_F(GifAnimationTest, SwitchingAnimationOnReloadsTheGif)
{
    Settings.GIFAnimation = false;
    ASSERT_EQ(Open(ThreeFrames(10)), 0);
    EXPECT_EQ(GifAnimation.FrameCount, 0);
    Desk().DialogScripts.push_back({{DialogStep::SetChecked, IdAnimateGifs, "", 1}, {DialogStep::Press, IDOK, "", 0}});
    EXPECT_EQ(SetupGifAnimation(nullptr), IDOK);
    EXPECT_EQ(GifAnimation.FrameCount, 3);
    EXPECT_TRUE(GifAnimation.Running);
    EXPECT_EQ(Desk().Title, "<1>of<3>: anim.gif");
    // And off again: the frames go and the file is a still picture.
    Desk().DialogScripts.push_back({{DialogStep::SetChecked, IdAnimateGifs, "", 0}, {DialogStep::Press, IDOK, "", 0}});
    EXPECT_EQ(SetupGifAnimation(nullptr), IDOK);
    EXPECT_FALSE(GifAnimation.Running);
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));
    EXPECT_FALSE(Borrowing());
    EXPECT_EQ(Pixel(0, 0), Palette[1]);
}

TEST_F(GifAnimationTest, MainWindowTimerTwoDrivesThePlayer)
{
    ASSERT_EQ(Open(ThreeFrames(10)), 0);
    MainWindowTimer(nullptr, GifTimerId);
    EXPECT_EQ(Desk().Title, "<2>of<3>: anim.gif");
    // A tick that comes while another is handled is ignored.
    GifAnimation.Busy = true;
    MainWindowTimer(nullptr, GifTimerId);
    EXPECT_EQ(Desk().Title, "<2>of<3>: anim.gif");
    GifAnimation.Busy = false;
    // A tick once playback was switched off stops it.
    GifAnimation.Running = false;
    MainWindowTimer(nullptr, GifTimerId);
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));
    EXPECT_FALSE(Borrowing());
    EXPECT_EQ(Pixel(0, 0), Palette[3]);
}

} // namespace
