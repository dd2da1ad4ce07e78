// Stands in for the desktop's screenshot service on the session bus that
// DBUS_SESSION_BUS_ADDRESS names (a private bus of a test), answering every request one way:
//
//   qob_fake_screenshot_portal write PICTURE FOLDER
//       copies PICTURE into a new file in FOLDER and answers with that file
//   qob_fake_screenshot_portal existing FILE
//       answers with FILE as it is
//   qob_fake_screenshot_portal cancel
//       answers that the user turned the request down
//   qob_fake_screenshot_portal fail
//       answers that the request ended some other way, without a picture
//
// Writes "ready" on standard output once it owns the service's name, and for each request
// "asked token=TOKEN interactive=true|false" with the request's options. The answer goes out
// on the request object before the call's reply, as a service that asks nobody may do: a
// caller that starts listening only once its call returned misses it. Ends when its standard
// input closes.
#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace {

class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QStringList mode) : mode_(std::move(mode)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.portal.Screenshot") ||
            message.member() != QLatin1String("Screenshot") || message.arguments().size() != 2)
            return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(1));
        const QString token = options.value(QStringLiteral("handle_token"), QStringLiteral("fake")).toString();
        std::printf("asked token=%s interactive=%s\n", token.toUtf8().constData(),
                    options.value(QStringLiteral("interactive"), true).toBool() ? "true" : "false");
        std::fflush(stdout);
        QString sender = message.service();
        sender.remove(QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;

        uint response = 0;
        QVariantMap results;
        if (mode_[0] == QLatin1String("write")) {
            QFile source(mode_[1]);
            const QString made = mode_[2] + QStringLiteral("/Screenshot-%1.png").arg(++count_);
            QFile target(made);
            if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
                target.write(source.readAll()) != source.size() || !target.flush())
                response = 2;
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(made).toString());
        } else if (mode_[0] == QLatin1String("existing")) {
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(mode_[1]).toString());
        } else {
            response = mode_[0] == QLatin1String("cancel") ? 1 : 2;
        }
        QDBusMessage answer = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        answer << response << results;
        connection.send(answer);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        return true;
    }

private:
    QStringList mode_;
    int count_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList mode = app.arguments().mid(1);
    const bool usable = (mode.size() == 3 && mode[0] == QLatin1String("write")) ||
                        (mode.size() == 2 && mode[0] == QLatin1String("existing")) ||
                        (mode.size() == 1 &&
                         (mode[0] == QLatin1String("cancel") || mode[0] == QLatin1String("fail")));
    if (!usable) {
        std::fprintf(stderr, "usage: qob_fake_screenshot_portal write PICTURE FOLDER | existing FILE | cancel | fail\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal(mode);
    if (!bus.isConnected() ||
        !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "qob_fake_screenshot_portal: could not serve on the session bus: %s\n",
                     bus.lastError().message().toUtf8().constData());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
