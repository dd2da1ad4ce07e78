#include "platform/qt/qt_screenshot_portal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Receives the service's answer to one request and ends the wait for it.
class PortalAnswer : public QObject {
    Q_OBJECT
public:
    bool Answered = false;
    uint Response = 2;
    QVariantMap Results;
    QEventLoop Wait;

public slots:
    void Respond(uint response, const QVariantMap& results)
    {
        if (Answered)
            return;
        Answered = true;
        Response = response;
        Results = results;
        Wait.quit();
    }
};

// Listens for the answer on the request object `path`.
bool Listen(const QDBusConnection& bus, const QString& path, PortalAnswer& answer)
{
    QDBusConnection connection(bus);
    return connection.connect(PortalService, path, RequestInterface, QStringLiteral("Response"), &answer,
                              SLOT(Respond(uint, QVariantMap)));
}

void StopListening(const QDBusConnection& bus, const QString& path, PortalAnswer& answer)
{
    QDBusConnection connection(bus);
    connection.disconnect(PortalService, path, RequestInterface, QStringLiteral("Response"), &answer,
                          SLOT(Respond(uint, QVariantMap)));
}

// The clock the file system stamps files with: a file written after this moment carries a
// time no earlier than it.
timespec FileClockNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes the service's picture file when it is one the service wrote for this request: a
// plain file (not a link) of this user's, written after the request was sent. The service
// saves each picture as a new file (often in the user's Pictures folder); the picture now
// lives in the viewer, so the file would only pile up there. A file the answer names that
// was already there before (a service fault, or one that keeps a fixed file) is not the
// program's to remove.
void RemoveFileWrittenSince(const QString& path, const timespec& asked)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
        return;
    if (Before(info.st_mtim, asked))
        return;
    unlink(name.constData());
}

} // namespace

bool ScreenshotPortalWanted()
{
    if (qEnvironmentVariable("QOB_SCREENSHOT_PORTAL") == QLatin1String("1"))
        return true;
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

PortalShot TakePortalScreenshot(const QDBusConnection& bus, int waitMs, QImage& image)
{
    if (!bus.isConnected())
        return PortalShot::Unavailable;
    // The service answers on a request object whose path follows from the program's name on
    // the bus and a token of its choosing; listening there before asking means an answer
    // that comes at once is not missed.
    const QString token = QStringLiteral("qob%1_%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QString sender = bus.baseService();
    sender.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
    QString requestPath = PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    PortalAnswer answer;
    if (!Listen(bus, requestPath, answer))
        return PortalShot::Unavailable;

    QDBusMessage call = QDBusMessage::createMethodCall(PortalService, PortalPath, ScreenshotInterface,
                                                       QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), false);
    call << QString() << options;
    const timespec asked = FileClockNow();
    QDBusConnection connection(bus);
    const QDBusMessage reply = connection.call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        StopListening(bus, requestPath, answer);
        return PortalShot::Unavailable;
    }
    // A service older than request tokens names a request object of its own.
    const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (!handle.isEmpty() && handle != requestPath) {
        StopListening(bus, requestPath, answer);
        requestPath = handle;
        Listen(bus, requestPath, answer);
    }

    if (!answer.Answered) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &answer.Wait, &QEventLoop::quit);
        limit.start(waitMs);
        // Also delivers an answer that came while the call above waited.
        answer.Wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    StopListening(bus, requestPath, answer);
    if (!answer.Answered) {
        // Withdrawn, so that the desktop does not go on asking the user for nothing.
        connection.send(QDBusMessage::createMethodCall(PortalService, requestPath, RequestInterface,
                                                       QStringLiteral("Close")));
        return PortalShot::NoAnswer;
    }
    if (answer.Response == 1)
        return PortalShot::Cancelled;
    if (answer.Response != 0)
        return PortalShot::NoPicture;
    const QUrl uri(answer.Results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        return PortalShot::NoPicture;
    const QString path = uri.toLocalFile();
    QImageReader reader(path);
    reader.setAutoTransform(false);
    image = reader.read();
    RemoveFileWrittenSince(path, asked);
    return image.isNull() ? PortalShot::NoPicture : PortalShot::Taken;
}

#include "qt_screenshot_portal.moc"
