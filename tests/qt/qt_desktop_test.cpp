// The desktop's clipboard, screen and printer, with the real toolkit drawing offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QPrinterInfo>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_platform.h"
#include "shell/capture.h"
#include "shell/printing.h"
#include "tests/shell/shell_fixture.h"

namespace {

class QtDesktopTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // These are static because the Qt application built from them keeps referring to argc and
        // argv for as long as it lives, so they must outlive SetUp.
        static int argc = 1;
        static char name[] = "test_qt";
        static char* argv[] = {name, nullptr};
        std::unique_ptr<Platform> platform = MakeQtPlatform(argc, argv);
        // The window handle is taken while `platform` still owns the Qt platform; after the move
        // into SetPlatform the local pointer is empty.
        MainWindow = QtWindowHandle(*platform);
        SetPlatform(std::move(platform));
    }
    void TearDown() override
    {
        // The headless platform goes in before the handle is cleared, and the handle is cleared
        // because it belonged to the Qt platform just replaced.
        SetPlatform(std::make_unique<HeadlessPlatform>());
        MainWindow = nullptr;
        ShellTest::TearDown();
    }

    // Runs `act` on the modal widget once it is up.
    static void WhenModal(std::function<void(QWidget*)> act)
    {
        // Both timers live on the heap because WhenModal returns at once; the lambda runs later,
        // inside the modal loop of the command the test calls next. So WhenModal must be called
        // before that command, which blocks until its dialog closes.
        auto* timer = new QTimer;
        auto* started = new QElapsedTimer;
        started->start();
        QObject::connect(timer, &QTimer::timeout, [timer, started, act] {
            QWidget* modal = QApplication::activeModalWidget();
            // The timer polls every 10 ms until a modal widget appears. After 5000 ms without one,
            // it stops and never calls `act`.
            if (!modal && started->elapsed() < 5000)
                return;
            timer->stop();
            // deleteLater rather than delete, since this code runs inside the timer's own timeout
            // signal.
            timer->deleteLater();
            delete started;
            if (modal)
                act(modal);
        });
        timer->start(10);
    }

    // Four 50 x 50 quarters: red, green on top; blue, yellow below.
    static std::uint32_t Quarters(int x, int y)
    {
        static const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
        // The row picks 0 or 2 and the column adds 0 or 1. For example, (60, 10) gives index 1,
        // green, and (10, 60) gives 2, blue.
        return colours[(y >= 50 ? 2 : 0) + (x >= 50 ? 1 : 0)];
    }

    static bool Near(QRgb pixel, std::uint32_t colour)
    {
        const int dr = qRed(pixel) - static_cast<int>(colour >> 16);
        const int dg = qGreen(pixel) - static_cast<int>((colour >> 8) & 0xFF);
        const int db = qBlue(pixel) - static_cast<int>(colour & 0xFF);
        // Each channel may differ by up to 23, which allows for colours the PDF renderer blends.
        // For example, (240, 10, 10) is near red.
        return std::abs(dr) < 24 && std::abs(dg) < 24 && std::abs(db) < 24;
    }

    // Prints the current picture through the Print command into `pdf`, answering the file
    // dialog the desktop shows when it has no printer.
    void PrintInto(const std::string& pdf)
    {
        WhenModal([pdf](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            // Any other modal widget is closed so that the Print command returns; the test then
            // fails on the missing file instead of hanging.
            if (!dialog) {
                widget->close();
                return;
            }
            // The name goes into the dialog's own name field as well: a selection made with
            // selectFile alone can be reset while the dialog still reads its folder.
            dialog->selectFile(QString::fromStdString(pdf));
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(QString::fromStdString(pdf));
            static_cast<QDialog*>(dialog)->accept();
        });
        MainWindowCommand(MainWindow, 7);
    }

    static std::string Run(const std::string& command)
    {
        // The result is a word, not a status, so a failed ASSERT_EQ prints a readable "failed".
        return std::system(command.c_str()) == 0 ? "ok" : "failed";
    }
};

TEST_F(QtDesktopTest, CopyAndPasteRoundTripThroughTheClipboard)
{
    MakePicture(9, 6);
    MainWindowCommand(MainWindow, 90);
    ASSERT_TRUE(ThePlatform().ClipboardHasPicture());
    // The current picture is overwritten before pasting, so the 9 x 6 checkerboard that comes back
    // can only have come from the clipboard.
    MakePicture(2, 2, [](int, int) { return 0x123456u; });
    ASSERT_EQ(PastePictureFromClipboard(MainWindow), 0);
    ASSERT_EQ(CurrentImage.Width, 9);
    ASSERT_EQ(CurrentImage.Height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(PixelAt(x, y), Checker(x, y)) << x << "," << y;
    EXPECT_EQ(CurrentImage.Title, "QOB: (Clipboard 9x6x24)");

    // Pictures of other programs: a paletted one and a one-bit one.
    QImage indexed(3, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(10, 20, 30)});
    indexed.setPixel(0, 0, 2);
    indexed.setPixel(1, 0, 0);
    indexed.setPixel(2, 0, 1);
    QGuiApplication::clipboard()->setImage(indexed);
    ASSERT_EQ(PastePictureFromClipboard(MainWindow), 0);
    // Pixel 0 holds palette index 2, so it reads (10, 20, 30), which is 0x0A141E. Indices 0 and 1
    // give red and blue.
    EXPECT_EQ(PixelAt(0, 0), 0x0A141Eu);
    EXPECT_EQ(PixelAt(1, 0), 0xFF0000u);
    EXPECT_EQ(PixelAt(2, 0), 0x0000FFu);

    // At ten pixels wide, a row does not fill whole bytes, so the pixel at x = 9 lies in the
    // second byte of its row.
    QImage mono(10, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    mono.setPixel(9, 1, 1);
    QGuiApplication::clipboard()->setImage(mono);
    ASSERT_EQ(PastePictureFromClipboard(MainWindow), 0);
    EXPECT_EQ(PixelAt(9, 1), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(8, 1), 0x000000u);

    EXPECT_EQ(CopyTextToClipboard(MainWindow, "Camera: made up"), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Camera: made up");
    // Putting text on the clipboard replaces the picture copied there earlier.
    EXPECT_FALSE(ThePlatform().ClipboardHasPicture());
}

TEST_F(QtDesktopTest, PrintingWithoutAPrinterWritesThePageIntoAPdf)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed: the print dialog would be shown";
    MakePicture(100, 100, Quarters);
    PrintSettings.Label = true;
    const std::string pdf = TempPath("page.pdf");
    PrintInto(pdf);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    ASSERT_GT(std::filesystem::file_size(pdf), 0u);
    if (std::system("command -v pdftoppm >/dev/null && command -v pdftotext >/dev/null") != 0)
        GTEST_SKIP() << "poppler-utils missing: the page was not rendered";

    // Stretched with the aspect kept: the width between the 12 mm margins, centred.
    const std::string png = TempPath("page");
    ASSERT_EQ(Run("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + png + "'"), "ok");
    QImage page(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(page.isNull());
    // Multiplying by 10/254 turns millimetres into inches in integer arithmetic: 12 * 72 * 10 /
    // 254 = 8640 / 254, which truncates to 34.
    const int margin = 12 * 72 * 10 / 254; // 34 points
    const int side = page.width() - 2 * margin;
    // The picture is square, so the stretched picture is `side` high as well, and `top` centres it
    // on the page. Each probe at side/4 or 3*side/4 lands in the middle of a quarter.
    const int top = (page.height() - side) / 2;
    EXPECT_TRUE(Near(page.pixel(margin / 2, page.height() / 2), 0xFFFFFF));
    EXPECT_TRUE(Near(page.pixel(margin + side / 4, top + side / 4), 0xFF0000));
    EXPECT_TRUE(Near(page.pixel(margin + 3 * side / 4, top + side / 4), 0x00FF00));
    EXPECT_TRUE(Near(page.pixel(margin + side / 4, top + 3 * side / 4), 0x0000FF));
    EXPECT_TRUE(Near(page.pixel(margin + 3 * side / 4, top + 3 * side / 4), 0xFFFF00));
    // Four pixels above the picture is still white, which shows the picture was not stretched to
    // the full height.
    EXPECT_TRUE(Near(page.pixel(margin + side / 2, top - 4), 0xFFFFFF));

    ASSERT_EQ(Run("pdftotext '" + pdf + "' '" + png + ".txt'"), "ok");
    std::ifstream text(png + ".txt");
    std::stringstream words;
    words << text.rdbuf();
    EXPECT_NE(words.str().find("pic.bmp 100x100x24"), std::string::npos) << words.str();

    // Left, one dot a picture pixel at the file's resolution, 12 mm from the corner.
    PrintSettings.Position = 'L';
    PrintSettings.Label = false;
    const std::string left = TempPath("left.pdf");
    PrintInto(left);
    ASSERT_TRUE(std::filesystem::exists(left));
    // The probe job is made only to read the PDF resolution. Rendering at that resolution makes
    // one picture pixel one dot.
    const std::unique_ptr<PrintJob> probe = QtPdfPrintJob(TempPath("probe.pdf"), "probe");
    const int dpi = probe->DotsPerInchX();
    const int dots = 12 * dpi * 10 / 254;
    // Only a square of dots + 200 at the page's top left is rendered, which is enough for the
    // 100-pixel picture and its margin.
    ASSERT_EQ(Run("pdftoppm -r " + std::to_string(dpi) + " -x 0 -y 0 -W " + std::to_string(dots + 200) + " -H " +
                  std::to_string(dots + 200) + " -png -singlefile '" + left + "' '" + png + "-left'"),
              "ok");
    QImage corner(QString::fromStdString(png + "-left.png"));
    ASSERT_FALSE(corner.isNull());
    EXPECT_TRUE(Near(corner.pixel(dots - 3, dots - 3), 0xFFFFFF));
    EXPECT_TRUE(Near(corner.pixel(dots + 3, dots + 3), 0xFF0000));
    // dots + 96 lies in the picture's right half, past x = 50, so it is green. dots + 104 lies
    // past the picture's 100-pixel width, so it is white.
    EXPECT_TRUE(Near(corner.pixel(dots + 96, dots + 3), 0x00FF00));
    EXPECT_TRUE(Near(corner.pixel(dots + 3, dots + 96), 0x0000FF));
    EXPECT_TRUE(Near(corner.pixel(dots + 104, dots + 50), 0xFFFFFF));
}

TEST_F(QtDesktopTest, APdfThatCannotBeWrittenIsAnError)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed: the print dialog would be shown";
    MakePicture(10, 10);
    // The folder does not exist, so the job cannot create its file, and nothing may be left
    // behind.
    const std::unique_ptr<PrintJob> job = QtPdfPrintJob("/nonexistent-folder/page.pdf", "x");
    EXPECT_FALSE(PrintPicture(*job));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/page.pdf"));
}

TEST_F(QtDesktopTest, ActiveWindowCaptureGivesTheWindowsPixels)
{
    MakePicture(100, 100, Quarters);
    ThePlatform().ShowWindow(MainWindow);
    // Five rounds of events let the toolkit lay out and paint the window before it is captured.
    for (int k = 0; k < 5; ++k)
        QApplication::processEvents();
    MainWindowCommand(MainWindow, 97);
    if (!CurrentImage.Title.starts_with("QOB: (Capture"))
        GTEST_SKIP() << "this desktop does not give the screen's pixels";
    // The window's client area shows the picture at its top left, inside the window's
    // frame and menu bar.
    bool found = false;
    // Every offset where the 100 x 100 picture fits is tried. The pixels at (49, 49), (50, 49) and
    // (50, 50) pin the quarter boundary to exactly 50, so a shifted or scaled copy does not match.
    for (int y = 0; y + 99 < CurrentImage.Height && !found; ++y)
        for (int x = 0; x + 99 < CurrentImage.Width && !found; ++x)
            found = PixelAt(x, y) == 0xFF0000u && PixelAt(x + 99, y) == 0x00FF00u && PixelAt(x, y + 99) == 0x0000FFu &&
                    PixelAt(x + 99, y + 99) == 0xFFFF00u && PixelAt(x + 49, y + 49) == 0xFF0000u &&
                    PixelAt(x + 50, y + 50) == 0xFFFF00u && PixelAt(x + 50, y + 49) == 0x00FF00u;
    EXPECT_TRUE(found) << CurrentImage.Width << "x" << CurrentImage.Height << " " << std::hex << PixelAt(0, 0) << " "
                       << PixelAt(CurrentImage.Width / 2, CurrentImage.Height / 2);
}

TEST_F(QtDesktopTest, PageSetupDialogShowsItsLabelsAndStoresTheChoice)
{
    QStringList texts;
    // The collector is armed before command 200, which blocks while the page setup dialog runs.
    WhenModal([&texts](QWidget* dialog) {
        for (QLabel* label : dialog->findChildren<QLabel*>())
            texts << label->text();
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            texts << button->text();
        QRadioButton* right = nullptr;
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
            if (radio->text() == "Right")
                right = radio;
        if (right)
            right->click();
        // Every line edit is set to 20, and the test then expects MarginMm to be 20.
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
            edit->setText("20");
        // OK is clicked last, so the dialog reads the Right radio button and the edits as they
        // were just set.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "OK")
                button->click();
    });
    MainWindowCommand(MainWindow, 200);
    for (const char* text : {"Left", "Centre", "Right", "Stretch", "Margins (in mm)", "Maintain aspect ratio?",
                             "Print a label?", "Include path in label?",
                             "Stretch fills the page to the margins (and maintains aspect ratio if required)"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(text))) << text;
    // The 'R' stored here shows that the Right button's choice reached the settings.
    EXPECT_EQ(PrintSettings.Position, 'R');
    EXPECT_EQ(PrintSettings.MarginMm, 20);
}

} // namespace
