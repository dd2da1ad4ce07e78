// The command line: words, the input part, and what each word sets.
#include "collections/batch.h"
#include "config/settings.h"
#include "core/save_pipeline.h"
#include "ops/colour_reduction.h"
#include "tests/support/headless_fixture.h"

namespace {

// A null window is passed, and the input part of the command line is returned through input_.
class BatchTest : public HeadlessTest {
protected:
    int Parse(std::vector<std::string> arguments)
    {
        return ParseBatchCommandLine(nullptr, input_, arguments);
    }
    std::string input_;
};

// A lone file name returns 0, keeps messages in boxes and starts no timer.
TEST_F(BatchTest, AFileNameAloneIsANormalStart)
{
    EXPECT_EQ(Parse({"pic.bmp"}), 0);
    EXPECT_EQ(input_, "pic.bmp");
    EXPECT_FALSE(MessagesGoToLog());
    EXPECT_FALSE(Desk().TimerRunning(4));
}

// A processing word returns 2, sends messages to the log and starts timer 4 at 1000 ms.
TEST_F(BatchTest, ProcessingWordsStartARunOnTimerFour)
{
    EXPECT_EQ(Parse({"/home/me/in.bmp", "/SaveFile=/tmp/out.png", "/exit=0"}), 2);
    EXPECT_EQ(input_, "/home/me/in.bmp"); // a path starting with '/' is not a word
    EXPECT_EQ(BatchOptions.InputFile, "/home/me/in.bmp");
    EXPECT_EQ(BatchOptions.SaveFile, "/tmp/out.png");
    EXPECT_EQ(BatchOptions.ExitDelay, 0);
    EXPECT_TRUE(MessagesGoToLog());
    EXPECT_TRUE(Desk().TimerRunning(4));
    EXPECT_EQ(Desk().TimerInterval(4), 1000u);
}

// Defaults are 24, '2', 75 and 3000, and each rejected value leaves its default. ReduceColours
// keeps its low 8 bits before picking a depth: 260 becomes 4, giving depth 4. SlideDelay 25 gives
// 2500 ms. 30000000 is refused because 30000000 times 100 would overflow a 32-bit int.
TEST_F(BatchTest, WordValuesFollowTheirRules)
{
    struct Case {
        const char* Word;
        int Reduce;     // expected ReduceColours
        char Method;    // expected DitherMethod
        int Quality;    // expected DefaultJPEGQuality
        int SlideShow;  // expected SlideShowDuration
    };
    const Case cases[] = {
        {"/ReduceColours=16", 8, '2', 75, 3000}, {"/ReduceColours=5", 4, '2', 75, 3000},
        {"/ReduceColours=0", 1, '2', 75, 3000},  {"/ReduceColours=260", 4, '2', 75, 3000}, // low 8 bits: 4
        {"/DitherPasses=3", 24, '3', 75, 3000},  {"/DitherPasses=x", 24, '2', 75, 3000},
        {"/Quality=80", 24, '2', 80, 3000},      {"/Quality=0", 24, '2', 75, 3000},
        {"/Quality=101", 24, '2', 75, 3000},     {"/SlideDelay=25", 24, '2', 75, 2500},
        {"/SlideDelay=2", 24, '2', 75, 3000},    {"/SlideDelay=-1", 24, '2', 75, 3000}, // never negative
        {"/SlideDelay=30000000", 24, '2', 75, 3000}, // milliseconds that would overflow
    };
    for (const Case& c : cases) {
        // Both records are reset each case so that a value set by the previous word does not carry
        // over.
        Settings = SettingsRecord{};
        BatchOptions = BatchOptionsRecord{};
        Parse({"in.bmp", c.Word});
        EXPECT_EQ(BatchOptions.ReduceColours, c.Reduce) << c.Word;
        EXPECT_EQ(DitherMethod, c.Method) << c.Word;
        EXPECT_EQ(Settings.DefaultJPEGQuality, c.Quality) << c.Word;
        EXPECT_EQ(Settings.SlideShowDuration, c.SlideShow) << c.Word;
    }
}

// /Quality only sets the JPEG quality, so Parse returns 0 and no run starts.
TEST_F(BatchTest, QualityAloneRequestsNoProcessing)
{
    Settings.SaveExifHeaderToFile = true;
    EXPECT_EQ(Parse({"in.jpg", "/Quality=80"}), 0);
    EXPECT_EQ(Settings.DefaultJPEGQuality, 80);
    EXPECT_TRUE(Settings.SaveExifHeaderToFile); // kept as it was read
}

// /StartZAAP clears a request made by earlier words; a processing word after it requests a run
// again.
TEST_F(BatchTest, StartZaapClearsTheRequestOfEarlierWords)
{
    EXPECT_EQ(Parse({"/Negative", "/StartZAAP"}), 0);
    EXPECT_TRUE(BatchOptions.StartZaap);
    EXPECT_EQ(Parse({"/StartZAAP", "/Negative"}), 2);
}

// Rotate=360 still counts as a request, but it stores 0. 270 is stored as the character '7'.
TEST_F(BatchTest, RotateAndFlipValues)
{
    Parse({"in.bmp", "/Rotate=360"});
    EXPECT_TRUE(BatchOptions.ProcessingRequested);
    EXPECT_EQ(BatchOptions.Rotation, 0);
    Parse({"in.bmp", "/Rotate=270", "/Flip=V"});
    EXPECT_EQ(BatchOptions.Rotation, '7');
    EXPECT_EQ(BatchOptions.Flip, 'V');
}

// When timer 4 is refused, Parse returns -1 and logs the message under the input's name.
TEST_F(BatchTest, ARefusedTimerReportsAndFails)
{
    Desk().RefusedTimers.insert(4);
    EXPECT_EQ(Parse({"in.bmp", "/Negative"}), -1);
    EXPECT_EQ(Desk().StandardOutput, "in.bmp: Too many timers open for Batch Processing!\n");
}

// BatchStep runs the single step once, and its open failure appears as exactly one log line. A
// later warning is logged while /Exit is still pending; otherwise it becomes one message box.
TEST_F(BatchTest, LogLinesEndWithTheRunUnlessAnExitFollows)
{
    // A missing input: the run's one step fails, and its message is one log line.
    for (const bool exitWord : {false, true}) {
        SCOPED_TRACE(exitWord);
        Desk().StandardOutput.clear();
        Desk().Messages.clear();
        std::vector<std::string> words = {TempPath("missing.bmp"), "/SaveFile=" + TempPath("out.png")};
        if (exitWord)
            words.push_back("/Exit=1000");
        ASSERT_EQ(Parse(words), 2);
        BatchStep(nullptr);
        EXPECT_EQ(Desk().StandardOutput,
                  TempPath("missing.bmp") + ": Can't open file: <" + TempPath("missing.bmp") + ">\n");

        // What the user does afterwards in the open window gets boxes; while the run's
        // exit is pending, messages still belong to the run.
        ShowWarning(nullptr, "\nCan't open file: <later.bmp>", "View");
        EXPECT_EQ(MessagesGoToLog(), exitWord);
        EXPECT_EQ(Desk().Messages.size(), exitWord ? 0u : 1u);
    }
}

} // namespace
