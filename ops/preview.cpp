/*
 * Keeps one shared preview buffer, a scaled-down 24-bit copy of the current picture, and runs the
 * colour dialogs on top of it. PreviewCreate sizes and allocates the buffer, PreviewSample fills
 * it by nearest-pixel copy, and PreviewDraw hands it to the dialog's picture control. On each
 * scroll-bar move a dialog stores its setting and calls RefreshPreview, which resamples before
 * adjusting, so settings never pile up on a copy that is already adjusted. OK applies the same
 * setting to the whole picture. OK and Cancel both release the buffer, after which refreshes do
 * nothing.
 */
#include "ops/preview.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/current_image.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/undo.h"
#include "ops/colour_adjust.h"

PreviewBufferRecord PreviewBuffer;

int PreviewCreate(WindowHandle window, const std::string& caption)
{
    PreviewRelease();
    const CurrentImageRecord& image = CurrentImage;
    if (image.Width == 0 || image.Height == 0)
        return -1;
    PreviewBufferRecord& preview = PreviewBuffer;
    // The smaller ratio makes both sides fit the area: a 1000 x 500 picture gives min(0.22, 0.354)
    // = 0.22, so the preview is 220 x 110.
    preview.Scale = std::min(static_cast<double>(PreviewAreaWidth) / image.Width,
                             static_cast<double>(PreviewAreaHeight) / image.Height);
    // The cast truncates. A 3000 x 10 picture scales by about 0.073, which gives a height of 0.73
    // and so 0, and the next lines raise that to 1.
    preview.Width = static_cast<std::uint16_t>(image.Width * preview.Scale);
    preview.Height = static_cast<std::uint16_t>(image.Height * preview.Scale);
    // A picture far wider than high keeps at least one row (and the other way round).
    preview.Width = std::max<std::uint16_t>(preview.Width, 1);
    preview.Height = std::max<std::uint16_t>(preview.Height, 1);
    // The size uses the same padded stride that PreviewRows and PreviewDraw use, so every row they
    // address lies inside the buffer.
    const std::uint64_t bytes = DibStride(preview.Width, 24) * preview.Height;
    try {
        // 255 in every byte starts the preview white. A failed allocation throws std::bad_alloc,
        // which is caught below.
        preview.Pixels.assign(static_cast<std::size_t>(bytes), 255);
    } catch (const std::bad_alloc&) {
        ShowWarning(window, FormatText("Can't allocate memory for %ld pixels", static_cast<long>(bytes)), caption);
        // Going back to the default record clears Active and the sizes, so the dialog goes on with
        // no preview.
        preview = PreviewBufferRecord{};
        return -1;
    }
    // Active is set only once the pixels exist; RefreshPreview and PreviewRows test it.
    preview.Active = true;
    return 0;
}

PixelRows PreviewRows()
{
    PixelRows rows;
    // An empty buffer gives null Bits, and an inactive one gives zero width and height, so the
    // loops below write nothing after a release or a failed create.
    rows.Bits = PreviewBuffer.Pixels.empty() ? nullptr : PreviewBuffer.Pixels.data();
    rows.Width = PreviewBuffer.Active ? PreviewBuffer.Width : 0;
    rows.Height = PreviewBuffer.Active ? PreviewBuffer.Height : 0;
    rows.Stride = DibStride(PreviewBuffer.Width, 24);
    return rows;
}

void PreviewSample()
{
    const PixelRows rows = PreviewRows();
    const CurrentImageRecord& image = CurrentImage;
    // Sampling reads three bytes a pixel, so it only runs on a 24-bit picture; otherwise the
    // preview keeps its old contents.
    if (!rows.Bits || !image.DibBits || image.BitsPerPixel != 24 || image.OneBytePerPixel)
        return;
    for (std::uint32_t i = 0; i < rows.Height; ++i) {
        // Nearest source row, worked out in 64 bits so the product cannot overflow: a 500-row
        // picture in a 110-row preview maps row 55 to 55 * 500 / 110 = 250.
        const std::uint8_t* in = DibRow(static_cast<std::uint32_t>(std::uint64_t{i} * image.Height / rows.Height));
        std::uint8_t* out = rows.Row(i);
        for (std::uint32_t j = 0; j < rows.Width; ++j) {
            // Nearest source column works the same way, times three bytes a pixel.
            const std::uint8_t* p = in + 3 * (std::uint64_t{j} * image.Width / rows.Width);
            out[3 * j] = p[0];
            out[3 * j + 1] = p[1];
            out[3 * j + 2] = p[2];
        }
    }
}

void PreviewFill(int red, int green, int blue)
{
    const PixelRows rows = PreviewRows();
    for (std::uint32_t i = 0; i < rows.Height; ++i) {
        std::uint8_t* out = rows.Row(i);
        for (std::uint32_t j = 0; j < rows.Width; ++j) {
            // Bytes are stored blue, green, red, the reverse of the argument order.
            out[3 * j] = static_cast<std::uint8_t>(blue);
            out[3 * j + 1] = static_cast<std::uint8_t>(green);
            out[3 * j + 2] = static_cast<std::uint8_t>(red);
        }
    }
}

void PreviewDraw(DialogControls& controls)
{
    const PixelRows rows = PreviewRows();
    if (!rows.Bits)
        return;
    BitmapView view;
    view.Bits = rows.Bits;
    view.Width = static_cast<int>(rows.Width);
    view.Height = static_cast<int>(rows.Height);
    // The control gets the padded stride so that it steps over the padding at the end of each row.
    view.Stride = static_cast<std::int64_t>(rows.Stride);
    controls.SetPicture(PreviewControlId, view);
}

void PreviewRelease()
{
    // Dropping to a default record frees the pixels and clears Active, so a later RefreshPreview
    // or PreviewDraw does nothing.
    PreviewBuffer = PreviewBufferRecord{};
}

namespace {

// The position of a scroll bar after a move, kept within its range (the bar is set back
// when the desktop let it pass an end).
int BarValue(DialogControls& controls, int id, int low, int high)
{
    const int position = controls.Position(id);
    const int value = std::clamp(position, low, high);
    if (value != position)
        controls.SetPosition(id, value);
    return value;
}

void SetBar(DialogControls& controls, int id, int low, int high, int position)
{
    // The range is set first so that the new position falls inside it.
    controls.SetRange(id, low, high);
    controls.SetPosition(id, position);
}

// Samples the picture, runs `adjust` over the preview rows and shows the result.
template <typename Adjust>
void RefreshPreview(DialogControls& controls, const Adjust& adjust)
{
    if (!PreviewBuffer.Active)
        return;
    // Each refresh starts from a fresh copy of the picture, so only the current setting shows, not
    // the sum of earlier moves.
    PreviewSample();
    const PixelRows rows = PreviewRows();
    adjust(rows);
    PreviewDraw(controls);
}

void OpenPreview(WindowHandle window, DialogControls& controls)
{
    // On failure the dialog still opens and works, just with no picture in the preview.
    if (PreviewCreate(window, "Preview") == 0) {
        PreviewSample();
        PreviewDraw(controls);
    }
}

} // namespace

int BrightnessDialog(WindowHandle window)
{
    int bright = 0, contrast = 0;
    const auto adjust = [&bright, &contrast](const PixelRows& rows) {
        // The same brightness goes to all three channels, and then the contrast table is applied
        // to all of them.
        AdjustChannelRows(rows, 0, rows.Height, bright, bright, bright);
        TableRows(rows, 0, rows.Height, ContrastTable(contrast), true, true, true);
    };
    return ThePlatform().DialogBox(window, "BrightDlg", [&](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            SetBar(controls, 1051, -127, 127, 0);
            SetBar(controls, 1052, -127, 127, 0);
            controls.SetText(13, "0");
            controls.SetText(14, "0");
            OpenPreview(window, controls);
            return;
        }
        if (id == 1051 || id == 1052) {
            // Up is the bar's low end: the numbers shown are the negated positions.
            const int shown = -BarValue(controls, id, -127, 127);
            (id == 1051 ? bright : contrast) = shown;
            controls.SetText(id == 1051 ? 13 : 14, std::to_string(shown));
            RefreshPreview(controls, adjust);
        } else if (id == IDOK) {
            // One snapshot is taken before both changes, so a single undo removes brightness and
            // contrast together.
            TakeSnapshot(window);
            AdjustChannels(window, bright, bright, bright);
            ApplyContrast(window, contrast);
            PreviewRelease();
            controls.End(0);
        } else if (id == IDCANCEL) {
            PreviewRelease();
            controls.End(0);
        }
    });
}

int ColourOffsetDialog(WindowHandle window)
{
    int offsets[3] = {0, 0, 0}; // red, green, blue
    const auto adjust = [&offsets](const PixelRows& rows) {
        AdjustChannelRows(rows, 0, rows.Height, offsets[0], offsets[1], offsets[2]);
    };
    return ThePlatform().DialogBox(window, "ColorScrDlg", [&](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            for (int k = 0; k < 3; ++k) {
                SetBar(controls, 10 + k, -127, 127, 0);
                controls.SetText(13 + k, "0");
            }
            OpenPreview(window, controls);
            return;
        }
        if (id >= 10 && id <= 12) {
            // Bars 10 to 12 map to offsets red, green and blue, and their text boxes are 13 to 15:
            // bar 11 sets offsets[1] and box 14.
            offsets[id - 10] = -BarValue(controls, id, -127, 127);
            controls.SetText(id + 3, std::to_string(offsets[id - 10]));
            RefreshPreview(controls, adjust);
        } else if (id == IDOK) {
            TakeSnapshot(window);
            AdjustChannels(window, offsets[0], offsets[1], offsets[2]);
            PreviewRelease();
            controls.End(0);
        } else if (id == IDCANCEL) {
            PreviewRelease();
            controls.End(0);
        }
    });
}

int MonochromeDialog(WindowHandle window)
{
    // MonochromeLevel is shared state, so the last level is kept for the next time the dialog
    // opens.
    const auto adjust = [](const PixelRows& rows) { MonochromeRows(rows, 0, rows.Height, MonochromeLevel); };
    return ThePlatform().DialogBox(window, "MonoScrDlg", [&](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            SetBar(controls, 116, 0, 255, MonochromeLevel);
            // The box shows 255 minus the level: a level of 100 shows 155.
            controls.SetText(117, std::to_string(255 - MonochromeLevel));
            OpenPreview(window, controls);
            // This dialog shows its result from the start.
            RefreshPreview(controls, adjust);
            return;
        }
        if (id == 116) {
            MonochromeLevel = BarValue(controls, 116, 0, 255);
            controls.SetText(117, std::to_string(255 - MonochromeLevel));
            RefreshPreview(controls, adjust);
        } else if (id == IDOK) {
            // The wait cursor covers the work on the whole picture and is then put back.
            const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
            MakeMonochrome(window, MonochromeLevel);
            ThePlatform().SetCursor(oldCursor);
            PreviewRelease();
            controls.End(0);
        } else if (id == IDCANCEL) {
            PreviewRelease();
            controls.End(0);
        }
    });
}

namespace {

// Progress context for the preview run, passed to the row callback through a void pointer.
struct HsvPreviewProgress {
    WindowHandle Window;
    std::uint32_t Rows;
    int LastShown;
};

void ShowHsvPreviewProgress(void* context, std::uint32_t row)
{
    auto& progress = *static_cast<HsvPreviewProgress*>(context);
    // When ProgressStep returns true, the status text shows LastShown times ten as a percentage.
    if (ProgressStep(row, progress.Rows, progress.LastShown))
        ShowStatusText(progress.Window, FormatText("Processing HSV: %d%%", progress.LastShown * 10));
}

} // namespace

int HsvDialog(WindowHandle window)
{
    int values[3] = {0, 100, 100}; // hue, saturation, value
    bool apply = false;
    const auto adjust = [&values, window](const PixelRows& rows) {
        // Progress starts again at 0 on every refresh.
        HsvPreviewProgress progress{window, rows.Height, 0};
        HlsRows(rows, 0, rows.Height, values[0], values[1], values[2], ShowHsvPreviewProgress, &progress);
        // The window title is set back to the picture's title after the run.
        ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    };
    // Index 0 is hue, 1 saturation and 2 value; each bar has its own text box and range, and
    // starts at 0, 100 and 100.
    constexpr int Bars[3] = {57, 58, 59};
    constexpr int Boxes[3] = {480, 55, 56};
    constexpr int Low[3] = {-50, 0, 0};
    constexpr int High[3] = {50, 200, 200};
    const int result =
        ThePlatform().DialogBox(window, "HsvScrDlg", [&](DialogControls& controls, DialogEvent event, int id) {
            if (event == DialogEvent::Init) {
                for (int k = 0; k < 3; ++k) {
                    SetBar(controls, Bars[k], Low[k], High[k], values[k]);
                    controls.SetText(Boxes[k], std::to_string(values[k]));
                }
                OpenPreview(window, controls);
                return;
            }
            for (int k = 0; k < 3; ++k) {
                if (id == Bars[k]) {
                    values[k] = BarValue(controls, id, Low[k], High[k]);
                    controls.SetText(Boxes[k], std::to_string(values[k]));
                    RefreshPreview(controls, adjust);
                    return;
                }
                if (id == Boxes[k]) {
                    // A typed number counts at once, unbounded; the bar and the preview stay.
                    values[k] = std::atoi(controls.Text(id).c_str());
                    return;
                }
            }
            if (id == IDOK || id == IDCANCEL) {
                // OK only records the choice here; the picture is changed after DialogBox returns.
                apply = id == IDOK;
                PreviewRelease();
                controls.End(0);
            }
        });
    // The dialog is gone before the whole picture is worked on.
    if (apply) {
        const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
        // The snapshot is taken first so that undo brings back the picture as it was before the
        // HSV change.
        TakeSnapshot(window);
        AdjustHls(window, values[0], values[1], values[2]);
        ThePlatform().SetCursor(oldCursor);
    }
    return result;
}

namespace {

// The radios and letters pair by index: radio 1040 goes with 'P'.
constexpr int GammaRadios[5] = {1038, 1039, 1040, 1041, 1042};
constexpr char GammaLetters[5] = {'S', 'T', 'P', 's', 'u'};

int GammaRadioFor(char letter)
{
    for (int k = 0; k < 5; ++k)
        if (GammaLetters[k] == letter)
            return GammaRadios[k];
    // A letter that is not in the list selects the 'P' radio.
    return 1040;
}

void StoreGammaChannels(DialogControls& controls)
{
    // The checkboxes are copied into the shared settings, which both the preview and ApplyGamma
    // read.
    GammaSettings.Red = controls.Checked(1321);
    GammaSettings.Green = controls.Checked(1322);
    GammaSettings.Blue = controls.Checked(1323);
}

void GammaPreview(const PixelRows& rows)
{
    const GammaSettingsRecord& settings = GammaSettings;
    // The table comes from the current settings and is applied only to the channels whose flags
    // are set.
    TableRows(rows, 0, rows.Height, GammaTable(settings), settings.Red, settings.Green, settings.Blue);
}

} // namespace

int GammaDialog(WindowHandle window)
{
    return ThePlatform().DialogBox(window, "GammaDlg", [&](DialogControls& controls, DialogEvent event, int id) {
        GammaSettingsRecord& settings = GammaSettings;
        if (event == DialogEvent::Init) {
            controls.SetChecked(1321, settings.Red);
            controls.SetChecked(1322, settings.Green);
            controls.SetChecked(1323, settings.Blue);
            // The power runs from 0 to 300 and is also shown as a number in box 1043.
            SetBar(controls, 1310, 0, 300, settings.Power);
            controls.SetText(1043, std::to_string(settings.Power));
            controls.SetChecked(GammaRadioFor(settings.Function), true);
            OpenPreview(window, controls);
            return;
        }
        if (id == 1310) {
            settings.Power = BarValue(controls, 1310, 0, 300);
            controls.SetText(1043, std::to_string(settings.Power));
            // The checkboxes are read on every bar move, so a changed checkbox shows at the next
            // move.
            StoreGammaChannels(controls);
            RefreshPreview(controls, GammaPreview);
        } else if (id == IDOK) {
            // On OK the power comes from the text box, so a typed number counts even outside the
            // bar's range.
            settings.Power = std::atoi(controls.Text(1043).c_str());
            StoreGammaChannels(controls);
            // 'P' holds when no radio is checked; otherwise the last checked radio in the list
            // wins.
            settings.Function = 'P';
            for (int k = 0; k < 5; ++k)
                if (controls.Checked(GammaRadios[k]))
                    settings.Function = GammaLetters[k];
            PreviewRelease();
            // "User Defined" closes with 117 and changes nothing; GammaCommand then opens the
            // curve dialog.
            if (settings.Function == 'u') {
                controls.End(117);
                return;
            }
            ApplyGamma(window, settings);
            controls.End(0);
        } else if (id == IDCANCEL) {
            PreviewRelease();
            controls.End(0);
        }
    });
}

int GammaUserDialog(WindowHandle window)
{
    return ThePlatform().DialogBox(window, "GammaUserDlg", [&](DialogControls& controls, DialogEvent event, int id) {
        GammaSettingsRecord& settings = GammaSettings;
        const auto showCurve = [&controls, &settings] {
            // There are 17 curve points: bars 100 to 116 with their numbers in boxes 200 to 216.
            for (int k = 0; k < 17; ++k) {
                // Up raises the value: the bar's position is 255 - value.
                SetBar(controls, 100 + k, 0, 255, 255 - settings.UserCurve[static_cast<std::size_t>(k)]);
                controls.SetText(200 + k, std::to_string(settings.UserCurve[static_cast<std::size_t>(k)]));
            }
        };
        if (event == DialogEvent::Init) {
            showCurve();
            OpenPreview(window, controls);
            return;
        }
        if (id >= 100 && id <= 116) {
            // A bar at position 55 gives the value 200.
            const int value = 255 - BarValue(controls, id, 0, 255);
            settings.UserCurve[static_cast<std::size_t>(id - 100)] = value;
            controls.SetText(id + 100, std::to_string(value));
            RefreshPreview(controls, GammaPreview);
        } else if (id == 1400) {
            // A fresh record supplies the default curve, which is then shown on the bars and in
            // the preview.
            settings.UserCurve = GammaSettingsRecord{}.UserCurve;
            showCurve();
            RefreshPreview(controls, GammaPreview);
        } else if (id == IDOK) {
            ApplyGamma(window, settings);
            PreviewRelease();
            controls.End(0);
        } else if (id == IDCANCEL) {
            PreviewRelease();
            controls.End(0);
        }
    });
}

void GammaCommand(WindowHandle window)
{
    // Only the 117 ending, "User Defined", leads on to the curve dialog.
    if (GammaDialog(window) == 117)
        GammaUserDialog(window);
}

void ResetPreviewState()
{
    PreviewRelease();
    // Both the preview and the colour adjustment settings go back to their start.
    ResetColourAdjustState();
}
