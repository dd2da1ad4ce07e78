// The real desktop window, drawn offscreen: painting pixel-exact at 'N' and in 2 x 2 blocks
// at 'D', in device pixels on a high-density screen, zooming in on a large picture, keys
// reaching commands (also after a menu closed), menus with their state, template dialogs,
// message boxes, titles, file dialogs and timers.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <QAbstractButton>
#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "core/load_pipeline.h"
#include "formats/bmp.h"
#include "platform/qt/qt_platform.h"
#include "tests/shell/shell_fixture.h"

namespace {

class QtWindowTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        static int argc = 1;
        static char name[] = "test_qt";
        static char* argv[] = {name, nullptr};
        std::unique_ptr<Platform> platform = MakeQtPlatform(argc, argv);
        MainWindow = QtWindowHandle(*platform);
        SetPlatform(std::move(platform));
        ThePlatform().SetMenu(MainWindow, ViewerMenu());
    }
    void TearDown() override
    {
        SetPlatform(std::make_unique<HeadlessPlatform>());
        MainWindow = nullptr;
        ShellTest::TearDown();
    }

    // Shows the window and lets the toolkit lay it out and paint it.
    void Settle()
    {
        ThePlatform().ShowWindow(MainWindow);
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
    }

    QImage Grab() { return QtClientWidget(MainWindow)->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Runs `act` on the modal widget once it is up (a dialog or box run by the code under test).
    static void WhenModal(std::function<void(QWidget*)> act)
    {
        auto* timer = new QTimer;
        auto* started = new QElapsedTimer;
        started->start();
        QObject::connect(timer, &QTimer::timeout, [timer, started, act] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal && started->elapsed() < 5000)
                return;
            timer->stop();
            timer->deleteLater();
            delete started;
            if (modal)
                act(modal);
        });
        timer->start(10);
    }
};

std::uint32_t Rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFFu;
}

// A colour for every pixel that differs from its neighbours', so that a pixel shown one
// place off is seen.
std::uint32_t Noise(int x, int y)
{
    return (static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u) & 0xFFFFFFu;
}

// The largest size a widget has been given since it was watched.
class SizeWatch : public QObject {
public:
    explicit SizeWatch(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~SizeWatch() override { widget_->removeEventFilter(this); }
    QSize Largest;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            Largest = Largest.expandedTo(static_cast<QResizeEvent*>(event)->size());
        return false;
    }

private:
    QWidget* widget_;
};

TEST_F(QtWindowTest, PaintsThePictureExactlyAtNormalSize)
{
    MakePicture(37, 23);
    Settle();
    const QImage shot = Grab();
    ASSERT_GE(shot.width(), 37);
    ASSERT_GE(shot.height(), 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(Rgb(shot, x, y), PixelAt(x, y)) << x << "," << y;
    if (shot.width() > 37) {
        EXPECT_EQ(Rgb(shot, 37, 0), 0u); // the background beside the picture
    }
    EXPECT_EQ(ThePlatform().WindowTitle(MainWindow), "QOB (pic.bmp 37x23x24 RGB)");
    EXPECT_EQ(QtMainWindow(MainWindow)->windowTitle().toStdString(), "QOB (pic.bmp 37x23x24 RGB)");
}

TEST_F(QtWindowTest, OpensABmpAndPaintsIt)
{
    MakePicture(41, 17);
    const auto pixels = AllPixels();
    const std::string path = TempPath("window.bmp");
    ASSERT_EQ(WriteBmpFile(MainWindow, path, "BMP Viewer"), 0);
    FreeDib();
    ASSERT_EQ(LoadPicture(path), 0);
    Settle();
    EXPECT_EQ(ThePlatform().WindowTitle(MainWindow), "QOB (window.bmp 41x17x24 RGB)");
    const QImage shot = Grab();
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 41; ++x)
            ASSERT_EQ(Rgb(shot, x, y), pixels[static_cast<std::size_t>(y * 41 + x)]) << x << "," << y;
}

TEST_F(QtWindowTest, DoubleSizeShowsEachPixelAsATwoByTwoBlock)
{
    MakePicture(37, 23);
    Settle();
    Command(15);
    Settle();
    const QImage shot = Grab();
    ASSERT_GE(shot.width(), 74);
    ASSERT_GE(shot.height(), 46);
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 74; ++x)
            ASSERT_EQ(Rgb(shot, x, y), PixelAt(x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(ThePlatform().WindowTitle(MainWindow), "QOB (pic.bmp 37x23x24 RGB) (200%)");
}

TEST_F(QtWindowTest, ZoomingInOnALargePictureKeepsTheWindowOnTheScreenAndShowsTheScrolledPart)
{
    // The desktop allocates and paints the window at every size it is given: the window
    // must never be as large as the zoomed picture, not even for a moment.
    MakePicture(1500, 1000, Noise);
    Settle();
    QMainWindow* frame = QtMainWindow(MainWindow);
    const QSize screen = frame->screen()->availableGeometry().size();
    SizeWatch watch(frame);
    Command(17);
    Settle();
    EXPECT_LE(watch.Largest.width(), screen.width());
    EXPECT_LE(watch.Largest.height(), screen.height());
    EXPECT_EQ(ThePlatform().WindowTitle(MainWindow), "QOB (pic.bmp 1500x1000x24 RGB) (400%)");

    MainWindowScroll(MainWindow, ScrollBar::Horizontal, ScrollAction::ThumbPosition, 4321);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::ThumbPosition, 2345);
    Settle();
    ASSERT_EQ(HorizontalScroll, 4321);
    ASSERT_EQ(VerticalScroll, 2345);
    const QImage shot = Grab();
    const ClientArea client = ThePlatform().ClientSize(MainWindow);
    ASSERT_EQ(shot.size(), QSize(client.Width, client.Height));
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ASSERT_EQ(Rgb(shot, x, y), PixelAt((x + 4321) / 4, (y + 2345) / 4)) << x << "," << y;
}

TEST_F(QtWindowTest, ALargePictureGetsScrollBarsAndScrolls)
{
    MakePicture(3000, 2000);
    Settle();
    EXPECT_TRUE(ThePlatform().HasScrollBar(MainWindow, ScrollBar::Horizontal));
    EXPECT_TRUE(ThePlatform().HasScrollBar(MainWindow, ScrollBar::Vertical));
    MainWindowScroll(MainWindow, ScrollBar::Horizontal, ScrollAction::ThumbPosition, 10);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::ThumbPosition, 7);
    Settle();
    EXPECT_EQ(Rgb(Grab(), 0, 0), PixelAt(10, 7));
    // Best fit: no bars.
    Command(10);
    Settle();
    EXPECT_FALSE(ThePlatform().HasScrollBar(MainWindow, ScrollBar::Horizontal));
}

TEST_F(QtWindowTest, KeysReachTheirCommands)
{
    MakePicture(20, 10);
    Settle();
    QWidget* view = QtClientWidget(MainWindow);
    QKeyEvent d(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d");
    QApplication::sendEvent(view, &d);
    EXPECT_EQ(ViewMode, 'D');
    QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
    QApplication::sendEvent(view, &z);
    EXPECT_EQ(ViewMode, 'Z');
    QKeyEvent comma(QEvent::KeyPress, Qt::Key_Comma, Qt::NoModifier, ",");
    QApplication::sendEvent(view, &comma);
    EXPECT_FALSE(CursorWanted);
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
    QKeyEvent n(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, "n");
    QApplication::sendEvent(view, &n);
    EXPECT_EQ(ViewMode, 'N');
    EXPECT_TRUE(CursorWanted);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    // Tab is a key of the program, not a move of the focus: System Resources.
    QString caption;
    WhenModal([&caption](QWidget* box) {
        caption = box->windowTitle();
        box->close();
    });
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
    QApplication::sendEvent(view, &tab);
    EXPECT_EQ(caption.toStdString(), "System Info");
    EXPECT_TRUE(view->hasFocus() || !QApplication::focusWidget());
}

TEST_F(QtWindowTest, OneKeyCommandsWorkAgainOnceAMenuIsClosedWithEscape)
{
    MakePicture(20, 10);
    Settle();
    QMainWindow* frame = QtMainWindow(MainWindow);
    frame->activateWindow();
    QApplication::setActiveWindow(frame);
    QTest::keyClick(frame, Qt::Key_I, Qt::AltModifier); // opens the Image menu
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Escape);
    for (int k = 0; k < 5; ++k)
        QApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    // The window manager gives the window back its activation when the menu has gone
    // (offscreen, the closed menu keeps it).
    QApplication::setActiveWindow(frame);
    QApplication::processEvents();
    // The next key goes where the keyboard is: it must be the picture's.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_D);
    EXPECT_EQ(ViewMode, 'D');
    EXPECT_EQ(focus, QtClientWidget(MainWindow));
}

TEST_F(QtWindowTest, TheMenuBarHoldsTheViewerMenuWithItsState)
{
    Settle();
    QMenuBar* bar = QtMainWindow(MainWindow)->menuBar();
    const QList<QAction*> popups = bar->actions();
    ASSERT_EQ(popups.size(), 6);
    EXPECT_EQ(popups[0]->text().toStdString(), "&File");
    EXPECT_EQ(popups[5]->text().toStdString(), "&Help");
    QMenu* file = popups[0]->menu();
    ASSERT_NE(file, nullptr);
    QAction* saveAs = nullptr;
    QAction* open = nullptr;
    for (QAction* action : file->actions()) {
        if (action->text() == "Save &As...\tA")
            saveAs = action;
        if (action->text() == "&Open...\tO")
            open = action;
    }
    ASSERT_NE(saveAs, nullptr);
    ASSERT_NE(open, nullptr);
    emit file->aboutToShow();
    EXPECT_FALSE(saveAs->isEnabled()); // no picture
    EXPECT_TRUE(open->isEnabled());
    MakePicture(20, 10);
    emit file->aboutToShow();
    EXPECT_TRUE(saveAs->isEnabled());

    // A menu item sends its command once the menu has closed.
    QMenu* view = popups[2]->menu();
    for (QAction* action : view->actions())
        if (action->text() == "2&00%\tD")
            action->trigger();
    EXPECT_EQ(ViewMode, 'N');
    QApplication::processEvents();
    EXPECT_EQ(ViewMode, 'D');

    // The ZAAP menu replaces it.
    ThePlatform().SetMenu(MainWindow, ZaapMenu());
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text().toStdString(), "&Stop ZAAP function\t=");
}

TEST_F(QtWindowTest, ATemplateDialogRunsItsProcedureByControlNumber)
{
    Settle();
    std::vector<int> commands;
    std::string depth;
    WhenModal([](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("130");
        auto* radio = dialog->findChild<QRadioButton*>("602");
        auto* ok = dialog->findChild<QAbstractButton*>("1");
        if (!edit || !radio || !ok) {
            dialog->close();
            return;
        }
        edit->setText("8");
        radio->click();
        ok->click();
    });
    const int result = ThePlatform().DialogBox(MainWindow, "ColourDepthDlg", [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::Init) {
            c.SetText(130, "24");
            c.SetChecked(601, true);
            return;
        }
        commands.push_back(id);
        if (id == IDOK) {
            depth = c.Text(130);
            c.End(c.Checked(602) ? IDOK : 99);
        } else if (id == IDCANCEL) {
            c.End(IDCANCEL);
        }
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(depth, "8");
    EXPECT_EQ(commands, (std::vector<int>{602, IDOK}));
}

TEST_F(QtWindowTest, TheExifReportShowsItsTextAndThumbnailAndCopiesTheText)
{
    Settle();
    const std::string report = "Camera make\t: Maker\r\nCamera model\t: Model\r\n";
    // A 4 x 3 thumbnail, bottom-up rows of blue, green, red: the top row is red.
    std::vector<std::uint8_t> bits(12 * 3, 0);
    for (int x = 0; x < 4; ++x)
        bits[2 * 12 + 3 * x + 2] = 255;
    std::string shown;
    QImage picture;
    QRect place;
    WhenModal([&](QWidget* dialog) {
        auto* text = dialog->findChild<QPlainTextEdit*>("113");
        auto* area = dialog->findChild<QLabel*>("116");
        auto* copy = dialog->findChild<QAbstractButton*>("115");
        auto* ok = dialog->findChild<QAbstractButton*>("1");
        if (!text || !area || !copy || !ok) {
            dialog->close();
            return;
        }
        shown = text->toPlainText().toStdString();
        picture = area->pixmap().toImage();
        place = area->geometry();
        copy->click();
        ok->click();
    });
    const int result = ThePlatform().DialogBox(MainWindow, "ExifThumbDlg", [&](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::Init) {
            c.SetText(113, report);
            c.SetPicture(116, BitmapView{bits.data(), 4, 3, 12}, DialogControls::PicturePlace::TopLeft);
            return;
        }
        if (id == 115)
            ThePlatform().WriteClipboardText(report);
        else if (id == IDOK || id == IDCANCEL)
            c.End(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, "Camera make\t: Maker\nCamera model\t: Model\n");
    ASSERT_EQ(picture.size(), QSize(4, 3));
    EXPECT_EQ(place.size(), QSize(4, 3)); // at the area's corner, its own size
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(3, 2), QColor(0, 0, 0));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), report);
}

TEST_F(QtWindowTest, EscapeInADialogIsItsCancelButton)
{
    Settle();
    WhenModal([](QWidget* dialog) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(dialog, &escape);
    });
    const int result = ThePlatform().DialogBox(MainWindow, "AboutBox", [](DialogControls& c, DialogEvent e, int id) {
        if (e == DialogEvent::Command && id == IDCANCEL)
            c.End(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(QtWindowTest, MessageBoxesHaveTheStylesButtons)
{
    Settle();
    bool defaultIsNo = false;
    QString caption, text;
    WhenModal([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box) {
            widget->close();
            return;
        }
        defaultIsNo = static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No);
        caption = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    const int answer = ThePlatform().MessageBox(MainWindow, "Do you wish to exit QOB?", "Leave QOB?",
                                                MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(defaultIsNo);
    EXPECT_EQ(caption.toStdString(), "Leave QOB?");
    EXPECT_EQ(text.toStdString(), "Do you wish to exit QOB?");
}

TEST_F(QtWindowTest, TheDesktopAddsNothingToTitlesAndCaptions)
{
    // A display name of the application is added by the desktop after every window title
    // and box caption ("QOB (big.bmp ...) - name"); the titles are the program's texts alone.
    Settle();
    EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), QCoreApplication::applicationName().toStdString());
    MakePicture(20, 10);
    Settle();
    EXPECT_EQ(QtMainWindow(MainWindow)->windowHandle()->title().toStdString(), "QOB (pic.bmp 20x10x24 RGB)");
}

TEST_F(QtWindowTest, TheSaveDialogOffersTheFiltersInOrder)
{
    Settle();
    QStringList filters;
    QString selected;
    WhenModal([&](QWidget* widget) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
            filters = dialog->nameFilters();
            selected = dialog->selectedNameFilter();
        }
        widget->close();
    });
    FileDialogRequest request;
    request.Filters = PictureSaveFilters();
    request.SelectedFilter = 2;
    request.DefaultExtension = "jpg";
    EXPECT_FALSE(ThePlatform().SaveFileDialog(MainWindow, request));
    ASSERT_EQ(filters.size(), 5);
    EXPECT_EQ(filters[0].toStdString(), "JPEG Files (*.JPG) (*.jpg)");
    EXPECT_EQ(filters[4].toStdString(), "PiNG Files (*.PNG) (*.png)");
    EXPECT_EQ(selected.toStdString(), "Bitmap Files (*.BMP)"); // the patterns are not shown
}

TEST_F(QtWindowTest, TimerThreeClosesTheWindowAndEndsTheLoop)
{
    Settle();
    ASSERT_TRUE(ThePlatform().SetTimer(MainWindow, 3, 5));
    EXPECT_EQ(ThePlatform().RunLoop(), 0);
    EXPECT_FALSE(QtMainWindow(MainWindow)->isVisible());
}

// A high-density screen: two device pixels to a layout pixel. The scale factor is read when
// the application starts, so the test runs itself again in a process of its own with it.
TEST_F(QtWindowTest, OnAHighDensityScreenThePictureIsDrawnInDevicePixels)
{
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    if (!factor || std::string(factor) != "2") {
        const std::string log = TempPath("high_density.log");
        const std::string command = "QT_SCALE_FACTOR=2 '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                    "' --gtest_filter=QtWindowTest.OnAHighDensityScreenThePictureIsDrawnInDevicePixels > '" +
                                    log + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(status, 0) << text.str();
        return;
    }
    QMainWindow* frame = QtMainWindow(MainWindow);
    ASSERT_EQ(frame->devicePixelRatio(), 2.0);

    // The screen and the client area are counted in device pixels.
    const QRect screen = frame->screen()->availableGeometry();
    const ScreenMetrics metrics = ThePlatform().Metrics();
    EXPECT_EQ(metrics.ScreenWidth, 2 * screen.width());
    EXPECT_EQ(metrics.ScreenHeight, 2 * screen.height());

    // 'N': one picture pixel on one device pixel, and a window just large enough.
    MakePicture(37, 23, Noise);
    Settle();
    QImage shot = Grab();
    const ClientArea client = ThePlatform().ClientSize(MainWindow);
    ASSERT_EQ(shot.size(), QSize(client.Width, client.Height));
    ASSERT_GE(shot.width(), 37);
    ASSERT_GE(shot.height(), 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(Rgb(shot, x, y), PixelAt(x, y)) << x << "," << y;

    // 'D': two by two device pixels.
    Command(15);
    Settle();
    shot = Grab();
    ASSERT_GE(shot.width(), 74);
    ASSERT_GE(shot.height(), 46);
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 74; ++x)
            ASSERT_EQ(Rgb(shot, x, y), PixelAt(x / 2, y / 2)) << x << "," << y;

    // A tall picture: the window ends within the screen, and the pointer is read in device
    // pixels too.
    MakePicture(300, 3000, Noise);
    Command(16);
    Settle();
    const PixelRect place = ThePlatform().WindowPlace(MainWindow);
    EXPECT_GE(place.Top, 0);
    EXPECT_LE(place.Top + place.Height, metrics.ScreenHeight);
    EXPECT_LE(place.Left + place.Width, metrics.ScreenWidth);
    Command(137); // the colour under the pointer
    QMouseEvent move(QEvent::MouseMove, QPointF(10.5, 4.0), QPointF(10.5, 4.0), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(QtClientWidget(MainWindow), &move);
    std::uint8_t red, green, blue;
    PixelColourAt(21, 8, red, green, blue);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Colour <%02X,%02X,%02X> at point 21, 8", red, green, blue);
    EXPECT_EQ(ThePlatform().WindowTitle(MainWindow), expected);
}

TEST_F(QtWindowTest, ASweepIsDrawnOverThePictureAndNeverIntoIt)
{
    MakePicture(120, 90, Noise);
    Settle();
    const std::vector<std::uint32_t> before = AllPixels();
    QWidget* client = QtClientWidget(MainWindow);
    QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
    QTest::mouseMove(client, QPoint(70, 55));
    for (int k = 0; k < 5; ++k)
        QApplication::processEvents();
    EXPECT_EQ(AllPixels(), before);
    const QImage shot = Grab();
    EXPECT_EQ(Rgb(shot, 50, 40), PixelAt(50, 40) ^ 0xFFFFFFu); // inside the rectangle
    EXPECT_EQ(Rgb(shot, 20, 80), PixelAt(20, 80) ^ 0xFFFFFFu); // the crosshair's column below it
    EXPECT_EQ(Rgb(shot, 100, 80), PixelAt(100, 80));           // outside both
    EXPECT_EQ(ThePlatform().WindowTitle(MainWindow), "Size: (50 * 40)");

    // The release opens the crop dialog; Cancel leaves the picture and takes the overlay away.
    WhenModal([](QWidget* dialog) {
        auto* cancel = dialog->findChild<QAbstractButton*>("2");
        if (cancel)
            cancel->click();
        else
            dialog->close();
    });
    QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, QPoint(70, 55));
    Settle();
    EXPECT_EQ(AllPixels(), before);
    const QImage after = Grab();
    EXPECT_EQ(Rgb(after, 50, 40), PixelAt(50, 40));
    EXPECT_EQ(CurrentImage.Width, 120);
}

} // namespace

namespace {

TEST_F(QtWindowTest, APreviewDialogShowsThePreviewsPixels)
{
    MakePicture(40, 20, [](int x, int) { return x < 20 ? 0x10C020u : 0x2040F0u; });
    Settle();
    QImage shown;
    WhenModal([&shown](QWidget* dialog) {
        if (auto* preview = dialog->findChild<QLabel*>("510"))
            shown = preview->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        if (auto* cancel = dialog->findChild<QAbstractButton*>("2"))
            cancel->click();
        else
            dialog->close();
    });
    MainWindowCommand(MainWindow, 41);
    // 40 x 20 scaled by min(220 / 40, 177 / 20) = 5.5 into 220 x 110, the picture unchanged
    // until a bar moves.
    ASSERT_EQ(shown.width(), 220);
    ASSERT_EQ(shown.height(), 110);
    EXPECT_EQ(Rgb(shown, 0, 0), 0x10C020u);
    EXPECT_EQ(Rgb(shown, 219, 109), 0x2040F0u);
    EXPECT_EQ(PixelAt(0, 0), 0x10C020u);
}

} // namespace

namespace {

std::vector<PixelRect> PlacesHeard;

void HearPlace(WindowHandle, const PixelRect& place)
{
    PlacesHeard.push_back(place);
}

TEST_F(QtWindowTest, TheShellHearsOfEveryMoveAndSizeAndCanAskWhetherTheWindowIsMinimised)
{
    Settle();
    PlacesHeard.clear();
    ZaapWindowMovedHook = HearPlace;
    QMainWindow* frame = QtMainWindow(MainWindow);
    auto settled = [] {
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
    };

    // Moved and sized by the desktop (as a user's drag would): each new place is told, as
    // WindowPlace gives it.
    frame->move(frame->x() + 40, frame->y() + 30);
    settled();
    ASSERT_FALSE(PlacesHeard.empty());
    EXPECT_EQ(PlacesHeard.back(), ThePlatform().WindowPlace(MainWindow));
    const PixelRect moved = PlacesHeard.back();
    frame->resize(frame->width() + 50, frame->height() + 20);
    settled();
    EXPECT_EQ(PlacesHeard.back(), ThePlatform().WindowPlace(MainWindow));
    EXPECT_EQ(PlacesHeard.back().Left, moved.Left);
    EXPECT_GT(PlacesHeard.back().Width, moved.Width);

    // The program's own placing is told too.
    ThePlatform().MoveWindow(MainWindow, {100, 90, 300, 250});
    settled();
    EXPECT_EQ(PlacesHeard.back(), ThePlatform().WindowPlace(MainWindow));

    EXPECT_FALSE(ThePlatform().IsWindowMinimised(MainWindow));
    frame->showMinimized();
    settled();
    EXPECT_TRUE(ThePlatform().IsWindowMinimised(MainWindow));
    ThePlatform().ShowWindow(MainWindow);
    settled();
    EXPECT_FALSE(ThePlatform().IsWindowMinimised(MainWindow));
}

} // namespace
