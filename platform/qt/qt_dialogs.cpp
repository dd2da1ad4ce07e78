/*
 * Turns the portable program's dialog requests into Qt dialogs. RunFileDialog copies a
 * FileDialogRequest into a QFileDialog and writes the chosen path and filter position back into
 * the request. RunTemplateDialog looks up a dialog template by resource name and builds one widget
 * per control at the template's geometry. It then gives the portable procedure a DialogControls
 * view in which widgets are found by control id. The procedure gets Init before the dialog is
 * shown, and then a Command for each user action, until End records the result. Text passes
 * through the local 8-bit encoding in both directions.
 */
#include "platform/qt/qt_dialogs.h"

#include <cstdio>
#include <cstring>
#include <map>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>

#include "resources/dialog_templates.h"

namespace {

QString FromLocal(const std::string& text)
{
    // The explicit length converts the whole string, including any zero bytes inside it.
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToLocal(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// "Text (patterns)": the dialog shows only the text (its patterns are hidden) and filters
// by the patterns, which may be a ';'-separated list.
QString NameFilter(const FileFilter& filter)
{
    // Example: {"JPEG Files", "*.jpg;*.jpeg"} becomes "JPEG Files (*.jpg *.jpeg)", the
    // space-separated form inside parentheses that QFileDialog parses.
    QString patterns = FromLocal(filter.Pattern);
    patterns.replace(';', ' ');
    return FromLocal(filter.Text) + " (" + patterns + ")";
}

} // namespace

bool RunFileDialog(QWidget* owner, FileDialogRequest& request, bool save)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The program asks about an existing file itself, after the extension is settled.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (const FileFilter& filter : request.Filters)
        filters << NameFilter(filter);
    dialog.setNameFilters(filters);
    // A SelectedFilter outside 1..count is ignored, and the dialog keeps its own initial choice.
    if (request.SelectedFilter >= 1 && request.SelectedFilter <= filters.size())
        dialog.selectNameFilter(filters[request.SelectedFilter - 1]);
    if (!request.InitialDirectory.empty())
        dialog.setDirectory(FromLocal(request.InitialDirectory));
    // Only save dialogs append a suffix, and a "*" extension means none is added.
    if (save && !request.DefaultExtension.empty() && request.DefaultExtension != "*")
        dialog.setDefaultSuffix(FromLocal(request.DefaultExtension));
    if (!request.FileName.empty())
        dialog.selectFile(FromLocal(request.FileName));
    // On cancel, or with no file chosen, the request is left exactly as it came in.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FileName = ToLocal(dialog.selectedFiles().front());
    // With the details hidden the dialog names the chosen filter by its text alone.
    const QString chosen = dialog.selectedNameFilter();
    // The entries of filters and request.Filters line up, because filters was built from
    // request.Filters in order. The first filter whose full string or bare text matches wins. If
    // none matches, SelectedFilter keeps its incoming value.
    for (qsizetype k = 0; k < filters.size(); ++k)
        if (filters[k] == chosen || FromLocal(request.Filters[static_cast<std::size_t>(k)].Text) == chosen) {
            request.SelectedFilter = static_cast<int>(k) + 1;
            break;
        }
    return true;
}

namespace {

// The controls of a template dialog, by id, for the portable procedure.
class TemplateDialog : public QDialog, public DialogControls {
public:
    TemplateDialog(QWidget* owner, const DialogTemplate& layout, const DialogProcedure& procedure)
        : QDialog(owner), procedure_(procedure)
    {
        setWindowTitle(FromLocal(layout.Title));
        setFixedSize(layout.Width, layout.Height);
        setObjectName(layout.Name);
        // Radio buttons with the same Group number share one QButtonGroup, which makes them
        // mutually exclusive. Each group is created the first time its number appears.
        std::map<int, QButtonGroup*> groups;
        // Frames first, so that the controls inside them lie above.
        for (const DialogControl& control : layout.Controls)
            if (control.Kind == ControlKind::GroupBox) {
                auto* box = new QGroupBox(FromLocal(control.Text), this);
                box->setGeometry(control.X, control.Y, control.Width, control.Height);
                Remember(control.Id, box);
            }
        for (const DialogControl& control : layout.Controls) {
            QWidget* widget = nullptr;
            const QString text = FromLocal(control.Text);
            const int id = control.Id;
            switch (control.Kind) {
            // Group boxes were already built and remembered in the first pass.
            case ControlKind::GroupBox: continue;
            case ControlKind::Label: {
                // A text longer than its box goes on over more lines inside the box. A label
                // has no access key of its own: its '&' marks are not shown.
                QString shown = text;
                // The pattern removes each '&' not followed by another '&', so "&Quality && size"
                // shows as "Quality & size".
                shown.replace(QRegularExpression("&(?!&)"), QString()).replace("&&", "&");
                auto* label = new QLabel(shown, this);
                label->setWordWrap(true);
                widget = label;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(text, this);
                // textEdited fires only on the user's typing, not on setText, so SetText from the
                // procedure does not re-enter it.
                QObject::connect(edit, &QLineEdit::textEdited, this, [this, id] { Command(id); });
                widget = edit;
                break;
            }
            case ControlKind::Button:
            case ControlKind::DefaultButton: {
                auto* button = new QPushButton(text, this);
                // Without auto-default, a focused button does not take over Enter; only a
                // DefaultButton control answers it.
                button->setAutoDefault(false);
                button->setDefault(control.Kind == ControlKind::DefaultButton);
                QObject::connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
                widget = button;
                break;
            }
            case ControlKind::CheckBox: {
                auto* box = new QCheckBox(text, this);
                QObject::connect(box, &QCheckBox::clicked, this, [this, id] { Command(id); });
                widget = box;
                break;
            }
            case ControlKind::RadioButton: {
                auto* radio = new QRadioButton(text, this);
                QButtonGroup*& group = groups[control.Group];
                if (!group)
                    group = new QButtonGroup(this);
                group->addButton(radio);
                QObject::connect(radio, &QRadioButton::clicked, this, [this, id] { Command(id); });
                widget = radio;
                break;
            }
            case ControlKind::ScrollBar:
            case ControlKind::VerticalScrollBar: {
                auto* bar = new QScrollBar(
                    control.Kind == ControlKind::ScrollBar ? Qt::Horizontal : Qt::Vertical, this);
                // Line steps of 1 and page steps of 16, as the dialogs' procedures expect.
                bar->setSingleStep(1);
                bar->setPageStep(16);
                // When actionTriggered fires, the slider position has already moved but the value
                // may not have. This is why Position reads sliderPosition.
                QObject::connect(bar, &QScrollBar::actionTriggered, this, [this, id] { Command(id); });
                widget = bar;
                break;
            }
            case ControlKind::TextBox: {
                auto* box = new QPlainTextEdit(text, this);
                box->setReadOnly(true);
                widget = box;
                break;
            }
            case ControlKind::Picture: {
                auto* picture = new QLabel(text, this);
                picture->setAlignment(Qt::AlignCenter);
                picture->setAutoFillBackground(true);
                QPalette palette = picture->palette();
                palette.setColor(QPalette::Window, QColor(222, 222, 222));
                picture->setPalette(palette);
                picture->setProperty("picture", true);
                picture->setProperty("qobPicture", true);
                widget = picture;
                break;
            }
            case ControlKind::Swatch: {
                auto* swatch = new QFrame(this);
                swatch->setFrameShape(QFrame::Box);
                swatch->setAutoFillBackground(true);
                widget = swatch;
                break;
            }
            }
            // Every case except GroupBox has set widget by this point.
            widget->setGeometry(control.X, control.Y, control.Width, control.Height);
            Remember(id, widget);
        }
    }

    int Run()
    {
        // An End called during Init makes Run return its result without ever showing the dialog.
        procedure_(*this, DialogEvent::Init, 0);
        if (ended_)
            return result_;
        exec();
        // If the event loop ends without End having been called, the answer is IDCANCEL.
        return ended_ ? result_ : IDCANCEL;
    }

    std::string Text(int id) const override
    {
        QWidget* widget = Find(id);
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            return ToLocal(edit->text());
        if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
            return ToLocal(box->toPlainText());
        if (auto* label = qobject_cast<QLabel*>(widget))
            return ToLocal(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return ToLocal(button->text());
        return {};
    }
    void SetText(int id, const std::string& text) override
    {
        QWidget* widget = Find(id);
        // The order of the casts matters: QLabel and QPlainTextEdit are QFrames too, so the plain
        // QFrame branch, meant for swatches, must come last.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(FromLocal(text));
        else if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
            box->setPlainText(FromLocal(text).replace("\r\n", "\n"));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(FromLocal(text));
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(FromLocal(text));
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            box->setTitle(FromLocal(text));
        else if (auto* frame = qobject_cast<QFrame*>(widget)) {
            // A swatch shows the colour "RRGGBB".
            QPalette palette = frame->palette();
            // Example: "FF8000" becomes the colour "#FF8000".
            palette.setColor(QPalette::Window, QColor("#" + FromLocal(text)));
            frame->setPalette(palette);
        }
    }
    bool Checked(int id) const override
    {
        auto* button = qobject_cast<QAbstractButton*>(Find(id));
        return button && button->isChecked();
    }
    void SetChecked(int id, bool checked) override
    {
        if (auto* button = qobject_cast<QAbstractButton*>(Find(id))) {
            // Making the button checkable first lets SetChecked work even on a push button.
            button->setCheckable(true);
            button->setChecked(checked);
        }
    }
    int Position(int id) const override
    {
        auto* bar = qobject_cast<QScrollBar*>(Find(id));
        return bar ? bar->sliderPosition() : 0;
    }
    void SetRange(int id, int low, int high) override
    {
        if (auto* bar = qobject_cast<QScrollBar*>(Find(id)))
            bar->setRange(low, high);
    }
    void SetPosition(int id, int position) override
    {
        if (auto* bar = qobject_cast<QScrollBar*>(Find(id))) {
            // Both values are set so that Position, which reads sliderPosition, sees the new
            // position at once.
            bar->setValue(position);
            bar->setSliderPosition(position);
        }
    }
    void Enable(int id, bool enabled) override
    {
        if (QWidget* widget = Find(id))
            widget->setEnabled(enabled);
    }
    void SetFocus(int id) override
    {
        if (QWidget* widget = Find(id))
            widget->setFocus();
    }
    void SetPicture(int id, const BitmapView& bitmap, PicturePlace place) override
    {
        auto* label = qobject_cast<QLabel*>(Find(id));
        if (!label || !bitmap.Bits || bitmap.Width <= 0 || bitmap.Height <= 0)
            return;
        // Rows come bottom-up with blue first; the image is top-down.
        QImage image(bitmap.Width, bitmap.Height, QImage::Format_BGR888);
        for (int row = 0; row < bitmap.Height; ++row) {
            // Memory rows are bottom-up: with Height 100, image row 0 copies memory row 99. The
            // offset is computed in 64 bits.
            const std::uint8_t* line = bitmap.Bits + static_cast<std::int64_t>(bitmap.Height - 1 - row) * bitmap.Stride;
            std::memcpy(image.scanLine(row), line, static_cast<std::size_t>(bitmap.Width) * 3);
        }
        label->setPixmap(QPixmap::fromImage(image));
        // A TopLeft label is shrunk or grown to the picture's size, so the pixmap starts at the
        // label's corner. A Centred label keeps its template size and its centre alignment.
        if (place == PicturePlace::TopLeft)
            label->resize(bitmap.Width, bitmap.Height);
    }
    void End(int result) override
    {
        // Only the first End counts; later calls cannot change the result.
        if (ended_)
            return;
        ended_ = true;
        result_ = result;
        // During Init the dialog is not yet visible, so only the flag and result are recorded, and
        // Run then skips exec.
        if (isVisible())
            done(result == IDCANCEL ? QDialog::Rejected : QDialog::Accepted);
    }

protected:
    // Escape and the frame's close button are the Cancel button; the procedure decides.
    void reject() override
    {
        // The procedure sees Escape or the close button as a press of the control IDCANCEL. The
        // dialog closes only if the procedure answered it with End.
        Command(IDCANCEL);
        if (ended_)
            QDialog::reject();
    }

private:
    void Command(int id)
    {
        // After End, signals that arrive while the dialog closes no longer reach the procedure.
        if (!ended_)
            procedure_(*this, DialogEvent::Command, id);
    }
    void Remember(int id, QWidget* widget)
    {
        // Controls with a negative id are not stored, so the procedure cannot reach them. Stored
        // controls are also named by their id number.
        if (id >= 0) {
            controls_[id] = widget;
            widget->setObjectName(QString::number(id));
        }
    }
    QWidget* Find(int id) const
    {
        auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : it->second;
    }

    // The dialog keeps only a reference, so the procedure must outlive the dialog;
    // RunTemplateDialog keeps it alive for the whole call.
    const DialogProcedure& procedure_;
    std::map<int, QWidget*> controls_;
    bool ended_ = false;
    int result_ = IDCANCEL;
};

} // namespace

int RunTemplateDialog(QWidget* owner, const std::string& resourceName, const DialogProcedure& procedure)
{
    const DialogTemplate* layout = FindDialogTemplate(resourceName);
    if (!layout) {
        // For an unknown resource name, the procedure is never called and the dialog counts as
        // cancelled.
        std::fprintf(stderr, "qob: no dialog resource %s\n", resourceName.c_str());
        return IDCANCEL;
    }
    TemplateDialog dialog(owner, *layout, procedure);
    return dialog.Run();
}
