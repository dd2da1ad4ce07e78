// Screen capture through the desktop's screenshot service, as on Wayland: a running viewer
// (QOB_SCREENSHOT_PORTAL=1 chooses that route on any desktop) captures through a stand-in
// service on a session bus of the test's own.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "tests/support/headless_fixture.h"

namespace {

// Generous limits: the machine may be busy, and a viewer that starts does so in a second.
constexpr int Limit = 30000;

// Every pixel tells where it is: red and green the low bytes of x and y, blue their high bits.
QRgb Place(int x, int y)
{
    return qRgb(x & 0xFF, y & 0xFF, (x >> 8) | (y >> 8) << 4);
}

// The next line `process` writes, within Limit; empty when none comes.
std::string ReadLine(QProcess& process)
{
    while (!process.canReadLine())
        if (!process.waitForReadyRead(Limit))
            return {};
    return process.readLine().trimmed().toStdString();
}

class ScreenshotPortalTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        std::filesystem::create_directories(temp_ / "quobrix");
        WriteTempFile("quobrix/QOB.INI", {});
        std::filesystem::create_directories(temp_ / "pictures");
    }

    // Starts a session bus of its own; false (with the reason in `why`) when there is none.
    bool StartBus(std::string& why)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            why = "dbus-daemon is missing (Debian package dbus-daemon): the screenshot service is reached over a "
                  "session bus";
            return false;
        }
        // No folders of services to start on demand: only the stand-in answers on this bus.
        const std::string text = "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                 "<auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string config = WriteTempFile("bus.conf", std::vector<std::uint8_t>(text.begin(), text.end()));
        bus_.start(daemon, {QString::fromStdString("--config-file=" + config), QStringLiteral("--print-address=1"),
                            QStringLiteral("--nofork")});
        address_ = bus_.waitForStarted(Limit) ? ReadLine(bus_) : std::string();
        if (address_.empty()) {
            why = "dbus-daemon did not start: " + bus_.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    // Starts the stand-in service with `mode` (see fake_screenshot_portal.cpp) on the bus.
    void StartPortal(const QStringList& mode)
    {
        StopPortal();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address_));
        portal_.setProcessEnvironment(environment);
        portal_.start(QStringLiteral(QOB_FAKE_SCREENSHOT_PORTAL), mode);
        ASSERT_TRUE(portal_.waitForStarted(Limit));
        ASSERT_EQ(ReadLine(portal_), "ready") << portal_.readAllStandardError().toStdString();
    }

    void StopPortal()
    {
        if (portal_.state() == QProcess::NotRunning)
            return;
        portal_.closeWriteChannel();
        if (!portal_.waitForFinished(Limit))
            portal_.kill();
        portal_.waitForFinished(Limit);
    }

    // A viewer captures with `command` (97 or 98) through the service and saves the capture
    // as `out`; its exit status, with what it wrote on its standard error in `errors`.
    int RunCapture(int command, const std::string& out, std::string& errors)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QOB_SCREENSHOT_PORTAL"), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address_));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(temp_.string()));
        QProcess viewer;
        viewer.setProcessEnvironment(environment);
        viewer.start(QStringLiteral(QOB_DESKTOP_PEER),
                     {QStringLiteral("capture"), QString::number(command), QString::fromStdString(out)});
        if (!viewer.waitForFinished(Limit)) {
            viewer.kill();
            viewer.waitForFinished(Limit);
            errors = "the viewer did not finish";
            return -1;
        }
        errors = viewer.readAllStandardError().toStdString();
        return viewer.exitStatus() == QProcess::NormalExit ? viewer.exitCode() : -1;
    }

    // A picture of Place pixels saved as PNG in the temporary folder.
    std::string PlacePicture(int width, int height)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixel(x, y, Place(x, y));
        const std::string path = TempPath("screen.png");
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // Whether the saved capture is the Place picture's part from (left, top) on; counts
    // wrong pixels into failures, the first few shown.
    static void ExpectPlacePixels(const QImage& capture, int left, int top)
    {
        int wrong = 0;
        for (int y = 0; y < capture.height(); ++y)
            for (int x = 0; x < capture.width(); ++x)
                if ((capture.pixel(x, y) & 0xFFFFFFu) != (Place(left + x, top + y) & 0xFFFFFFu) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << capture.pixel(x, y);
        EXPECT_EQ(wrong, 0);
    }

    void TearDown() override
    {
        StopPortal();
        bus_.kill();
        bus_.waitForFinished(Limit);
        HeadlessTest::TearDown();
    }

    QProcess bus_;
    QProcess portal_;
    std::string address_;
};

TEST_F(ScreenshotPortalTest, VisibleScreenTakesTheServicesWholePictureAndRemovesItsFile)
{
    std::string why;
    if (!StartBus(why))
        GTEST_SKIP() << why;
    // Not the display's size: the whole desktop the service shows is taken, as it is.
    constexpr int W = 900, H = 700;
    const std::string screen = PlacePicture(W, H);
    StartPortal(
        {QStringLiteral("write"), QString::fromStdString(screen), QString::fromStdString(TempPath("pictures"))});
    const std::string out = TempPath("capture.bmp");
    std::string errors;
    ASSERT_EQ(RunCapture(98, out, errors), 0) << errors;

    const std::string asked = ReadLine(portal_);
    EXPECT_EQ(asked.rfind("asked token=qob", 0), 0u) << asked;
    EXPECT_NE(asked.find("interactive=false"), std::string::npos) << asked;
    const QImage capture(QString::fromStdString(out));
    ASSERT_EQ(capture.width(), W);
    ASSERT_EQ(capture.height(), H);
    ExpectPlacePixels(capture, 0, 0);
    // The file the service wrote for the request is gone; the service's source is not.
    EXPECT_TRUE(std::filesystem::is_empty(temp_ / "pictures"));
    EXPECT_TRUE(std::filesystem::exists(screen));
}

TEST_F(ScreenshotPortalTest, ActiveWindowIsCutFromTheServicesPictureWhereTheDesktopTellsItsPlace)
{
    std::string why;
    if (!StartBus(why))
        GTEST_SKIP() << why;
    constexpr int W = 1200, H = 1000; // more than the offscreen display
    StartPortal({QStringLiteral("write"), QString::fromStdString(PlacePicture(W, H)),
                 QString::fromStdString(TempPath("pictures"))});
    const std::string out = TempPath("window.bmp");
    std::string errors;
    ASSERT_EQ(RunCapture(97, out, errors), 0) << errors;

    const QImage capture(QString::fromStdString(out));
    ASSERT_FALSE(capture.isNull());
    EXPECT_LT(capture.width(), W);
    EXPECT_LT(capture.height(), H);
    // The window's corner on the screen, read back from its first pixel.
    const QRgb corner = capture.pixel(0, 0);
    const int left = qRed(corner) | (qBlue(corner) & 0x0F) << 8;
    const int top = qGreen(corner) | (qBlue(corner) >> 4) << 8;
    ExpectPlacePixels(capture, left, top);
    EXPECT_TRUE(std::filesystem::is_empty(temp_ / "pictures"));
}

TEST_F(ScreenshotPortalTest, AFileThatWasThereBeforeTheRequestIsLeftAlone)
{
    std::string why;
    if (!StartBus(why))
        GTEST_SKIP() << why;
    // A service that names a file of the user's (a fault, or a fixed file it keeps).
    const std::string mine = PlacePicture(40, 30);
    StartPortal({QStringLiteral("existing"), QString::fromStdString(mine)});
    const std::string out = TempPath("capture.bmp");
    std::string errors;
    ASSERT_EQ(RunCapture(98, out, errors), 0) << errors;
    EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(40, 30));
    EXPECT_TRUE(std::filesystem::exists(mine));
}

TEST_F(ScreenshotPortalTest, NoPictureFromTheServiceEndsWithItsReasonOrQuietlyWhenTheUserCancels)
{
    std::string why;
    if (!StartBus(why))
        GTEST_SKIP() << why;
    const std::string notPicture =
        WriteTempFile("pictures/Screenshot.png", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
    struct Case {
        QStringList Mode; // none: no service on the bus
        const char* Box;  // the message shown; none for a cancel
    };
    const Case cases[] = {
        {{}, "Screen capture is not available on this Wayland desktop: it does not let programs read the screen"},
        {{QStringLiteral("fail")}, "The desktop's screenshot service gave no picture of the screen"},
        {{QStringLiteral("existing"), QString::fromStdString(notPicture)},
         "The desktop's screenshot service gave no picture of the screen"},
        {{QStringLiteral("cancel")}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode.isEmpty() ? std::string("no service") : c.Mode.join(' ').toStdString());
        StopPortal();
        if (!c.Mode.isEmpty())
            StartPortal(c.Mode);
        const std::string out = TempPath("capture.bmp");
        std::string errors;
        EXPECT_EQ(RunCapture(98, out, errors), 1);
        if (c.Box)
            EXPECT_NE(errors.find(std::string("the program showed a box: ") + c.Box), std::string::npos) << errors;
        else
            EXPECT_EQ(errors.find("showed a box"), std::string::npos) << errors;
        EXPECT_NE(errors.find("the capture gave no picture"), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
