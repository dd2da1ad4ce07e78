#include "platform/qt/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_screenshot_portal.h"

namespace {

QClipboard* Clipboard()
{
    return QGuiApplication::clipboard();
}

// A desktop picture from a decoded image: 1 and 8 bits keep their colour table, every
// other format becomes 32-bit blue, green, red, unused.
bool FromImage(QImage image, DesktopPicture& picture)
{
    if (image.isNull())
        return false;
    int depth = 32;
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        image = image.convertToFormat(QImage::Format_Mono);
        depth = 1;
    } else if (image.format() == QImage::Format_Indexed8) {
        depth = 8;
    } else {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    if (image.isNull())
        return false;
    picture = {};
    picture.Width = image.width();
    picture.Height = image.height();
    picture.BitsPerPixel = depth;
    picture.Stride = image.bytesPerLine();
    for (QRgb colour : image.colorTable())
        picture.Palette.push_back({static_cast<std::uint8_t>(qRed(colour)), static_cast<std::uint8_t>(qGreen(colour)),
                                   static_cast<std::uint8_t>(qBlue(colour))});
    const auto* bits = image.constBits();
    picture.Bits.assign(bits, bits + image.sizeInBytes());
    if (depth == 32 && QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        // Qt keeps 0xAARRGGBB words; the program's 32-bit rows are blue, green, red bytes.
        for (std::size_t k = 0; k + 3 < picture.Bits.size(); k += 4)
            std::reverse(picture.Bits.begin() + static_cast<std::ptrdiff_t>(k),
                         picture.Bits.begin() + static_cast<std::ptrdiff_t>(k + 4));
    }
    return true;
}

// The picture's rows `source` (counted from the top) as a top-down image of its own.
QImage ToImage(const BitmapView& bitmap, const PixelRect& source)
{
    QImage image(source.Width, source.Height, QImage::Format_BGR888);
    if (image.isNull())
        return image;
    for (int y = 0; y < source.Height; ++y) {
        const int row = bitmap.Height - 1 - (source.Top + y);
        std::memcpy(image.scanLine(y), bitmap.Bits + row * bitmap.Stride + 3 * source.Left,
                    3 * static_cast<std::size_t>(source.Width));
    }
    return image;
}

// Device pixels of the primary screen per layout pixel.
qreal ScreenRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

bool WaylandSession()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// How long a capture waits for the screenshot service: the desktop may first ask the user
// whether the program may have the picture.
constexpr int PortalWait = 120000;

// The screen through the desktop's screenshot service, which gives the whole desktop. The
// whole display asked for gets all of it (every screen of the desktop); a smaller rectangle
// (a window, where the desktop tells where windows are) is cut from it.
ScreenGrab GrabThroughPortal(const PixelRect& area, DesktopPicture& picture, std::string& failure)
{
    QImage shot;
    switch (TakePortalScreenshot(QDBusConnection::sessionBus(), PortalWait, shot)) {
    case PortalShot::Taken:
        break;
    case PortalShot::Cancelled:
        return ScreenGrab::Cancelled;
    case PortalShot::Unavailable:
        failure = "Screen capture is not available on this Wayland desktop: it does not let programs read the screen";
        return ScreenGrab::Failed;
    case PortalShot::NoAnswer:
        failure = "The desktop's screenshot service did not answer: no picture of the screen was taken";
        return ScreenGrab::Failed;
    case PortalShot::NoPicture:
        failure = "The desktop's screenshot service gave no picture of the screen";
        return ScreenGrab::Failed;
    }
    if (!(area == QtDisplayRectangle())) {
        const QRect part = QRect(area.Left, area.Top, area.Width, area.Height).intersected(shot.rect());
        if (part.isEmpty()) {
            failure = "The desktop's screenshot service gave no picture of the screen";
            return ScreenGrab::Failed;
        }
        shot = shot.copy(part);
    }
    if (!FromImage(shot, picture))
        return ScreenGrab::Failed;
    return ScreenGrab::Taken;
}

class QtPrintJob : public PrintJob {
public:
    explicit QtPrintJob(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {}
    ~QtPrintJob() override
    {
        if (painter_.isActive()) {
            printer_->abort();
            painter_.end();
        }
    }
    int PageWidth() const override { return printer_->width(); }
    int PageHeight() const override { return printer_->height(); }
    int DotsPerInchX() const override { return printer_->logicalDpiX(); }
    int DotsPerInchY() const override { return printer_->logicalDpiY(); }
    bool StartPage() override { return painter_.begin(printer_.get()); }
    void DrawBitmap(const BitmapView& bitmap, const PixelRect& source, const PixelRect& destination) override
    {
        const QImage image = ToImage(bitmap, source);
        if (image.isNull())
            return;
        painter_.drawImage(QRect(destination.Left, destination.Top, destination.Width, destination.Height), image);
    }
    int TextWidth(const std::string& text) const override
    {
        return QFontMetrics(painter_.font(), printer_.get()).horizontalAdvance(QString::fromLocal8Bit(text));
    }
    int TextHeight(const std::string&) const override { return QFontMetrics(painter_.font(), printer_.get()).height(); }
    void DrawText(int x, int y, const std::string& text) override
    {
        const QFontMetrics metrics(painter_.font(), printer_.get());
        painter_.drawText(x, y + metrics.ascent(), QString::fromLocal8Bit(text));
    }
    bool Finish() override
    {
        const bool ended = painter_.end();
        return ended && printer_->printerState() != QPrinter::Error;
    }

private:
    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
};

} // namespace

bool QtClipboardHasPicture()
{
    const QMimeData* data = Clipboard() ? Clipboard()->mimeData() : nullptr;
    return data && data->hasImage();
}

bool QtReadClipboardPicture(DesktopPicture& picture)
{
    return Clipboard() && FromImage(Clipboard()->image(), picture);
}

bool QtWriteClipboardPicture(const BitmapView& picture)
{
    if (!Clipboard() || !picture.Bits)
        return false;
    const QImage image = ToImage(picture, {0, 0, picture.Width, picture.Height});
    if (image.isNull())
        return false;
    Clipboard()->setImage(image);
    return true;
}

bool QtWriteClipboardText(const std::string& text)
{
    if (!Clipboard())
        return false;
    Clipboard()->setText(QString::fromLocal8Bit(text));
    return true;
}

void QtLetWindowsRepaint()
{
    // The window manager unmaps the viewer and the windows below repaint in their own
    // time: events are handled for a moment before the screen is read.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

PixelRect QtDisplayRectangle()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect area = screen->geometry();
    const qreal ratio = ScreenRatio();
    return {0, 0, static_cast<int>(area.width() * ratio), static_cast<int>(area.height() * ratio)};
}

ActiveWindowKind QtActiveWindowPlace(QWidget* frame, PixelRect& place)
{
    // Wayland tells no program where its windows are on the screen, nor which one is in
    // front: Active Window takes the whole screen, as when the desktop itself is in front.
    if (WaylandSession())
        return ActiveWindowKind::Desktop;
    QWidget* active = QApplication::activeWindow();
    if (!active)
        active = frame;
    if (!active)
        return ActiveWindowKind::None;
    if (!active->isVisible())
        return ActiveWindowKind::NotVisible;
    const QRect outer = active->frameGeometry();
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    const qreal ratio = ScreenRatio();
    place = {static_cast<int>((outer.left() - screen.left()) * ratio), static_cast<int>((outer.top() - screen.top()) * ratio),
             static_cast<int>(outer.width() * ratio), static_cast<int>(outer.height() * ratio)};
    return ActiveWindowKind::Window;
}

ScreenGrab QtGrabScreen(const PixelRect& area, DesktopPicture& picture, std::string& failure)
{
    if (ScreenshotPortalWanted())
        return GrabThroughPortal(area, picture, failure);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return ScreenGrab::Failed;
    const qreal ratio = ScreenRatio();
    const QPixmap grab = screen->grabWindow(0, static_cast<int>(area.Left / ratio), static_cast<int>(area.Top / ratio),
                                            static_cast<int>(area.Width / ratio), static_cast<int>(area.Height / ratio));
    if (grab.isNull() || !FromImage(grab.toImage(), picture))
        return ScreenGrab::Failed;
    return ScreenGrab::Taken;
}

std::unique_ptr<PrintJob> QtPdfPrintJob(const std::string& path, const std::string& documentName)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromLocal8Bit(path));
    // A file has no unprintable edges: the page is the whole sheet, inside the program's
    // own margins.
    printer->setFullPage(true);
    printer->setDocName(QString::fromLocal8Bit(documentName));
    return std::make_unique<QtPrintJob>(std::move(printer));
}

std::unique_ptr<PrintJob> QtChoosePrinter(QWidget* owner, const std::string& documentName)
{
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer: the page goes into a PDF file of the user's choice.
        FileDialogRequest request;
        request.Filters = {{"PDF Files (*.PDF)", "*.pdf"}};
        request.DefaultExtension = "pdf";
        request.FileName = "print.pdf";
        if (!RunFileDialog(owner, request, true) || request.FileName.empty())
            return nullptr;
        return QtPdfPrintJob(request.FileName, documentName);
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QString::fromLocal8Bit(documentName));
    QPrintDialog dialog(printer.get(), owner);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return std::make_unique<QtPrintJob>(std::move(printer));
}
