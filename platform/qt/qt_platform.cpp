#include "platform/qt/qt_platform.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtMath>

// Xlib last: its macros (None, Bool, Status ...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Bool
#undef Status
#undef Unsorted
#undef CursorShape
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef FontChange

#include "platform/bitmap_stretch.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_keys.h"
#include "platform/window_events.h"
#include "resources/opening_bitmap.h"

namespace {

class QtPlatform;

// The desktop's active window (_NET_ACTIVE_WINDOW of the root window) on X11; false on other
// desktops (Wayland says nothing about other programs' windows) or when it is not set.
bool ActiveX11Window(unsigned long& window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr)
        return false;
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW,
                                          &type, &format, &items, &after, &data);
    bool found = false;
    if (status == Success && type == XA_WINDOW && format == 32 && items == 1 && data != nullptr) {
        window = *reinterpret_cast<unsigned long*>(data);
        found = true;
    }
    if (data != nullptr)
        XFree(data);
    return found;
}

QString FromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The program counts in the screen's own pixels: at normal size one picture pixel is one
// device pixel, and the zoom modes, scroll positions, window places and screen metrics are
// all device pixels. Qt lays widgets out in device-independent pixels of `ratio` device
// pixels each (a high-density screen, QT_SCALE_FACTOR), so the backend converts at this door.
int ToDevice(int logical, qreal ratio)
{
    return qRound(logical * ratio);
}

// A size in device pixels as the smallest layout size that holds it, so that a window
// sized for a picture shows all of it.
int SizeFromDevice(int device, qreal ratio)
{
    return qCeil(device / ratio);
}

int PositionFromDevice(int device, qreal ratio)
{
    return qFloor(device / ratio);
}

// Paints into the client widget's frame buffer.
class FrameSurface : public PaintSurface {
public:
    explicit FrameSurface(QImage& frame) : frame_(frame) {}
    ClientArea Size() const override { return {frame_.width(), frame_.height()}; }
    void FillBlack(const PixelRect& area) override { FillFrameBlack(area, View()); }
    void FillColour(const PixelRect& area, std::uint8_t red, std::uint8_t green, std::uint8_t blue) override
    {
        QPainter painter(&frame_);
        painter.fillRect(QRect(area.Left, area.Top, area.Width, area.Height), QColor(red, green, blue));
    }
    void DrawCentredText(const PixelRect& area, const std::string& text) override
    {
        QPainter painter(&frame_);
        painter.drawText(QRect(area.Left, area.Top, area.Width, area.Height),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, QString::fromStdString(text));
    }
    void DrawBitmap(const BitmapView& bitmap, const PixelRect& source, const PixelRect& destination) override
    {
        StretchBitmap(bitmap, source, destination, View());
    }

private:
    FrameView View() const
    {
        return {reinterpret_cast<std::uint32_t*>(frame_.bits()), frame_.width(), frame_.height(),
                frame_.bytesPerLine() / 4};
    }
    QImage& frame_;
};

// The client area: the picture is drawn by the shell into a frame of the widget's size in
// device pixels, which is then shown as it is, one frame pixel on one device pixel. Only the
// visible pixels are computed on each paint.
class ClientView : public QWidget {
public:
    explicit ClientView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setObjectName("Client");
    }
    WindowHandle Handle = nullptr;
    std::vector<PixelRect> Overlay; // areas shown inverted over the picture, in device pixels

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatio();
        const QSize device(ToDevice(width(), ratio), ToDevice(height(), ratio));
        if (frame_.size() != device)
            frame_ = QImage(device, QImage::Format_RGB32);
        if (frame_.isNull())
            return;
        frame_.setDevicePixelRatio(ratio);
        frame_.fill(Qt::black);
        FrameSurface surface(frame_);
        MainWindowPaint(Handle, surface);
        // The selection is drawn over the frame, never into the picture.
        const FrameView view{reinterpret_cast<std::uint32_t*>(frame_.bits()), frame_.width(), frame_.height(),
                             frame_.bytesPerLine() / 4};
        for (const PixelRect& area : Overlay)
            InvertFrameArea(area, view);
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), frame_);
    }
    void resizeEvent(QResizeEvent*) override
    {
        MainWindowSize(Handle, ToDevice(width(), devicePixelRatio()), ToDevice(height(), devicePixelRatio()));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Alt with a key belongs to the menu bar; it is no key of the window.
        const int key = (event->modifiers() & Qt::AltModifier) ? 0 : QtKeyToVirtualKey(*event);
        if (key == 0) {
            event->ignore();
            return;
        }
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        MainWindowKeyDown(Handle, key, modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier);
    }
    // Tab is a key of the program (System Resources), not a focus move.
    bool focusNextPrevChild(bool) override { return false; }
    void mousePressEvent(QMouseEvent* event) override { Mouse(event, true); }
    void mouseReleaseEvent(QMouseEvent* event) override { Mouse(event, false); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint point = DevicePoint(*event);
        MainWindowMouse(Handle, MouseAction::Move, point.x(), point.y(), event->modifiers() & Qt::ShiftModifier,
                        event->modifiers() & Qt::ControlModifier);
    }
    void wheelEvent(QWheelEvent* event) override
    {
        wheel_ += event->angleDelta().y();
        const int notches = wheel_ / 120;
        wheel_ -= notches * 120;
        if (notches != 0)
            MainWindowWheel(Handle, notches);
        event->accept();
    }

private:
    void Mouse(QMouseEvent* event, bool down)
    {
        MouseAction action;
        switch (event->button()) {
        case Qt::LeftButton: action = down ? MouseAction::LeftDown : MouseAction::LeftUp; break;
        case Qt::RightButton:
            if (!down)
                return;
            action = MouseAction::RightDown;
            break;
        case Qt::MiddleButton: action = down ? MouseAction::MiddleDown : MouseAction::MiddleUp; break;
        default: return;
        }
        const QPoint point = DevicePoint(*event);
        MainWindowMouse(Handle, action, point.x(), point.y(), event->modifiers() & Qt::ShiftModifier,
                        event->modifiers() & Qt::ControlModifier);
    }
    // The device pixel under the pointer.
    QPoint DevicePoint(const QMouseEvent& event) const
    {
        const QPointF point = event.position() * devicePixelRatio();
        return {qFloor(point.x()), qFloor(point.y())};
    }
    QImage frame_;
    int wheel_ = 0;
};

class MainFrame : public QMainWindow {
public:
    explicit MainFrame(QtPlatform& platform) : platform_(platform) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QtPlatform& platform_;
};

// The icon of the window: the lens of the opening picture.
QIcon ProgramIcon()
{
    const BitmapView bitmap = OpeningBitmap();
    const QImage picture(bitmap.Bits, bitmap.Width, bitmap.Height, static_cast<qsizetype>(bitmap.Stride),
                         QImage::Format_BGR888);
    const QImage lens = picture.mirrored(false, true).copy(12, 20, 200, 200);
    return QIcon(QPixmap::fromImage(lens.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

class QtPlatform : public Platform {
public:
    QtPlatform()
    {
        frame_ = new MainFrame(*this);
        frame_->setObjectName("Viewer");
        frame_->setWindowTitle("Quobrix");
        frame_->setWindowIcon(ProgramIcon());
        frame_->menuBar()->setNativeMenuBar(false);
        auto* central = new QWidget(frame_);
        auto* layout = new QGridLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        view_ = new ClientView(central);
        view_->Handle = Handle();
        vertical_ = new QScrollBar(Qt::Vertical, central);
        horizontal_ = new QScrollBar(Qt::Horizontal, central);
        vertical_->hide();
        horizontal_->hide();
        layout->addWidget(view_, 0, 0);
        layout->addWidget(vertical_, 0, 1);
        layout->addWidget(horizontal_, 1, 0);
        frame_->setCentralWidget(central);
        frame_->setFocusProxy(view_);
        QPalette palette = central->palette();
        palette.setColor(QPalette::Window, Qt::black);
        central->setPalette(palette);
        central->setAutoFillBackground(true);
        ConnectBar(vertical_, ScrollBar::Vertical);
        ConnectBar(horizontal_, ScrollBar::Horizontal);
        // The window as created: 160, 120 and 500 x 300 with its frame.
        frame_->move(160, 120);
        frame_->resize(500, 300);
        view_->setFocus();
    }

    ~QtPlatform() override
    {
        for (auto& entry : timers_)
            entry.second->stop();
        delete frame_;
    }

    WindowHandle Handle() { return reinterpret_cast<WindowHandle>(this); }
    QMainWindow* Frame() { return frame_; }
    QWidget* View() { return view_; }

    bool Interactive() const override { return true; }

    int MessageBox(WindowHandle, const std::string& text, const std::string& caption, unsigned style) override
    {
        QMessageBox box(frame_->isVisible() ? frame_ : nullptr);
        box.setWindowTitle(FromLocal(caption));
        box.setText(FromLocal(text));
        switch (style & 0xF0) {
        case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        struct Button {
            QMessageBox::StandardButton Standard;
            int Answer;
        };
        std::vector<Button> buttons;
        switch (style & 0xF) {
        case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
        case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        default: buttons = {{QMessageBox::Ok, IDOK}}; break;
        }
        QMessageBox::StandardButtons set;
        for (const Button& button : buttons)
            set |= button.Standard;
        box.setStandardButtons(set);
        const std::size_t defaultIndex = (style & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
        box.setDefaultButton(buttons[defaultIndex].Standard);
        const QCursor* override = QGuiApplication::overrideCursor();
        if (override)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        const int chosen = box.exec();
        if (override)
            QGuiApplication::restoreOverrideCursor();
        for (const Button& button : buttons)
            if (chosen == button.Standard)
                return button.Answer;
        // Closed without a button: the box's cancel answer, or its only one.
        for (const Button& button : buttons)
            if (button.Answer == IDCANCEL || button.Answer == IDNO)
                return button.Answer;
        return buttons.front().Answer;
    }

    void Beep(unsigned) override { QApplication::beep(); }

    void SetWindowTitle(WindowHandle, const std::string& title) override
    {
        title_ = title;
        frame_->setWindowTitle(FromLocal(title));
    }
    std::string WindowTitle(WindowHandle) const override { return title_; }

    bool SetTimer(WindowHandle window, int id, std::uint32_t milliseconds) override
    {
        QTimer*& timer = timers_[id];
        if (!timer) {
            timer = new QTimer(frame_);
            QObject::connect(timer, &QTimer::timeout, frame_, [window, id] { MainWindowTimer(window, id); });
        }
        timer->start(static_cast<int>(std::min<std::uint32_t>(milliseconds, INT_MAX)));
        return true;
    }

    void KillTimer(WindowHandle, int id) override
    {
        auto it = timers_.find(id);
        if (it != timers_.end())
            it->second->stop();
    }

    CursorShape SetCursor(CursorShape shape) override
    {
        const CursorShape old = shape_;
        if (shape == CursorShape::Wait && shape_ != CursorShape::Wait)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else if (shape != CursorShape::Wait && shape_ == CursorShape::Wait)
            QGuiApplication::restoreOverrideCursor();
        shape_ = shape;
        ApplyCursor();
        return old;
    }

    void ShowCursor(bool show) override
    {
        visible_ = show;
        ApplyCursor();
    }

    std::uint16_t DisplayColours() const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int depth = screen ? screen->depth() : 24;
        return depth >= 16 ? 0 : static_cast<std::uint16_t>(1u << depth);
    }

    // The screen's size is the area a window may take: the part left by the desktop's
    // panels for a framed window, the whole screen while the window is full screen.
    ScreenMetrics Metrics() const override
    {
        const qreal ratio = Ratio();
        ScreenMetrics m;
        const QRect area = ScreenArea();
        m.ScreenWidth = ToDevice(area.width(), ratio);
        m.ScreenHeight = ToDevice(area.height(), ratio);
        MeasureFrame();
        m.FrameWidth = ToDevice(frameWidth_, ratio);
        m.FrameHeight = ToDevice(frameHeight_, ratio);
        m.CaptionHeight = ToDevice(captionHeight_, ratio);
        m.MenuHeight = ToDevice(frame_->menuBar()->sizeHint().height(), ratio);
        m.ScrollBarWidth = m.ScrollBarHeight = ToDevice(ScrollBarExtent(), ratio);
        m.MinWindowWidth = ToDevice(120, ratio);
        return m;
    }

    void WriteStandardOutput(const std::string& text) override
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    void InvalidateWindow(WindowHandle) override { view_->update(); }
    void SetOverlay(WindowHandle, const std::vector<PixelRect>& inverted) override
    {
        view_->Overlay = inverted;
        view_->update();
    }
    void ScrollWindow(WindowHandle, int, int) override { view_->update(); }

    // Places count from the top left of the screen's area (Metrics).
    void MoveWindow(WindowHandle, const PixelRect& place) override
    {
        if (!frameKnown_)
            placeBeforeFrame_ = place;
        const qreal ratio = Ratio();
        const ScreenMetrics m = Metrics();
        const QRect area = ScreenArea();
        frame_->move(area.left() + PositionFromDevice(place.Left, ratio),
                     area.top() + PositionFromDevice(place.Top, ratio));
        frame_->resize(std::max(SizeFromDevice(place.Width - 2 * m.FrameWidth, ratio), 1),
                       std::max(SizeFromDevice(place.Height - 2 * m.FrameHeight - m.CaptionHeight, ratio), 1));
        // The shell hears of the new client area now, as the desktop tells it on a move.
        ReportClientSize();
    }

    PixelRect WindowPlace(WindowHandle) const override
    {
        const qreal ratio = Ratio();
        const ScreenMetrics m = Metrics();
        const QRect inner = frame_->geometry().translated(-ScreenArea().topLeft());
        return {ToDevice(inner.left(), ratio) - m.FrameWidth,
                ToDevice(inner.top(), ratio) - m.FrameHeight - m.CaptionHeight,
                ToDevice(inner.width(), ratio) + 2 * m.FrameWidth,
                ToDevice(inner.height(), ratio) + 2 * m.FrameHeight + m.CaptionHeight};
    }

    // Worked out from the window's size and the bars the shell has asked for, not from the
    // client widget, whose size follows only once the toolkit has laid the window out.
    // Converted to device pixels as the client widget is painted, so that the two agree.
    bool SetStayOnTop(WindowHandle, bool top) override
    {
        // Changing the flag re-creates the desktop window, so it is changed only when needed.
        if (frame_->testAttribute(Qt::WA_WState_Created) &&
            frame_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == top)
            return true;
        const bool visible = frame_->isVisible();
        frame_->setWindowFlag(Qt::WindowStaysOnTopHint, top);
        frame_->setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (visible)
            frame_->show();
        frame_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (!top)
            frame_->lower();
        return true;
    }

    bool FocusedWindow(WindowHandle, std::uint32_t& nativeId, bool& isWindow) const override
    {
        unsigned long active = 0;
        if (!ActiveX11Window(active))
            return false;
        nativeId = static_cast<std::uint32_t>(active);
        isWindow = active != 0 && active == static_cast<unsigned long>(frame_->winId());
        return true;
    }

    ClientArea ClientSize(WindowHandle) const override
    {
        QSize area = fullScreen_ ? ScreenArea().size()
                                 : QSize(frame_->width(), frame_->height() - frame_->menuBar()->sizeHint().height());
        if (verticalMaximum_ > 0)
            area.rwidth() -= ScrollBarExtent();
        if (horizontalMaximum_ > 0)
            area.rheight() -= ScrollBarExtent();
        const qreal ratio = Ratio();
        return {ToDevice(std::max(area.width(), 0), ratio), ToDevice(std::max(area.height(), 0), ratio)};
    }

    void ShowWindow(WindowHandle) override
    {
        if (!frame_->isVisible() || frame_->isMinimized())
            fullScreen_ ? frame_->showFullScreen() : frame_->showNormal();
        if (QGuiApplication::platformName() != "offscreen") {
            frame_->raise();
            frame_->activateWindow();
        }
        view_->setFocus();
    }

    bool IsWindowMinimised(WindowHandle) const override
    {
        // The desktop window's own state: the widget's copy follows it only once the
        // event loop has run.
        if (const QWindow* window = frame_->windowHandle())
            return window->windowStates().testFlag(Qt::WindowMinimized);
        return frame_->isMinimized();
    }

    void SetFullScreen(WindowHandle, bool fullScreen) override
    {
        if (fullScreen == fullScreen_)
            return;
        fullScreen_ = fullScreen;
        if (fullScreen) {
            frame_->menuBar()->hide();
            if (frame_->isVisible())
                frame_->showFullScreen();
        } else {
            frame_->menuBar()->show();
            if (frame_->isVisible())
                frame_->showNormal();
        }
        ReportClientSize();
    }

    void SetScrollRange(WindowHandle, ScrollBar bar, int maximum) override
    {
        maximum = std::max(maximum, 0);
        QScrollBar* scrollBar = Bar(bar);
        (bar == ScrollBar::Horizontal ? horizontalMaximum_ : verticalMaximum_) = maximum;
        const ClientArea client = ClientSize(Handle());
        scrollBar->setRange(0, maximum);
        scrollBar->setPageStep(std::max(bar == ScrollBar::Horizontal ? client.Width : client.Height, 1));
        scrollBar->setSingleStep(std::max((bar == ScrollBar::Horizontal ? client.Width : client.Height) / 16, 1));
        if (scrollBar->isVisibleTo(frame_) != (maximum > 0)) {
            scrollBar->setVisible(maximum > 0);
            ReportClientSize();
        }
    }

    void SetScrollPosition(WindowHandle, ScrollBar bar, int position) override
    {
        QScrollBar* scrollBar = Bar(bar);
        scrollBar->setValue(position);
        scrollBar->setSliderPosition(position);
    }

    bool HasScrollBar(WindowHandle, ScrollBar bar) const override
    {
        return (bar == ScrollBar::Horizontal ? horizontalMaximum_ : verticalMaximum_) > 0;
    }

    void SetMenu(WindowHandle window, const MenuBar& menu) override
    {
        QMenuBar* bar = frame_->menuBar();
        bar->clear();
        actions_.clear();
        for (QMenu* old : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            old->deleteLater();
        int position = 0;
        for (const MenuItem& popup : menu.Popups) {
            if (popup.Items.empty()) {
                if (popup.Command != 0)
                    AddAction(window, bar->addAction(FromLocal(popup.Text)), popup.Command);
                ++position;
                continue;
            }
            QMenu* qmenu = bar->addMenu(FromLocal(popup.Text));
            const int index = position++;
            QObject::connect(qmenu, &QMenu::aboutToShow, frame_, [window, index] {
                MainWindowInitMenu(window);
                MainWindowInitMenuPopup(window, index);
            });
            // A menu closed with Escape leaves the keyboard with the menu bar, where the
            // one-key commands would go unheard until a second Escape. Once the menu has
            // closed and no other menu has opened in its place, the keys belong to the
            // picture again.
            QObject::connect(qmenu, &QMenu::aboutToHide, frame_, [this] {
                QTimer::singleShot(0, frame_, [this] {
                    if (!QApplication::activePopupWidget() && !QApplication::activeModalWidget() && !closed_)
                        view_->setFocus(Qt::OtherFocusReason);
                });
            });
            AddItems(window, qmenu, popup.Items);
        }
    }

    void EnableMenuItem(WindowHandle, int command, bool enabled) override
    {
        for (auto [it, end] = actions_.equal_range(command); it != end; ++it)
            it->second->setEnabled(enabled);
    }

    void CheckMenuItem(WindowHandle, int command, bool checked) override
    {
        for (auto [it, end] = actions_.equal_range(command); it != end; ++it) {
            it->second->setCheckable(true);
            it->second->setChecked(checked);
        }
    }

    bool OpenFileDialog(WindowHandle, FileDialogRequest& request) override
    {
        return RunFileDialog(frame_, request, false);
    }

    bool SaveFileDialog(WindowHandle, FileDialogRequest& request) override
    {
        return RunFileDialog(frame_, request, true);
    }

    int DialogBox(WindowHandle, const std::string& resourceName, const DialogProcedure& procedure) override
    {
        return RunTemplateDialog(frame_, resourceName, procedure);
    }

    int RunProgram(const std::vector<std::string>& arguments) override
    {
        // QProcess starts the program directly: no shell sees the arguments.
        if (arguments.empty())
            return -1;
        QStringList list;
        for (std::size_t k = 1; k < arguments.size(); ++k)
            list << QString::fromLocal8Bit(arguments[k].c_str());
        QProcess process;
        process.start(QString::fromLocal8Bit(arguments[0].c_str()), list);
        if (!process.waitForStarted() || !process.waitForFinished(30000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    bool OpenWithDesktop(const std::string& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
    }

    bool ClipboardHasPicture() const override { return QtClipboardHasPicture(); }
    bool ReadClipboardPicture(DesktopPicture& picture) override { return QtReadClipboardPicture(picture); }
    bool WriteClipboardPicture(const BitmapView& picture) override { return QtWriteClipboardPicture(picture); }
    bool WriteClipboardText(const std::string& text) override { return QtWriteClipboardText(text); }
    void HideWindow(WindowHandle) override { frame_->hide(); }
    void LetWindowsRepaint() override { QtLetWindowsRepaint(); }
    PixelRect DisplayRectangle() const override { return QtDisplayRectangle(); }
    ActiveWindowKind ActiveWindowPlace(WindowHandle, PixelRect& place) override
    {
        return QtActiveWindowPlace(frame_, place);
    }
    ScreenGrab GrabScreen(const PixelRect& area, DesktopPicture& picture, std::string& failure) override
    {
        return QtGrabScreen(area, picture, failure);
    }
    std::unique_ptr<PrintJob> ChoosePrinter(WindowHandle, const std::string& documentName) override
    {
        return QtChoosePrinter(frame_, documentName);
    }

    void CloseWindow(WindowHandle window) override
    {
        if (closed_)
            return;
        closed_ = true;
        MainWindowDestroy(window);
        for (auto& entry : timers_)
            entry.second->stop();
        frame_->hide();
        QCoreApplication::exit(0);
    }

    int RunLoop() override
    {
        if (closed_)
            return 0;
        return QApplication::exec();
    }

    bool Closed() const { return closed_; }

    // The window manager has moved or sized the window. The frame it gives the window is
    // known only once it has framed the shown window, so a place asked for before then was
    // worked out with no frame or caption: the window would run past the screen's bottom
    // by their height. Once they are known, the place grows by them around the same client
    // area and is kept on the screen, as the shell places a window.
    void FrameChanged()
    {
        if (frameKnown_ || closed_ || fullScreen_ || !MeasureFrame())
            return;
        frameKnown_ = true;
        if (!placeBeforeFrame_)
            return;
        const ScreenMetrics m = Metrics();
        PixelRect place = *placeBeforeFrame_;
        placeBeforeFrame_.reset();
        place.Width = std::min(place.Width + 2 * m.FrameWidth, m.ScreenWidth);
        place.Height = std::min(place.Height + 2 * m.FrameHeight + m.CaptionHeight, m.ScreenHeight);
        place.Left = std::clamp(place.Left, 0, m.ScreenWidth - place.Width);
        place.Top = std::clamp(place.Top, 0, m.ScreenHeight - place.Height);
        MoveWindow(Handle(), place);
    }

    // The window has been moved or sized: the shell hears of its new place, once for each
    // place, however the move came about (the user, the window manager, MoveWindow).
    void ReportPlace()
    {
        if (closed_)
            return;
        const PixelRect place = WindowPlace(Handle());
        if (reportedPlace_ && *reportedPlace_ == place)
            return;
        reportedPlace_ = place;
        MainWindowMove(Handle(), place);
    }

private:
    QScrollBar* Bar(ScrollBar bar) { return bar == ScrollBar::Horizontal ? horizontal_ : vertical_; }

    // Device pixels per layout pixel on the window's screen.
    qreal Ratio() const { return frame_->devicePixelRatio(); }

    // The screen area a window may take, in layout pixels (see Metrics).
    QRect ScreenArea() const
    {
        const QScreen* screen = frame_->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {0, 0, 1920, 1080};
        return fullScreen_ ? screen->geometry() : screen->availableGeometry();
    }

    int ScrollBarExtent() const { return frame_->style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

    // Reads the frame the window manager gives the window, in layout pixels; false while
    // the window has none (not shown yet, full screen, or no window manager).
    bool MeasureFrame() const
    {
        const QRect outer = frame_->frameGeometry(), inner = frame_->geometry();
        if (!frame_->isVisible() || frame_->isFullScreen() || outer == inner)
            return false;
        frameWidth_ = inner.left() - outer.left();
        frameHeight_ = std::max(outer.bottom() - inner.bottom(), 0);
        captionHeight_ = std::max(inner.top() - outer.top() - frameHeight_, 0);
        return true;
    }

    void ReportClientSize()
    {
        const ClientArea now = ClientSize(Handle());
        if (now == reported_)
            return;
        reported_ = now;
        MainWindowSize(Handle(), now.Width, now.Height);
    }

    void ApplyCursor()
    {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (!visible_ || shape_ == CursorShape::Hidden)
            shape = Qt::BlankCursor;
        else if (shape_ == CursorShape::SizeAll)
            shape = Qt::SizeAllCursor;
        view_->setCursor(shape);
    }

    void ConnectBar(QScrollBar* scrollBar, ScrollBar bar)
    {
        QObject::connect(scrollBar, &QScrollBar::actionTriggered, frame_, [this, scrollBar, bar](int action) {
            ScrollAction how = ScrollAction::Other;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: how = ScrollAction::LineDown; break;
            case QAbstractSlider::SliderSingleStepSub: how = ScrollAction::LineUp; break;
            case QAbstractSlider::SliderPageStepAdd: how = ScrollAction::PageDown; break;
            case QAbstractSlider::SliderPageStepSub: how = ScrollAction::PageUp; break;
            case QAbstractSlider::SliderMove: how = ScrollAction::ThumbTrack; break;
            case QAbstractSlider::SliderToMinimum: how = ScrollAction::ThumbPosition; break;
            case QAbstractSlider::SliderToMaximum: how = ScrollAction::ThumbPosition; break;
            default: break;
            }
            const int thumb = scrollBar->sliderPosition();
            // The shell decides the step; the bar then shows where the shell went.
            const int before = scrollBar->value();
            scrollBar->setSliderPosition(before);
            MainWindowScroll(Handle(), bar, how, thumb);
        });
    }

    void AddAction(WindowHandle window, QAction* action, int command)
    {
        actions_.emplace(command, action);
        // The command runs once the menu has closed, as a posted message would.
        QObject::connect(action, &QAction::triggered, frame_, [window, command] {
            QTimer::singleShot(0, [window, command] { MainWindowCommand(window, command); });
        });
    }

    void AddItems(WindowHandle window, QMenu* menu, const std::vector<MenuItem>& items)
    {
        for (const MenuItem& item : items) {
            if (!item.Items.empty()) {
                AddItems(window, menu->addMenu(FromLocal(item.Text)), item.Items);
            } else if (item.Command == 0) {
                menu->addSeparator();
            } else {
                AddAction(window, menu->addAction(FromLocal(item.Text)), item.Command);
            }
        }
    }

    MainFrame* frame_ = nullptr;
    ClientView* view_ = nullptr;
    QScrollBar* vertical_ = nullptr;
    QScrollBar* horizontal_ = nullptr;
    std::string title_ = "Quobrix";
    std::map<int, QTimer*> timers_;
    std::multimap<int, QAction*> actions_;
    CursorShape shape_ = CursorShape::Arrow;
    bool visible_ = true;
    bool fullScreen_ = false;
    bool closed_ = false;
    int horizontalMaximum_ = 0, verticalMaximum_ = 0;
    ClientArea reported_;
    mutable int frameWidth_ = 0, frameHeight_ = 0, captionHeight_ = 0;
    bool frameKnown_ = false;
    std::optional<PixelRect> placeBeforeFrame_;
    std::optional<PixelRect> reportedPlace_;
};

void MainFrame::closeEvent(QCloseEvent* event)
{
    // Closing the window by its frame is Exit without a question.
    platform_.CloseWindow(platform_.Handle());
    event->accept();
}

void MainFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    platform_.FrameChanged();
    platform_.ReportPlace();
}

void MainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    platform_.FrameChanged();
    platform_.ReportPlace();
}

QtPlatform* Backend(WindowHandle window)
{
    return reinterpret_cast<QtPlatform*>(window);
}

} // namespace

std::unique_ptr<Platform> MakeQtPlatform(int& argc, char** argv)
{
    if (!QApplication::instance()) {
        new QApplication(argc, argv);
        // No display name: the desktop would add it to every window title and box caption,
        // which are the program's own texts. The desktop entry names the program.
        QApplication::setApplicationName("qob");
        QApplication::setQuitOnLastWindowClosed(false);
    }
    return std::make_unique<QtPlatform>();
}

QMainWindow* QtMainWindow(WindowHandle window)
{
    return Backend(window)->Frame();
}

QWidget* QtClientWidget(WindowHandle window)
{
    return Backend(window)->View();
}

WindowHandle QtWindowHandle(Platform& platform)
{
    return static_cast<QtPlatform&>(platform).Handle();
}
