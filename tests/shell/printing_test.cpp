// Page layout, the Print Page Setup dialog and the Print command on the headless printer.

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/printing.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Builds the settings for one placement; the default 12 mm margin with the aspect kept gives 283
// dots at 600 dpi, the margin most cases below assume.
PrintSettingsRecord Place(char position, bool keepAspect = true, std::int16_t margin = 12)
{
    PrintSettingsRecord settings;
    settings.Position = position;
    settings.KeepAspect = keepAspect;
    settings.MarginMm = margin;
    return settings;
}

TEST(PageLayoutTest, EveryPlacement)
{
    // A4 at 600 dpi: 4960 x 7016 dots; 12 mm is 283 dots.
    struct Case {
        const char* What;
        PrintSettingsRecord Settings;
        int Width, Height, LabelHeight;
        PixelRect Source, Destination;
    };
    // The printable area is 4960 - 2 * 283 = 4394 dots wide and 7016 - 2 * 283 = 6450 high, less
    // the label's height, so 6350 with a 100-dot label. Centred: (4960 - 1000) / 2 = 1980.
    // Cropped: the source starts 8000 - 6350 = 1650 rows down. Stretched: 2000 x 1000 at 4394 wide
    // is 2197 high; 100 x 1000 at 6350 high is 635 wide.
    const Case cases[] = {
        {"left", Place('L'), 1000, 500, 0, {0, 0, 1000, 500}, {283, 283, 1000, 500}},
        {"centre", Place('C'), 1000, 500, 0, {0, 0, 1000, 500}, {1980, 283, 1000, 500}},
        {"right", Place('R'), 1000, 500, 0, {0, 0, 1000, 500}, {4960 - 283 - 1000, 283, 1000, 500}},
        // Larger than the printable area: the bottom-left part at one dot a pixel.
        {"centre cropped", Place('C'), 6000, 8000, 100, {0, 8000 - 6350, 4394, 6350}, {283, 283, 4394, 6350}},
        {"left cropped by the label", Place('L'), 100, 6400, 100, {0, 50, 100, 6350}, {283, 283, 100, 6350}},
        // A landscape picture fills the width and is centred vertically.
        {"stretch landscape", Place('S'), 2000, 1000, 0, {0, 0, 2000, 1000}, {283, (7016 - 2197) / 2, 4394, 2197}},
        // A tall one fills the height left by the margins and the label.
        {"stretch tall", Place('S'), 100, 1000, 100, {0, 0, 100, 1000}, {(4960 - 635) / 2, (7016 - 6350) / 2, 635, 6350}},
        {"stretch any aspect", Place('S', false), 2000, 1000, 100, {0, 0, 2000, 1000}, {283, (7016 - 6350) / 2, 4394, 6350}},
        {"no margin", Place('L', true, 0), 10, 10, 0, {0, 0, 10, 10}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const PageLayout layout = ComputePageLayout(c.Settings, 4960, 7016, 600, 600, c.Width, c.Height, c.LabelHeight);
        // Only the no-margin case has a margin other than 12 mm, so every other case expects 283.
        EXPECT_EQ(layout.MarginX, c.Settings.MarginMm == 12 ? 283 : 0);
        EXPECT_EQ(layout.Source, c.Source);
        EXPECT_EQ(layout.Destination, c.Destination);
    }
    // Margins follow each direction's resolution.
    const PageLayout layout = ComputePageLayout(Place('L', true, 25), 1000, 1000, 300, 150, 10, 10, 0);
    EXPECT_EQ(layout.MarginX, 295);
    EXPECT_EQ(layout.MarginY, 147);
}

TEST(PageLayoutTest, LabelText)
{
    // The text in brackets loses its last word, the path flag puts the directory and a slash in
    // front, and a title with no brackets stays as it is.
    EXPECT_EQ(PrintLabelText("QOB (pic.bmp 20x10x24 RGB)", false, "/home/u"), "pic.bmp 20x10x24");
    EXPECT_EQ(PrintLabelText("QOB (pic.bmp 20x10x24 RGB)", true, "/home/u"), "/home/u/pic.bmp 20x10x24");
    EXPECT_EQ(PrintLabelText("QOB: (Capture 8x8x24)", false, ""), "Capture");
    EXPECT_EQ(PrintLabelText("plain", false, ""), "plain");
}

class PrintingTest : public ShellTest {};

TEST_F(PrintingTest, SetupDialogShowsAndStoresTheSettings)
{
    // Presses Centre, types a negative margin, clears Keep Aspect, ticks both label boxes and
    // confirms, so every field of the record changes from its start value.
    Desk().DialogScripts.push_back({{DialogStep::Press, IdPrintCentre},
                                    {DialogStep::SetText, IdPrintMargin, "-5"},
                                    {DialogStep::SetChecked, IdPrintKeepAspect, "", 0},
                                    {DialogStep::SetChecked, IdPrintLabel, "", 1},
                                    {DialogStep::SetChecked, IdPrintLabelPath, "", 1},
                                    {DialogStep::Press, IDOK}});
    MainWindowCommand(MainWindow, 200);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "PrintSetupDlg");
    EXPECT_TRUE(Desk().DialogsShown[0].UnknownControls.empty());
    EXPECT_EQ(PrintSettings.Position, 'C');
    EXPECT_EQ(PrintSettings.MarginMm, 0); // a negative margin becomes 0
    EXPECT_FALSE(PrintSettings.KeepAspect);
    EXPECT_TRUE(PrintSettings.Label);
    EXPECT_TRUE(PrintSettings.LabelPath);

    // It opens with the stored values; a margin past 16 bits keeps its low 16 bits.
    Desk().DialogScripts.push_back({{DialogStep::SetText, IdPrintMargin, "65561"}, {DialogStep::Press, IDOK}});
    MainWindowCommand(MainWindow, 200);
    const RecordedDialog& second = Desk().DialogsShown[1];
    // 65561 is 65536 + 25, so the low 16 bits leave 25.
    EXPECT_EQ(PrintSettings.MarginMm, 25);
    EXPECT_EQ(PrintSettings.Position, 'C');
    // The second dialog's radio buttons follow the stored position 'C' and not the start value
    // 'S'.
    EXPECT_TRUE(second.Checks.at(IdPrintCentre));
    EXPECT_FALSE(second.Checks.at(IdPrintStretch));

    // Cancel changes nothing.
    Desk().DialogScripts.push_back({{DialogStep::Press, IdPrintLeft}, {DialogStep::Press, IDCANCEL}});
    MainWindowCommand(MainWindow, 200);
    EXPECT_EQ(PrintSettings.Position, 'C');
    EXPECT_EQ(PrintSettings.MarginMm, 25);

    // The start values: stretch with the aspect kept, 12 mm, no label.
    ResetShellState();
    EXPECT_EQ(PrintSettings.Position, 'S');
    EXPECT_TRUE(PrintSettings.KeepAspect);
    EXPECT_EQ(PrintSettings.MarginMm, 12);
    EXPECT_FALSE(PrintSettings.Label);
}

TEST_F(PrintingTest, PrintDrawsThePictureAndTheLabel)
{
    // With the start placement, stretch with the aspect kept, 200 x 100 fills the 4394-dot width
    // and is 2197 high, centred vertically.
    MakePicture(200, 100);
    PrintSettings.Label = true;
    PrintSettings.LabelPath = true;
    MainWindowCommand(MainWindow, 7);
    EXPECT_TRUE(Desk().Messages.empty());
    ASSERT_EQ(Desk().Prints.size(), 1u);
    const RecordedPrint& job = Desk().Prints[0];
    EXPECT_EQ(job.DocumentName, "QOB (pic.bmp 200x100x24 RGB)");
    EXPECT_TRUE(job.Finished);
    ASSERT_EQ(job.Draws.size(), 1u);
    EXPECT_EQ(job.Draws[0].Destination, (PixelRect{283, (7016 - 2197) / 2, 4394, 2197}));
    ASSERT_EQ(job.Texts.size(), 1u);
    // LabelPath puts the working directory in front of the file name taken from the document name.
    const std::string label = std::filesystem::current_path().string() + "/pic.bmp 200x100x24";
    EXPECT_EQ(job.Texts[0].Line, label);
    // The label is centred across the page, counting each character as 50 dots wide, and sits one
    // dot below the picture's height plus the top margin.
    EXPECT_EQ(job.Texts[0].X, (4960 - 50 * static_cast<int>(label.size())) / 2);
    EXPECT_EQ(job.Texts[0].Y, 2197 + 283 + 1);
    // The cursor is back to the arrow once the job ends.
    EXPECT_EQ(Desk().Cursor, CursorShape::Arrow);
}

TEST_F(PrintingTest, PrintFailures)
{
    struct Case {
        const char* What;
        void (*Arrange)(HeadlessPlatform&);
        const char* Text;
    };
    // Each case sets one printer fault: no printer chosen, a page refused, or the document failing
    // at its end. The last two show the same text.
    const Case cases[] = {
        {"cancelled", [](HeadlessPlatform& desk) { desk.PrinterChosen = false; }, "User cancel or Printer not ready!"},
        {"page refused", [](HeadlessPlatform& desk) { desk.PrinterRefusesPage = true; }, "Error printing!"},
        {"document not finished", [](HeadlessPlatform& desk) { desk.PrinterFailsAtEnd = true; }, "Error printing!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        MakePicture(20, 10);
        // Every fault flag and the message list are reset on each pass, so only this case's
        // Arrange decides which fault occurs.
        Desk().PrinterChosen = true;
        Desk().PrinterRefusesPage = Desk().PrinterFailsAtEnd = false;
        Desk().Messages.clear();
        c.Arrange(Desk());
        MainWindowCommand(MainWindow, 7);
        // Each failure shows exactly one message box with the viewer's caption.
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, c.Text);
        EXPECT_EQ(Desk().Messages[0].Caption, "Viewer");
        // The cursor goes back to the arrow after a failure too.
        EXPECT_EQ(Desk().Cursor, CursorShape::Arrow);
    }
}

} // namespace
