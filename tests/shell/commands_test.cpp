// The command table: start-up, guards, menus and their state, Open, Exit, timers.
#include <set>

#include "formats/bmp.h"
#include "resources/opening_bitmap.h"
#include "shell/keys.h"
#include "shell/main_window.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Fixture that records every command a test connects, so its TearDown can disconnect them.
class CommandsTest : public ShellTest {
protected:
    // The connected commands are cleared before the base fixture's TearDown runs. A command
    // connected twice is listed, and cleared, twice.
    void TearDown() override
    {
        // Commands connected by a test go back to the program's own set.
        for (int command : connected_)
            ConnectCommand(command, nullptr);
        ShellTest::TearDown();
    }
    // Only connections made through here are undone. A direct ConnectCommand call, as in the
    // unconnected-command test, is not recorded.
    void Connect(int command, CommandHandler handler)
    {
        ConnectCommand(command, handler);
        connected_.push_back(command);
    }

private:
    std::vector<int> connected_;
};

// Count of CountCall invocations. It is global, so tests reset it before use.
int Calls = 0;
void CountCall(WindowHandle) { ++Calls; }
// Marks an animation as loaded and playing (or not) without frames: the guards read no more.
void SetAnimationPlaying(bool playing)
{
    // FramesLoaded stands for "playing" here, and Paused is cleared so the guards treat the
    // animation as running.
    GifAnimation.FramesLoaded = playing;
    GifAnimation.Paused = false;
}

// Depth-first walk of the nested menu. Entries with Command 0 are not collected, but their
// children still are. The pointers refer into items and remain valid only while that menu lives.
void CollectItems(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out)
{
    for (const MenuItem& item : items) {
        if (item.Command != 0)
            out.push_back(&item);
        CollectItems(item.Items, out);
    }
}

TEST_F(CommandsTest, StartWithTheOpeningBitmapTitledQuobrix)
{
    // An empty argument list makes start-up show the opening bitmap.
    ASSERT_EQ(CreateMainWindow(MainWindow, {}), 0);
    EXPECT_EQ(Desk().Title, "Quobrix");
    EXPECT_TRUE(OpeningBitmapShown);
    EXPECT_TRUE(PictureLoaded);
    EXPECT_EQ(Desk().Menu.Name, "VIEWER");
    EXPECT_EQ(CurrentImage.Width, OpeningBitmapWidth);

    // Painted at its natural size at the top left.
    Desk().Paint();
    ASSERT_EQ(Desk().PaintCalls.size(), 1u);
    EXPECT_EQ(Desk().PaintCalls[0].Destination, (PixelRect{0, 0, OpeningBitmapWidth, OpeningBitmapHeight}));
    const BitmapView bitmap = OpeningBitmap();
    // The opening bitmap's rows are stored bottom-up, so its top-left pixel is in the last row, at
    // (Height - 1) * Stride. Each pixel is stored blue, green, red.
    const std::uint8_t* topLeft = bitmap.Bits + (bitmap.Height - 1) * bitmap.Stride;
    EXPECT_EQ(Desk().FramePixel(0, 0), (std::uint32_t{topLeft[2]} << 16) | (topLeft[1] << 8) | topLeft[0]);
    EXPECT_EQ(Desk().Title, "Quobrix");

    // Save As, Print and the filters are greyed; Open is not.
    for (int popup = 0; popup < 6; ++popup)
        MainWindowInitMenuPopup(MainWindow, popup);
    EXPECT_FALSE(Desk().MenuItemEnabled(5));
    EXPECT_FALSE(Desk().MenuItemEnabled(7));
    EXPECT_FALSE(Desk().MenuItemEnabled(60));
    EXPECT_FALSE(Desk().MenuItemEnabled(19));
    EXPECT_FALSE(Desk().MenuItemEnabled(28));
    EXPECT_FALSE(Desk().MenuItemEnabled(144));
    EXPECT_TRUE(Desk().MenuItemEnabled(2));
    EXPECT_TRUE(Desk().MenuItemEnabled(8));
    EXPECT_TRUE(Desk().MenuItemEnabled(10));

    // Keys marked for it are ignored on the opening bitmap; a zoom is not.
    Key('T');
    Key('A');
    EXPECT_TRUE(Desk().FileDialogsShown.empty());
    // 'D' switches to double size, so the painted destination doubles in both directions.
    Key('D');
    EXPECT_EQ(ViewMode, 'D');
    Desk().Paint();
    EXPECT_EQ(Desk().PaintCalls[0].Destination, (PixelRect{0, 0, 2 * OpeningBitmapWidth, 2 * OpeningBitmapHeight}));
}

TEST_F(CommandsTest, ACommandLineFileThatFailsBringsUpTheOpenDialog)
{
    // Only three bytes, "BM" and a zero, so the load fails. The path is quoted as on a command
    // line, and CurrentPath keeps it without the quotes.
    const std::string path = WriteTempFile("broken file.bmp", {'B', 'M', 0});
    ASSERT_EQ(CreateMainWindow(MainWindow, {"\"" + path + "\""}), 0);
    EXPECT_EQ(CurrentPath, path);
    EXPECT_FALSE(OpeningBitmapShown);
    EXPECT_FALSE(PictureLoaded);
    // The fixture has no dialog answer queued, so this Open dialog is cancelled.
    ASSERT_EQ(Desk().FileDialogsShown.size(), 1u); // Open, cancelled
    EXPECT_EQ(Desk().FileDialogsShown[0].Filters.front().Text, "Bitmap Files (*.BMP)");
}

TEST_F(CommandsTest, AFailingOpenOffersTheDialogAgainUntilCancelled)
{
    MakePicture(20, 10);
    const std::string bad = WriteTempFile("bad.bmp", {0, 1, 2});
    FileDialogRequest answer;
    answer.FileName = bad;
    answer.SelectedFilter = 1;
    // Both answers pick the same unreadable file: two failed loads, then a third dialog that is
    // cancelled.
    Desk().FileDialogAnswers = {answer, answer};
    Command(2);
    EXPECT_EQ(Desk().FileDialogsShown.size(), 3u);
    EXPECT_EQ(CurrentPath, bad);
    EXPECT_FALSE(PictureLoaded);
    // Nothing is painted and the picture commands are refused and greyed.
    Desk().Paint();
    EXPECT_TRUE(Desk().PaintCalls.empty());
    EXPECT_FALSE(CommandAllowed(19));
    EXPECT_FALSE(MenuItemEnabled(5));
}

TEST_F(CommandsTest, OpenLoadsTheChosenFileAndShowsIt)
{
    MakePicture(30, 20);
    const std::string path = TempPath("chosen.bmp");
    // Saves the current 30 x 20 picture so that opening the file can be compared with its pixels.
    ASSERT_EQ(WriteBmpFile(MainWindow, path, "BMP Viewer"), 0);
    const auto pixels = AllPixels();
    MakePicture(5, 5);
    // Command 2 with no answer queued shows one dialog that is cancelled; the 'O' key then shows
    // the second dialog, which takes the queued answer.
    Command(2);
    FileDialogRequest answer;
    answer.FileName = path;
    answer.SelectedFilter = 1;
    Desk().FileDialogAnswers = {answer};
    Key('O');
    ASSERT_EQ(Desk().FileDialogsShown.size(), 2u); // the first one was cancelled
    EXPECT_EQ(CurrentPath, path);
    EXPECT_TRUE(PictureLoaded);
    EXPECT_EQ(AllPixels(), pixels);
    EXPECT_EQ(Desk().Title, "QOB (chosen.bmp 30x20x24 RGB)");
    EXPECT_EQ(Desk().ClientSize(MainWindow).Height, 20);
    Desk().Paint();
    EXPECT_EQ(Desk().FramePixel(29, 19), pixels.back());

    // ReOpen loads the same file again without a dialog.
    Command(19);
    Command(3);
    EXPECT_EQ(Desk().FileDialogsShown.size(), 2u);
    EXPECT_EQ(AllPixels(), pixels);
    EXPECT_FALSE(UndoAvailable());
}

TEST_F(CommandsTest, ReOpenSkipsTheDialog)
{
    MakePicture(20, 10);
    // A one-byte file that cannot be loaded.
    CurrentPath = WriteTempFile("again.bmp", {0});
    Command(3);
    // The load fails (the file is no picture), which offers the dialog once.
    EXPECT_EQ(Desk().FileDialogsShown.size(), 1u);
    EXPECT_FALSE(ReopenPending);
}

TEST_F(CommandsTest, GuardsRefuseCommands)
{
    MakePicture(4, 2);
    Connect(21, CountCall);
    Calls = 0;

    // While ZaapActive is set, both the flip (19) and the connected command 21 are refused.
    ZaapActive = true;
    Command(19);
    Command(21);
    EXPECT_EQ(PixelAt(0, 0), Checker(0, 0)); // not flipped
    EXPECT_EQ(Calls, 0);
    ZaapActive = false;

    SetAnimationPlaying(true);
    Command(19);
    EXPECT_EQ(PixelAt(0, 0), Checker(0, 0));
    Command(21); // the slide show has no animation guard
    EXPECT_EQ(Calls, 1);
    SetAnimationPlaying(false);

    // Once the guards are lifted, the flip runs: pixel (0, 0) of the 4-wide picture now holds
    // Checker(3, 0).
    Command(19);
    EXPECT_EQ(PixelAt(0, 0), Checker(3, 0));

    // The quick JPEG save needs a JPEG Save As before it.
    EXPECT_FALSE(CommandAllowed(4));
    SavePath = TempPath("out.jpg");
    EXPECT_TRUE(CommandAllowed(4));
    SaveKind = 0;
    EXPECT_FALSE(CommandAllowed(4));

    // Show/Hide Cursor is refused while the opening bitmap shows.
    OpeningBitmapShown = true;
    // The command is refused, so CursorWanted keeps its value.
    Command(150);
    EXPECT_TRUE(CursorWanted);
}

TEST_F(CommandsTest, AnUnconnectedCommandIsGreyedAndWarnsOnlyWhenAsked)
{
    MakePicture(4, 2);
    // Made directly rather than through Connect, so TearDown does not record it.
    ConnectCommand(38, nullptr); // as a command whose subsystem has not joined
    EXPECT_FALSE(MenuItemEnabled(38));
    Command(38);
    EXPECT_TRUE(Desk().Messages.empty());
    // With WarningFlag set, the same unconnected command posts one message instead of doing
    // nothing.
    Settings.WarningFlag = true;
    Command(38);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "This File Menu Option Not Yet Implemented!");
    EXPECT_EQ(Desk().Messages[0].Caption, "Viewer");

    Connect(38, CountCall);
    EXPECT_TRUE(MenuItemEnabled(38));
}

TEST_F(CommandsTest, MenuStateFollowsTheShell)
{
    MakePicture(4, 2);
    for (int popup = 0; popup < 6; ++popup)
        MainWindowInitMenuPopup(MainWindow, popup);
    EXPECT_TRUE(Desk().MenuItemEnabled(5));
    EXPECT_TRUE(Desk().MenuItemEnabled(19));
    EXPECT_FALSE(Desk().MenuItemEnabled(50)); // nothing to undo
    EXPECT_FALSE(Desk().MenuItemEnabled(156)); // not a JPEG file

    // After command 20 changes the picture, undo (50) becomes available once the popups are
    // rebuilt.
    Command(20);
    MainWindowInitMenuPopup(MainWindow, 1);
    MainWindowInitMenuPopup(MainWindow, 3);
    EXPECT_TRUE(Desk().MenuItemEnabled(144));
    EXPECT_TRUE(Desk().MenuItemEnabled(50));

    // While the ZTreeWin link runs, editing and turning are greyed.
    ZaapActive = true;
    EXPECT_FALSE(MenuItemEnabled(19));
    EXPECT_FALSE(MenuItemEnabled(28));
    EXPECT_TRUE(MenuItemEnabled(8));
    ZaapActive = false;

    // A playing animation greys editing, not turning.
    SetAnimationPlaying(true);
    MainWindowInitMenuPopup(MainWindow, 3);
    EXPECT_FALSE(Desk().MenuItemEnabled(19));
    EXPECT_TRUE(Desk().MenuItemEnabled(28));
    // Paused (single-stepping) is not playing.
    GifAnimation.Paused = true;
    MainWindowInitMenuPopup(MainWindow, 3);
    EXPECT_TRUE(Desk().MenuItemEnabled(19));
    SetAnimationPlaying(false);

    // Check marks are refreshed by MainWindowInitMenu, not by the popup initialisation.
    SlideShowRunning = true;
    MainWindowInitMenu(MainWindow);
    EXPECT_TRUE(Desk().MenuItemChecked(21));
    EXPECT_FALSE(Desk().MenuItemChecked(52));
    SlideShowRunning = false;
}

TEST_F(CommandsTest, EveryMenuItemHasATableEntryAndTheKeyTextOfItsCommand)
{
    std::vector<const MenuItem*> items;
    CollectItems(ViewerMenu().Popups, items);
    std::set<int> seen;
    for (const MenuItem* item : items) {
        // Each menu command must have an entry in the command table.
        EXPECT_NE(FindCommand(item->Command), nullptr) << item->Command;
        seen.insert(item->Command);
    }
    // Every command number of the menu table is offered.
    for (int command : {2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                        27, 28, 29, 30, 38, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 60, 70, 81, 82, 83,
                        90, 91, 97, 98, 110, 111, 112, 120, 134, 135, 137, 140, 144, 145, 148, 150, 151, 152,
                        153, 154, 156, 157, 158, 159, 160, 166, 167, 168, 169, 170, 200, 400, 515, 1050, 1209,
                        1210, 1300})
        EXPECT_TRUE(seen.count(command)) << command;
    // The text after the tab shows the key of each command.
    for (const MenuItem* item : items) {
        if (item->Command == 19) {
            EXPECT_EQ(item->Text, "Flip &Horizontally\tT");
        }
        if (item->Command == 515) {
            EXPECT_EQ(item->Text, "Reduce Colour &Depth\tCtrl+D");
        }
    }
    ASSERT_EQ(ZaapMenu().Popups.size(), 2u);
    EXPECT_EQ(ZaapMenu().Popups[0].Text, "&Stop ZAAP function\t=");
    EXPECT_EQ(ZaapMenu().Popups[1].Text, "E&xit\tCtrl+ESC or Enter");
}

TEST_F(CommandsTest, EnterAsksBeforeLeavingAndShiftEnterDoesNot)
{
    MakePicture(4, 2);
    Key(VK_RETURN);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Do you wish to exit QOB?");
    EXPECT_EQ(Desk().Messages[0].Caption, "Leave QOB?");
    // No is the default button, so a plain answer does not close the window.
    EXPECT_EQ(Desk().Messages[0].Style, unsigned{MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2});
    EXPECT_FALSE(Desk().Closed); // No is the default answer

    // The next message box answers Yes; Escape asks the same question and then closes.
    Desk().BoxAnswers = {IDYES};
    Key(VK_ESCAPE);
    EXPECT_TRUE(Desk().Closed);
}

TEST_F(CommandsTest, ShiftEnterLeavesAtOnceAndEnterOverASheetPictureReturnsToTheSheet)
{
    MakePicture(4, 2);
    // With ThumbnailMode 2, Enter steps back to mode 1 instead of asking to exit.
    ThumbnailMode = 2;
    Key(VK_RETURN);
    EXPECT_EQ(ThumbnailMode, 1);
    EXPECT_FALSE(Desk().Closed);
    EXPECT_TRUE(Desk().Messages.empty());

    ThumbnailMode = 0;
    // The second argument marks Shift as held.
    Key(VK_RETURN, true);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_TRUE(Desk().Closed);
}

TEST_F(CommandsTest, ExitClosesTheWindowAndFreesThePicture)
{
    MakePicture(4, 2);
    // A running timer shows that Exit stops it.
    Desk().SetTimer(MainWindow, 1, 1000);
    Command(8);
    EXPECT_TRUE(Desk().Closed);
    EXPECT_FALSE(Desk().TimerRunning(1));
    EXPECT_EQ(CurrentImage.DibBits, nullptr);
}

TEST_F(CommandsTest, AnUnknownTimerReportsAZaapError)
{
    // Timer id 9 matches no known timer, so the ZAAP error message is posted.
    MainWindowTimer(MainWindow, 9);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Unspecified ZAAP Error");
}

TEST_F(CommandsTest, AboutShowsTheProgramAndItsVersion)
{
    Command(112);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "AboutBox");
    EXPECT_EQ(Desk().DialogsShown[0].Result, IDOK);
}

TEST_F(CommandsTest, TheCursorFollowsCommaAndOtherKeys)
{
    MakePicture(4, 2);
    // Each comma toggles the cursor. Any other key, here 'N', makes it wanted and visible again.
    Key(VK_OEM_COMMA);
    EXPECT_FALSE(CursorWanted);
    EXPECT_FALSE(Desk().CursorVisible);
    Key(VK_OEM_COMMA);
    EXPECT_TRUE(Desk().CursorVisible);
    Key(VK_OEM_COMMA);
    Key('N');
    EXPECT_TRUE(CursorWanted);
    EXPECT_TRUE(Desk().CursorVisible);
}

TEST_F(CommandsTest, ReduceColourDepthRunsItsDialogThenShowsThePicture)
{
    MakePicture(8, 8);
    // The fixture's menu state and the guard agree; when the command is not linked, the test is
    // skipped.
    EXPECT_EQ(MenuItemEnabled(515), CommandAllowed(515));
    if (!CommandAllowed(515))
        GTEST_SKIP() << "the colour-reduction command is not linked";
    // The dialog script sets control 130 to "1", presses control 600, then presses OK.
    Desk().DialogScripts.push_back({{DialogStep::SetText, 130, "1", 0}, {DialogStep::Press, 600, "", 0},
                                    {DialogStep::Press, IDOK, "", 0}});
    // The third argument marks Ctrl as held, which matches the "Ctrl+D" key text of command 515.
    Key('D', false, true);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "ColourDepthDlg");
    EXPECT_TRUE(Desk().DialogsShown[0].UnknownControls.empty());
    // One undo snapshot is taken before the reduction.
    EXPECT_EQ(UndoStore.SnapshotCount, 1);
    for (std::uint32_t colour : AllPixels())
        EXPECT_TRUE(colour == 0x000000u || colour == 0xFFFFFFu) << std::hex << colour;
}

TEST_F(CommandsTest, ExitWritesTheSettings)
{
    ASSERT_EQ(CreateMainWindow(MainWindow, {}), 0);
    Command(8);
    // The settings file is written under the fixture's temporary directory.
    EXPECT_FALSE(ReadFileBytes(temp_.string() + "/quobrix/QOB.INI").empty());
}

} // namespace
