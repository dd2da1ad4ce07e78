/*
 * Prints the current picture on one page. PrintCommand gets a job from the platform's printer
 * chooser, PrintPicture accepts only a loaded 24-bit picture, and PrintPage computes the layout
 * from the PrintSettings record, then draws the bitmap and an optional label. ComputePageLayout is
 * plain arithmetic on its arguments and needs no job. PrintSetupCommand edits the same
 * PrintSettings record through its dialog.
 */
#include "shell/printing.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/current_image.h"
#include "core/messages.h"
#include "shell/shell_state.h"

PrintSettingsRecord PrintSettings;

void ResetPrintSettings()
{
    PrintSettings = {};
}

PageLayout ComputePageLayout(const PrintSettingsRecord& settings, int pageWidth, int pageHeight, int dotsPerInchX,
                             int dotsPerInchY, int pictureWidth, int pictureHeight, int labelHeight)
{
    PageLayout layout;
    // 64-bit values keep products such as dots per inch times margin from overflowing before the
    // results are cast back to int.
    const std::int64_t pw = pageWidth, ph = pageHeight;
    const std::int64_t margin = std::max<std::int64_t>(settings.MarginMm, 0);
    // Millimetres to dots as dpi × mm × 10 / 254; for example, 10 mm at 300 dpi gives 30000 / 254
    // = 118 dots.
    const std::int64_t mx = dotsPerInchX * margin * 10 / 254;
    const std::int64_t my = dotsPerInchY * margin * 10 / 254;
    layout.MarginX = static_cast<int>(mx);
    layout.MarginY = static_cast<int>(my);
    const std::int64_t width = pictureWidth, height = pictureHeight;
    const std::int64_t roomWidth = std::max<std::int64_t>(pw - 2 * mx, 0);
    // The label's height comes off the vertical room, and neither room ever goes below 0.
    const std::int64_t roomHeight = std::max<std::int64_t>(ph - 2 * my - labelHeight, 0);

    std::int64_t sourceWidth = width, sourceHeight = height;
    const char position = settings.Position;
    // Left, centre and right print at most a room-sized piece of the picture at its natural size;
    // 'S' keeps the whole picture for scaling.
    if (position != 'S') {
        sourceWidth = std::min(sourceWidth, roomWidth);
        sourceHeight = std::min(sourceHeight, roomHeight);
    }
    // From the bottom-left corner of the picture.
    layout.Source = {0, static_cast<int>(height - sourceHeight), static_cast<int>(sourceWidth),
                     static_cast<int>(sourceHeight)};

    // The top edge sits at the vertical margin for L, C and R; only the default case moves it.
    std::int64_t x = 0, y = my, w = sourceWidth, h = sourceHeight;
    switch (position) {
    case 'L':
        x = mx;
        break;
    case 'C':
        // C centres on the whole page width, without regard to the margin.
        x = (pw - sourceWidth) / 2;
        break;
    case 'R':
        x = pw - mx - sourceWidth;
        break;
    // Any other position stretches into the room and is centred on the page. With KeepAspect the
    // width is fitted first: a 400×200 picture in a 1000×300 room gives h = 500, which is too
    // tall, so h = 300 and w = 400 × 300 / 200 = 600.
    default:
        w = roomWidth;
        if (settings.KeepAspect && width > 0 && height > 0) {
            h = w * height / width;
            if (roomHeight < h) {
                h = roomHeight;
                w = width * h / height;
            }
        } else {
            h = roomHeight;
        }
        x = (pw - w) / 2;
        y = (ph - h) / 2;
        break;
    }
    layout.Destination = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
    return layout;
}

// Keeps the title up to its last space, then drops everything up to and including the first '('.
// For example, "Viewer - a.jpg 24bit" gives "Viewer - a.jpg"; a title with neither character is
// kept whole.
std::string PrintLabelText(const std::string& title, bool withPath, const std::string& directory)
{
    std::string text = title;
    const std::size_t lastSpace = text.rfind(' ');
    if (lastSpace != std::string::npos)
        text.resize(lastSpace);
    const std::size_t open = text.find('(');
    if (open != std::string::npos)
        text.erase(0, open + 1);
    if (withPath)
        return directory + "/" + text;
    return text;
}

namespace {

std::string CurrentDirectory()
{
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    // An unreadable working directory gives an empty string, so a label with its path then starts
    // with "/".
    return error ? std::string() : here.string();
}

// Lays out and draws the page.
bool PrintPage(PrintJob& job, const BitmapView& picture)
{
    const std::string label = PrintLabelText(CurrentImage.Title, PrintSettings.LabelPath, CurrentDirectory());
    // Label height is reserved only when a label is printed.
    const int labelHeight = PrintSettings.Label ? job.TextHeight(label) : 0;
    const PageLayout layout = ComputePageLayout(PrintSettings, job.PageWidth(), job.PageHeight(), job.DotsPerInchX(),
                                                job.DotsPerInchY(), picture.Width, picture.Height, labelHeight);
    // A layout with an empty source or destination skips the bitmap but still prints the label.
    if (layout.Destination.Width > 0 && layout.Destination.Height > 0 && layout.Source.Width > 0 &&
        layout.Source.Height > 0)
        job.DrawBitmap(picture, layout.Source, layout.Destination);
    // The label is centred across the page, one dot below the destination height plus the vertical
    // margin.
    if (PrintSettings.Label)
        job.DrawText((job.PageWidth() - job.TextWidth(label)) / 2, layout.Destination.Height + layout.MarginY + 1,
                     label);
    return true;
}

} // namespace

bool PrintPicture(PrintJob& job)
{
    // Only a loaded 24-bit picture, not flagged as one byte per pixel and with a non-zero size, is
    // printed; the opening bitmap never is.
    if (!PictureLoaded || OpeningBitmapShown || !CurrentImage.DibBits || CurrentImage.BitsPerPixel != 24 ||
        CurrentImage.OneBytePerPixel || CurrentImage.Width == 0 || CurrentImage.Height == 0)
        return false;
    const BitmapView picture{CurrentImage.DibBits.get(), CurrentImage.Width, CurrentImage.Height,
                             static_cast<std::int64_t>(DibStride(CurrentImage.Width, 24))};
    // If no page starts, Finish is never called.
    if (!job.StartPage())
        return false;
    const bool drawn = PrintPage(job, picture);
    // A page or document that cannot be finished is a failed print, not a printed one.
    const bool finished = job.Finish();
    return drawn && finished;
}

void PrintCommand(WindowHandle window)
{
    Platform& desk = ThePlatform();
    const CursorShape before = desk.SetCursor(CursorShape::Wait);
    std::string name = desk.WindowTitle(window);
    // The window title, cut to 140 characters, is passed to the printer chooser.
    if (name.size() > 140)
        name.resize(140);
    std::unique_ptr<PrintJob> job = desk.ChoosePrinter(window, name);
    if (!job)
        ShowWarning(window, "User cancel or Printer not ready!", "Viewer");
    else if (!PrintPicture(*job))
        ShowWarning(window, "Error printing!", "Viewer");
    // The job is released before the cursor is restored.
    job.reset();
    desk.SetCursor(before);
}

void PrintSetupCommand(WindowHandle window)
{
    // marked holds the radio choice while the dialog is open and is written to PrintSettings only
    // on OK.
    char marked = PrintSettings.Position;
    auto procedure = [&marked](DialogControls& c, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            c.SetText(IdPrintMargin, std::to_string(PrintSettings.MarginMm));
            c.SetChecked(IdPrintKeepAspect, PrintSettings.KeepAspect);
            c.SetChecked(IdPrintLabel, PrintSettings.Label);
            c.SetChecked(IdPrintLabelPath, PrintSettings.LabelPath);
            int button = IdPrintStretch;
            switch (PrintSettings.Position) {
            case 'L':
                button = IdPrintLeft;
                break;
            case 'C':
                button = IdPrintCentre;
                break;
            case 'R':
                button = IdPrintRight;
                break;
            default:
                // An unknown stored position shows Stretch checked and is saved as 'S' on OK.
                marked = 'S';
                break;
            }
            for (int radio = IdPrintLeft; radio <= IdPrintStretch; ++radio)
                c.SetChecked(radio, radio == button);
            c.SetFocus(button);
            return;
        }
        switch (id) {
        case IdPrintLeft:
            marked = 'L';
            break;
        case IdPrintCentre:
            marked = 'C';
            break;
        case IdPrintRight:
            marked = 'R';
            break;
        case IdPrintStretch:
            marked = 'S';
            break;
        case IDOK: {
            // Read as a signed number kept in 16 bits; below 0 becomes 0.
            const long typed = std::strtol(c.Text(IdPrintMargin).c_str(), nullptr, 10);
            // For example, 65537 keeps its low 16 bits and gives 1, while 40000 becomes -25536 and
            // then 0.
            const auto margin = static_cast<std::int16_t>(static_cast<std::uint16_t>(typed & 0xFFFF));
            PrintSettings.MarginMm = std::max<std::int16_t>(margin, 0);
            PrintSettings.KeepAspect = c.Checked(IdPrintKeepAspect);
            PrintSettings.Label = c.Checked(IdPrintLabel);
            PrintSettings.LabelPath = c.Checked(IdPrintLabelPath);
            PrintSettings.Position = marked;
            c.End(IDOK);
            break;
        }
        case IDCANCEL:
            c.End(IDCANCEL);
            break;
        default:
            break;
        }
    };
    ThePlatform().DialogBox(window, PrintSetupDialogName, procedure);
}
