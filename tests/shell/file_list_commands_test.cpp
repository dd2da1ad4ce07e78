// Stepping through a folder with the navigation commands and their keys, the slide show on
// timer 1 with its messages in the title, and the Setup Slide Show dialog.
#include <filesystem>
#include <fstream>

#include "collections/file_list.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "shell/keys.h"
#include "tests/shell/shell_fixture.h"

namespace {

// A 1 x 1 24-bit BMP whose one pixel is `blue` (so a test can tell which file is shown).
std::vector<std::uint8_t> OnePixelBmp(std::uint8_t blue)
{
    std::vector<std::uint8_t> file(58, 0);
    file[0] = 'B';
    file[1] = 'M';
    file[2] = 58;
    file[10] = 54;
    file[14] = 40;
    file[18] = 1;
    file[22] = 1;
    file[26] = 1;
    file[28] = 24;
    file[54] = blue;
    return file;
}

class FileListCommandsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        folder_ = TempPath("pics");
        std::filesystem::create_directories(folder_);
        // Ten pictures f0.bmp ... f9.bmp, each with its number as its pixel's blue.
        for (int k = 0; k < 10; ++k)
            WriteTempFile("pics/f" + std::to_string(k) + ".bmp", OnePixelBmp(static_cast<std::uint8_t>(k)));
        Settings.SortOrder = 1;
    }

    // The picture "opened" as the Open command leaves things: the list is stale.
    void Open(int k)
    {
        CurrentPath = folder_ + "/f" + std::to_string(k) + ".bmp";
        FileListStale = true;
        ListMode = false;
    }

    // The number of the file shown (its pixel), -1 when none is.
    int Shown() const
    {
        if (!PictureLoaded || !CurrentImage.DibBits || CurrentImage.Width != 1)
            return -1;
        return CurrentImage.DibBits[0];
    }

    std::string folder_;
};

TEST_F(FileListCommandsTest, NavigationCommandsStepAndWrap)
{
    struct Case {
        int OpenedFile; // -1: go on from the previous case
        int Command;
        int Expected;
    };
    const Case cases[] = {
        {9, 22, 0}, // Next from the last shows the first
        {-1, 22, 1},
        {0, 23, 9}, // Previous from the first shows the last
        {4, 24, 0}, // 4 + 5 is the last entry: a step of five wraps
        {3, 24, 8},
        {2, 25, 0}, // Back 5 from the third shows the first
        {-1, 25, 0},
        {7, 148, 0}, // Beginning of File List
    };
    for (const Case& c : cases) {
        if (c.OpenedFile >= 0)
            Open(c.OpenedFile);
        MainWindowCommand(MainWindow, c.Command);
        EXPECT_EQ(Shown(), c.Expected) << "command " << c.Command << " after " << c.OpenedFile;
        EXPECT_EQ(CurrentPath, folder_ + "/f" + std::to_string(c.Expected) + ".bmp");
    }
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(Desk().Title, CurrentImage.Title);
    EXPECT_EQ(CurrentImage.Title, "QOB (f0.bmp 1x1x24 RGB)");
}

TEST_F(FileListCommandsTest, StepsFollowTheNextFileBorderAndCursorSettings)
{
    struct Case {
        bool Border, Cursor;
        char Mode;
    };
    // Without the border a stepped picture is shown full screen without one; with it the
    // DefaultViewFull setting (NORMAL here) chooses.
    for (const Case c : {Case{false, false, 'B'}, Case{true, true, 'N'}}) {
        Settings.NextFileBorder = c.Border;
        Settings.NextFileCursor = c.Cursor;
        Open(1);
        MainWindowCommand(MainWindow, 22);
        EXPECT_EQ(Shown(), 2);
        EXPECT_EQ(ViewMode, c.Mode);
        EXPECT_EQ(Desk().CursorVisible, c.Cursor);
        EXPECT_EQ(CursorWanted, c.Cursor);
    }
}

TEST_F(FileListCommandsTest, TheKeysReachTheCommands)
{
    struct Case {
        int Key;
        bool Shift, Ctrl;
        int Expected;
    };
    // From f2.bmp each time.
    const Case cases[] = {
        {'L', false, false, 3}, {'L', true, false, 1},   {'L', false, true, 7},
        {'L', true, true, 0},   {VK_HOME, false, true, 0}, {VK_DOWN, false, false, 3},
        {VK_UP, false, false, 1},
    };
    for (const Case& c : cases) {
        Open(2);
        CurrentImage.Height = 1; // not a tall picture: the arrows step
        MainWindowKeyDown(MainWindow, c.Key, c.Shift, c.Ctrl);
        EXPECT_EQ(Shown(), c.Expected) << c.Key << " shift " << c.Shift << " ctrl " << c.Ctrl;
    }
}

TEST_F(FileListCommandsTest, AnOpenedFileOutsideTheListStartsAtTheFirst)
{
    // The file's type is not listed: Next shows the first entry of the list.
    Open(3);
    CurrentPath = folder_ + "/other.png";
    MainWindowCommand(MainWindow, 22);
    EXPECT_EQ(Shown(), 0);
}

TEST_F(FileListCommandsTest, AnEmptyListIsReported)
{
    Open(0);
    CurrentPath = TempPath("empty/a.bmp");
    std::filesystem::create_directories(TempPath("empty"));
    MainWindowCommand(MainWindow, 22);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "No file found, change directory or set different file types");
    EXPECT_EQ(Desk().Messages[0].Caption, "Viewer");
}

TEST_F(FileListCommandsTest, TheSlideShowStepsOnTimerOneAndStops)
{
    Settings.SlideShowDuration = 2000;
    Open(8);
    MainWindowCommand(MainWindow, 23); // Previous: the show then runs backwards
    ASSERT_EQ(Shown(), 7);
    Settings.SlideShowCursor = false;
    MainWindowCommand(MainWindow, 21);
    EXPECT_TRUE(SlideShowRunning);
    EXPECT_FALSE(Desk().CursorVisible);
    EXPECT_TRUE(Desk().TimerRunning(1));
    EXPECT_EQ(Desk().TimerInterval(1), 2000u);
    EXPECT_EQ(Shown(), 7) << "the first picture changes only when the timer fires";
    Desk().FireTimer(1);
    EXPECT_EQ(Shown(), 6);
    Desk().FireTimer(1);
    EXPECT_EQ(Shown(), 5);

    // During the show a message goes to the title, not into a box.
    std::filesystem::remove(folder_ + "/f4.bmp");
    Desk().FireTimer(1);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_NE(Desk().Title.find("f4.bmp"), std::string::npos) << Desk().Title;

    MainWindowCommand(MainWindow, 21);
    EXPECT_FALSE(SlideShowRunning);
    EXPECT_FALSE(Desk().TimerRunning(1));
    EXPECT_EQ(MessageRoute.TitleHolders & TitleForSlideShow, 0u);
}

TEST_F(FileListCommandsTest, ASlideShowOverAnEmptyListStopsWithAMessage)
{
    Open(0);
    CurrentPath = TempPath("empty/a.bmp");
    std::filesystem::create_directories(TempPath("empty"));
    MainWindowCommand(MainWindow, 21);
    Desk().FireTimer(1);
    EXPECT_FALSE(SlideShowRunning);
    EXPECT_FALSE(Desk().TimerRunning(1));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No file found, change directory or set different file types"});
}

TEST_F(FileListCommandsTest, ARefusedTimerIsReported)
{
    Desk().RefusedTimers = {1};
    Open(0);
    MainWindowCommand(MainWindow, 21);
    EXPECT_FALSE(SlideShowRunning);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Too many timers open for slide show!"});
}

TEST_F(FileListCommandsTest, ADirectiveListStartsItsSlideShow)
{
    const std::string list = TempPath("show.lst");
    std::ofstream(list) << "#AutoStartSlideShow\n#SlideDelay=40\n" << folder_ << "/f6.bmp\n" << folder_ << "/f2.bmp\n";
    Open(0);
    CurrentPath = list;
    std::uint32_t kind = 0;
    ASSERT_EQ(FileKindFromName(list, kind), 0);
    CurrentImage.FileKind = kind;
    ReopenPending = true;
    MainWindowCommand(MainWindow, 2); // Open: the list is read, then Load Next File follows
    EXPECT_TRUE(ListMode);
    EXPECT_TRUE(SlideShowRunning);
    EXPECT_EQ(Desk().TimerInterval(1), 4000u);
    EXPECT_EQ(Shown(), 6);
    Desk().FireTimer(1);
    EXPECT_EQ(Shown(), 2);
    Desk().FireTimer(1);
    EXPECT_EQ(Shown(), 6) << "the list is not replaced by a folder scan";
}

TEST_F(FileListCommandsTest, SetupSlideShowDialog)
{
    Settings.SlideShowDuration = 5000;
    Settings.SortOrder = -6;
    Settings.DefaultViewFull = FULL;
    Open(3);
    // The dialog opens with the settings, then takes a new order (size, reversed), a new
    // delay and only the BMP type.
    Desk().DialogScripts.push_back({{DialogStep::Press, 1068},
                                    {DialogStep::SetChecked, 1010, "", 1},
                                    {DialogStep::Press, 1010},
                                    {DialogStep::Press, 37},
                                    {DialogStep::SetText, 1022, "7"},
                                    {DialogStep::SetChecked, 1103, "", 1},
                                    {DialogStep::Press, 1039},
                                    {DialogStep::Press, IDOK}});
    MainWindowCommand(MainWindow, 26);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    const RecordedDialog& shown = Desk().DialogsShown[0];
    EXPECT_EQ(shown.ResourceName, "SlideShowSetupDlg");
    EXPECT_TRUE(shown.UnknownControls.empty());
    EXPECT_TRUE(shown.Checks.at(31)) << "reverse order stays checked";
    EXPECT_FALSE(shown.Checks.at(1011));
    EXPECT_EQ(Settings.SortOrder, -5);
    EXPECT_EQ(Settings.SlideShowDuration, 7000);
    EXPECT_EQ(Settings.DefaultViewFull, BIG);
    EXPECT_TRUE(Settings.NextFileBorder);
    EXPECT_TRUE(FileList.FileTypeFlags[0]);
    EXPECT_FALSE(FileList.FileTypeFlags[4]);
    EXPECT_EQ(FileList.Entries.size(), 10u);
    ASSERT_GE(FileList.Position, 0);
    EXPECT_EQ(FileList.Entries[FileList.Position].Name, "f3.bmp") << "the current file is found again";

    // Restore Defaults changes the settings at once; Cancel does not undo it.
    Desk().DialogScripts.push_back({{DialogStep::Press, 1101}, {DialogStep::Press, IDCANCEL}});
    MainWindowCommand(MainWindow, 26);
    EXPECT_EQ(Settings.SortOrder, 1);
    EXPECT_EQ(Settings.SlideShowDuration, 3000);
    EXPECT_EQ(Settings.DefaultJPEGQuality, 90);
    EXPECT_EQ(Settings.DefaultViewFull, BIG);
    EXPECT_FALSE(Settings.NextFileBorder);
    EXPECT_TRUE(FileList.FileTypeFlags[4]);
    EXPECT_EQ(Desk().DialogsShown[1].Texts.at(1022), "3");
}

} // namespace
