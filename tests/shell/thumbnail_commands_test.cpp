// The thumbnail-sheet commands: Build ThumbNails, a right click on a sheet and Escape back
// to it at its scroll positions, a saved and reopened database whose clicks open the same
// files, and the ThumbNail Setup dialog.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "collections/file_list.h"
#include "collections/thumbnails.h"
#include "formats/jpeg.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/bmp_fixture.h"

namespace {

// Fixture that writes three BMPs of different sizes into a folder in the test's temporary space
// and points the file list at it, so a thumbnail sheet has known files in known cells.
class ThumbnailCommandsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The folder lies inside the temporary space that HeadlessTest removes in TearDown.
        folder_ = TempPath("pics");
        std::filesystem::create_directories(folder_);
        FileList.Directory = folder_;
        // The tests below expect a.bmp, b.bmp and c.bmp in that order, in cells 0, 1 and 2.
        Settings.SortOrder = 1;
        // Each picture has its own width and height, so an opened cell can be told apart by its
        // size alone.
        Put("a.bmp", 40, 30, 0xFF0000);
        Put("b.bmp", 64, 20, 0x00FF00);
        Put("c.bmp", 10, 90, 0x0000FF);
    }

    void Put(const std::string& name, int width, int height, std::uint32_t colour)
    {
        // Column 0 gets the complement of the colour and every other column gets the colour
        // itself; for 0xFF0000 the first column is 0x00FFFF.
        const auto bytes = MakeBmpFile(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                       [colour](int x, int) { return x == 0 ? 0xFFFFFFu - colour : colour; });
        std::ofstream(folder_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The middle of cell (column, row from the top) in sheet pixels.
    static void CellCentre(int column, int row, int& x, int& y)
    {
        const SheetLayoutRecord& l = SheetLayout;
        // Each cell is one thumbnail plus one margin wide, with half a margin before the
        // thumbnail; with ThumbWidth 100 and HorMargin 20, column 1 gives 120 + 10 + 50 = 180.
        x = (l.ThumbWidth + l.HorMargin) * column + l.HorMargin / 2 + l.ThumbWidth / 2;
        // Rows split the sheet height evenly; with SheetHeight 480 and 4 rows, row 1 gives 480 / 4
        // + 60 = 180. The product row * SheetHeight is divided once, so it is not rounded before
        // the row count is applied.
        y = row * l.SheetHeight / l.Rows + l.SheetHeight / l.Rows / 2;
    }

    // Only a right-button press is sent, and the tests treat that press as a thumbnail hit.
    void RightClick(int x, int y) { MainWindowMouse(MainWindow, MouseAction::RightDown, x, y, false, false); }

    std::string folder_;
};

TEST_F(ThumbnailCommandsTest, AClickOpensThePictureAndEscapeBringsTheSheetBackWhereItWasScrolled)
{
    // With 'Z' the sheet size comes from the custom width and height, giving the 2000 x 1500 sheet
    // checked below.
    ThumbnailSettings.SheetSize = 'Z';
    ThumbnailSettings.CustomSheetWidth = 2000;
    ThumbnailSettings.CustomSheetHeight = 1500;
    // Command 134 builds the sheet from the file list and shows it as the picture named Sheet00,
    // in mode 1.
    Command(134);
    ASSERT_EQ(ThumbnailMode, 1);
    EXPECT_EQ(CurrentPath, "Sheet00");
    EXPECT_EQ(Desk().Title, "QOB ThumbNails (Sheet00 2000x1500x24 RGB Thumbnails 0 to 3 of 3)");
    ASSERT_EQ(CurrentImage.Width, 2000);
    // Kept so the test can check that going back to the sheet gives the same pixels.
    const std::vector<std::uint32_t> sheet = AllPixels();

    HorizontalScroll = 100;
    VerticalScroll = 10;
    int x = 0, y = 0;
    CellCentre(1, 0, x, y);
    // The window point is the sheet point less the scroll, so with scrolls of 100 and 10 this
    // press lands on the centre of cell (1, 0), which holds b.bmp.
    RightClick(x - 100, y - 10);
    // Mode 2 holds while a picture opened from the sheet is shown.
    EXPECT_EQ(ThumbnailMode, 2);
    EXPECT_EQ(CurrentImage.Width, 64);
    EXPECT_EQ(CurrentImage.Height, 20);
    EXPECT_EQ(CurrentPath, folder_ + "/b.bmp");
    EXPECT_EQ(Desk().Title, "Thumbs Sheet00 (" + folder_ + "/b.bmp 64x20x24 RGB)");

    Command(134); // ignored while a picture of the sheet is shown
    EXPECT_EQ(CurrentImage.Width, 64);

    // Escape goes back to the sheet instead of closing the window, and keeps both scroll
    // positions.
    Key(VK_ESCAPE);
    EXPECT_EQ(ThumbnailMode, 1);
    EXPECT_FALSE(Desk().Closed);
    ASSERT_EQ(CurrentImage.Width, 2000);
    EXPECT_TRUE(AllPixels() == sheet);
    EXPECT_EQ(HorizontalScroll, 100);
    EXPECT_EQ(VerticalScroll, 10);
    // Back on the sheet, the title no longer carries the range of thumbnails.
    EXPECT_EQ(Desk().Title, "QOB ThumbNails (Sheet00 2000x1500x24 RGB)");

    // Enter does the same; an empty cell after the last file opens the last file.
    CellCentre(SheetLayout.Columns - 1, SheetLayout.Rows - 1, x, y);
    // The last cell of the last row lies past the three files, yet the press opens c.bmp.
    RightClick(x - 100, y - 10);
    EXPECT_EQ(CurrentPath, folder_ + "/c.bmp");
    Key(VK_RETURN);
    EXPECT_EQ(ThumbnailMode, 1);
    EXPECT_TRUE(AllPixels() == sheet);

    // Stepping through the list leaves the sheet behind: a right click is no longer a
    // thumbnail's.
    Command(22);
    EXPECT_EQ(ThumbnailMode, 0);
}

TEST_F(ThumbnailCommandsTest, ASavedDatabaseReopensAsTheSheetAndItsClicksOpenTheSameFiles)
{
    // 'C' gives a 640 x 480 sheet, as checked after reloading.
    ThumbnailSettings.SheetSize = 'C';
    ThumbnailSettings.ThumbnailSize = 'A';
    Command(134);
    ASSERT_EQ(ThumbnailMode, 1);
    const std::vector<std::uint32_t> sheet = AllPixels();
    // The layout is copied before it is cleared below, so the rows and columns of the reloaded
    // sheet can be compared.
    const SheetLayoutRecord layout = SheetLayout;
    const std::string tns = TempPath("sheet.tns");
    ASSERT_EQ(WriteJpeg(MainWindow, tns, "QOB", true), 0);

    // Elsewhere: another list, normal viewing.
    FileList.Entries = {{"x.bmp"}, {"y.bmp"}};
    // The list, folder, mode and layout all get other values, so whatever matches after the load
    // came from the file.
    FileList.Directory = "/nowhere";
    ThumbnailMode = 0;
    SheetLayout = SheetLayoutRecord{};
    ASSERT_GE(LoadPicture(tns), 0);
    EXPECT_EQ(ThumbnailMode, 1);
    // The reloaded list holds the sheet's three files with full paths, not the two names set
    // above.
    ASSERT_EQ(FileList.Entries.size(), 3u);
    EXPECT_EQ(FileList.Entries[0].Name, folder_ + "/a.bmp");
    EXPECT_EQ(FileList.Entries[2].Name, folder_ + "/c.bmp");
    EXPECT_EQ(SheetNumber, 0);
    EXPECT_EQ(SheetLayout.Rows, layout.Rows);
    EXPECT_EQ(SheetLayout.Columns, layout.Columns);
    EXPECT_EQ(SheetLayout.SheetWidth, 640);
    EXPECT_EQ(SheetLayout.SheetHeight, 480);
    ASSERT_EQ(CurrentImage.Width, 640);
    ASSERT_EQ(CurrentImage.Height, 480);
    // The same pixels within JPEG's loss.
    const std::vector<std::uint32_t> back = AllPixels();
    // Mean absolute error per channel: each pixel adds its red, green and blue differences, and a
    // 640 x 480 sheet has 921600 channel values to divide by.
    double total = 0;
    for (std::size_t k = 0; k < back.size(); ++k)
        for (int shift : {0, 8, 16})
            total += std::abs(int((back[k] >> shift) & 0xFF) - int((sheet[k] >> shift) & 0xFF));
    EXPECT_LT(total / (3.0 * back.size()), 4.0);

    int x = 0, y = 0;
    CellCentre(0, 0, x, y);
    // No scroll is set here, so the window point is the sheet point.
    RightClick(x, y);
    EXPECT_EQ(ThumbnailMode, 2);
    EXPECT_EQ(CurrentPath, folder_ + "/a.bmp");
    EXPECT_EQ(CurrentImage.Width, 40);
}

TEST_F(ThumbnailCommandsTest, IllegalSizesLeaveThePictureAndItsModeAsTheyWere)
{
    MakePicture(50, 40);
    ThumbnailSettings.SheetSize = 'C';
    // These sizes, with zero thumbnails across, give a 0 * 0 thumbnail, which the command refuses
    // with one message box.
    ThumbnailSettings.ThumbnailSize = 'E';
    ThumbnailSettings.ThumbnailsAcross = 0;
    Command(134);
    EXPECT_EQ(ThumbnailMode, 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Illegal Thumbnail or Sheet Sizes\nSheet = 640 * 480, Thumbnail = 0 * 0");
    EXPECT_EQ(Desk().Messages[0].Caption, "Viewer");
    // The picture shown before the command stays as it was.
    EXPECT_EQ(CurrentImage.Width, 50);
}

TEST_F(ThumbnailCommandsTest, AClickOnASheetWithNoFilesDoesNothing)
{
    MakePicture(50, 40);
    FileList.Entries.clear();
    // Mode 1 is forced on a plain picture with an empty list, so the press has no file to open.
    ThumbnailMode = 1;
    const std::vector<std::uint32_t> before = AllPixels();
    RightClick(10, 10);
    EXPECT_EQ(ThumbnailMode, 1);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_TRUE(AllPixels() == before);
}

TEST_F(ThumbnailCommandsTest, TheSetupDialogStoresTheChoicesAndRestartsTheSheets)
{
    // Set to a nonzero value so the test can see the dialog's OK set it back to 0.
    NextSheetFile = 3;
    // The script plays against the dialog in order: presses, text entries and check marks by
    // control number, then OK.
    Desk().DialogScripts.push_back({{DialogStep::Press, 608},
                                    {DialogStep::SetText, 644, "700"},
                                    {DialogStep::SetText, 645, "500"},
                                    {DialogStep::Press, 635},
                                    {DialogStep::SetText, 646, "50"},
                                    {DialogStep::SetText, 647, "60"},
                                    {DialogStep::SetChecked, 610, "", 0},
                                    {DialogStep::SetChecked, 642, "", 1},
                                    {DialogStep::Press, IDOK}});
    Command(135);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    const RecordedDialog& dialog = Desk().DialogsShown[0];
    EXPECT_EQ(dialog.ResourceName, "THUMBSETUPDLG");
    // Every control the script names exists in the dialog.
    EXPECT_TRUE(dialog.UnknownControls.empty());
    // The dialog records controls 648 and 649 as disabled.
    EXPECT_EQ(dialog.Disabled, (std::set<int>{648, 649}));
    // The presses and typed texts come back as 'Z' sizes holding the custom values.
    EXPECT_EQ(ThumbnailSettings.SheetSize, 'Z');
    EXPECT_EQ(ThumbnailSettings.CustomSheetWidth, 700);
    EXPECT_EQ(ThumbnailSettings.CustomSheetHeight, 500);
    EXPECT_EQ(ThumbnailSettings.ThumbnailSize, 'Z');
    EXPECT_EQ(ThumbnailSettings.CustomThumbWidth, 50);
    EXPECT_EQ(ThumbnailSettings.CustomThumbHeight, 60);
    EXPECT_FALSE(ThumbnailSettings.ShowFileName);
    EXPECT_TRUE(ThumbnailSettings.ShowDimensions);
    EXPECT_EQ(NextSheetFile, 0u);

    // The print page size needs a printer: the dialog stays open; Cancel changes nothing.
    Desk().DialogScripts.push_back({{DialogStep::Press, 601}, {DialogStep::Press, IDOK}, {DialogStep::Press, IDCANCEL}});
    Command(135);
    // This is the only message box of the whole test, so the first dialog's OK raised none.
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "User cancel or Printer not ready!");
    EXPECT_EQ(Desk().Messages[0].Caption, "SetupThumbNails");
    EXPECT_EQ(Desk().DialogsShown[1].Result, IDCANCEL);
    // The 'Z' sheet size set by the first dialog survives the cancelled one.
    EXPECT_EQ(ThumbnailSettings.SheetSize, 'Z');
}

} // namespace
