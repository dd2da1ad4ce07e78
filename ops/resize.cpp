#include "ops/resize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/current_image.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/undo.h"
#include "ops/pixel_rows.h"

ResizeSettingsRecord ResizeSettings;

namespace {

// Where a new column takes its pixels from with interpolation: the old column and the
// horizontal weight out of the denominator.
struct ColumnSource {
    std::uint32_t Column;
    std::uint32_t Weight;
};

// The denominator E and the source columns and weights of every new column, for a width
// scale x: E = trunc(100 x) for x >= 1, else 100 with the weights of the percentage steps
// of 100 / x.
std::uint32_t InterpolationColumns(double x, std::uint32_t oldWidth, std::uint32_t newWidth,
                                   std::vector<ColumnSource>& columns)
{
    columns.resize(newWidth);
    std::uint32_t e = 100;
    if (x >= 1.0) {
        e = static_cast<std::uint32_t>(100.0 * x);
        for (std::uint32_t c = 0; c < newWidth; ++c)
            columns[c] = {100 * c / e, 100 * c % e};
    } else {
        const double f = 100.0 / x;
        for (std::uint32_t c = 0; c < newWidth; ++c) {
            const auto sx = static_cast<std::uint64_t>(3.0 * c * f * 0.0033333333333333335);
            const auto fx = static_cast<std::uint64_t>(c * f) % 100;
            columns[c] = {static_cast<std::uint32_t>(std::min<std::uint64_t>(sx, oldWidth - 1)),
                          static_cast<std::uint32_t>(fx)};
        }
    }
    for (ColumnSource& source : columns)
        source.Column = std::min(source.Column, oldWidth - 1);
    return e;
}

// The vertical weight of new row i, taken from the width scale as the horizontal ones are.
std::uint32_t RowWeight(double x, std::uint32_t e, std::uint32_t i)
{
    if (x >= 1.0)
        return 100 * i % e;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(i * (100.0 / x)) % 100);
}

// One new row by blending: P00 (sx, sy), P10 the next column, P01 the next row up, P11
// both; a neighbour beyond the last column or row is the edge pixel itself.
void InterpolateRow(const std::uint8_t* low, const std::uint8_t* high, std::uint8_t* out,
                    const std::vector<ColumnSource>& columns, std::uint32_t oldWidth, std::uint32_t e,
                    std::uint32_t fy)
{
    const std::uint32_t e2 = e * e;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::uint32_t sx = columns[c].Column, fx = columns[c].Weight;
        const std::uint32_t sx1 = sx + 1 < oldWidth ? sx + 1 : sx;
        const std::uint8_t* p00 = low + 3 * std::size_t{sx};
        const std::uint8_t* p10 = low + 3 * std::size_t{sx1};
        const std::uint8_t* p01 = high + 3 * std::size_t{sx};
        const std::uint8_t* p11 = high + 3 * std::size_t{sx1};
        std::uint8_t* o = out + 3 * c;
        if (fx != 0 && fy != 0) {
            for (int b = 0; b < 3; ++b)
                o[b] = static_cast<std::uint8_t>((p11[b] * fx * fy + p01[b] * (e - fx) * fy +
                                                  p00[b] * (e - fx) * (e - fy) + p10[b] * fx * (e - fy)) / e2);
        } else if (fy != 0) {
            for (int b = 0; b < 3; ++b)
                o[b] = static_cast<std::uint8_t>((p01[b] * fy + p00[b] * (e - fy)) / e);
        } else if (fx != 0) {
            for (int b = 0; b < 3; ++b)
                o[b] = static_cast<std::uint8_t>((p10[b] * fx + p00[b] * (e - fx)) / e);
        } else {
            o[0] = p00[0];
            o[1] = p00[1];
            o[2] = p00[2];
        }
    }
}

// One new row of the old pixels at the columns' sources, unblended.
void SampleRow(const std::uint8_t* in, std::uint8_t* out, const std::vector<ColumnSource>& columns)
{
    for (const ColumnSource& source : columns) {
        std::memcpy(out, in + 3 * std::size_t{source.Column}, 3);
        out += 3;
    }
}

// Reads a number as the dialog's boxes hold it: leading digits, anything else 0.
double ReadNumber(const std::string& text)
{
    return std::atof(text.substr(0, 100).c_str());
}

std::string ScaleText(double scale)
{
    return FormatText("%f", scale);
}

bool ResizeDialogBusy = false;

} // namespace

double BoundResizeScale(double scale)
{
    if (scale > 10.0)
        return 10.0;
    if (scale <= 0.01)
        return 0.1;
    return scale;
}

int ResizeImage(WindowHandle window, double x)
{
    CurrentImageRecord& image = CurrentImage;
    if (!image.DibBits)
        return -1;
    // A 24-bit picture's snapshot is its old pixel memory itself, handed to the undo store
    // once the new memory is filled, rather than a copy taken first; any other picture is
    // copied before it is brought to 24 bits. Every way out before the old memory is free
    // takes the copy, so the store ends the same either way. The memory is handed over only
    // when the picture owns it (an animation's frame is lent) and its margin is small next
    // to its rows, since the store then keeps the whole block.
    const std::uint64_t rowBytes = std::uint64_t{image.Height} * DibStride(image.Width, 24);
    const bool adoptsOldMemory = image.BitsPerPixel == 24 && !image.OneBytePerPixel && image.DibHeader &&
                                 !image.DibBits.get_deleter().Borrowed && rowBytes > 0 &&
                                 image.DibBitsSize <= rowBytes + rowBytes / 2;
    PictureBeforeChange before;
    if (adoptsOldMemory)
        before = NotePictureBeforeChange();
    else
        TakeSnapshot(window);
    auto leave = [&](int result) {
        if (adoptsOldMemory)
            TakeSnapshot(window);
        return result;
    };
    const double y = ResizeSettings.HeightScale;
    if (x < 0 || y < 0 || (x == 1.0 && y == 1.0))
        return leave(0);
    if (EnsurePicture24Bits(window, "Setting Up 24 Bit Filter") < 0)
        return leave(-1);

    const std::uint32_t oldWidth = image.Width, oldHeight = image.Height;
    const double newWidthExact = std::trunc(x * oldWidth), newHeightExact = std::trunc(oldHeight * y);
    // A size the picture cannot have changes nothing.
    if (!(newWidthExact >= 1 && newWidthExact <= 65535 && newHeightExact >= 1 && newHeightExact <= 65535))
        return leave(-1);
    const auto newWidth = static_cast<std::uint32_t>(newWidthExact);
    const auto newHeight = static_cast<std::uint32_t>(newHeightExact);

    std::vector<ColumnSource> columns;
    try {
        columns.reserve(newWidth);
    } catch (const std::bad_alloc&) {
        ShowWarning(window,
                    FormatText("Not enough memory: %d bytes for line buffer in Filter", static_cast<int>(newWidth * 3)),
                    "Resizing Image");
        return leave(-1);
    }

    // The old pixels stay in their own block while the new one is filled; the old picture
    // comes back whole when the new block cannot be had.
    const std::uint64_t oldStride = DibStride(oldWidth, 24);
    PixelBlock oldBits;
    if (AllocateDibKeepingOld(window, newWidth, newHeight, "Resizing Image", oldBits) < 0)
        return leave(-1);
    const std::uint8_t* source = oldBits.get();
    const auto oldRow = [source, oldStride](std::uint32_t r) { return source + r * oldStride; };

    // Each new row is written in place; only the old rows it samples are read.
    int lastShown = 0;
    if (!ResizeSettings.Interpolate) {
        for (std::uint32_t c = 0; c < newWidth; ++c)
            columns.push_back({static_cast<std::uint32_t>(std::uint64_t{c} * oldWidth / newWidth), 0});
        for (std::uint32_t i = 0; i < newHeight; ++i) {
            if (ProgressStep(i, newHeight, lastShown))
                ShowStatusText(window, FormatText("Resizing Image: %d%%", lastShown * 10));
            SampleRow(oldRow(static_cast<std::uint32_t>(std::uint64_t{i} * oldHeight / newHeight)), DibRow(i),
                      columns);
        }
    } else {
        const std::uint32_t e = InterpolationColumns(x, oldWidth, newWidth, columns);
        const bool wholeColumns =
            std::all_of(columns.begin(), columns.end(), [](const ColumnSource& c) { return c.Weight == 0; });
        for (std::uint32_t i = 0; i < newHeight; ++i) {
            if (ProgressStep(i, newHeight, lastShown))
                ShowStatusText(window, FormatText("Resizing Image: %d%%", lastShown * 10));
            const auto sy = std::min(static_cast<std::uint32_t>(i / y), oldHeight - 1);
            const std::uint32_t sy1 = sy + 1 < oldHeight ? sy + 1 : sy;
            const std::uint32_t fy = RowWeight(x, e, i);
            // Where no weight falls between pixels (halving, quartering) the new row is
            // the old pixels themselves.
            if (fy == 0 && wholeColumns)
                SampleRow(oldRow(sy), DibRow(i), columns);
            else
                InterpolateRow(oldRow(sy), oldRow(sy1), DibRow(i), columns, oldWidth, e, fy);
        }
    }
    if (adoptsOldMemory)
        AdoptSnapshot(before, std::move(oldBits));
    oldBits.reset();
    ThePlatform().SetWindowTitle(window, image.Title);
    UpdateTitleSize(window);
    ThePlatform().InvalidateWindow(window);
    return 0;
}

void AnswerResizeDialog(DialogControls& controls, DialogEvent event, int id)
{
    ResizeSettingsRecord& settings = ResizeSettings;
    const double width = CurrentImage.Width, height = CurrentImage.Height;
    if (event == DialogEvent::Init) {
        ResizeDialogBusy = true;
        controls.SetText(125, ScaleText(settings.WidthScale));
        controls.SetText(126, ScaleText(settings.HeightScale));
        controls.SetText(123, std::to_string(CurrentImage.Width));
        controls.SetText(124, std::to_string(CurrentImage.Height));
        controls.SetChecked(122, settings.Interpolate);
        controls.SetChecked(127, settings.MaintainAspect);
        ResizeDialogBusy = false;
        return;
    }
    if (id >= 123 && id <= 126) {
        // The boxes this update sets do not update the others again.
        if (ResizeDialogBusy)
            return;
        ResizeDialogBusy = true;
        settings.MaintainAspect = controls.Checked(127);
        const auto size = [](double value) { return std::to_string(static_cast<long long>(std::trunc(value))); };
        switch (id) {
        case 123:
            settings.WidthScale = width > 0 ? std::atof(controls.Text(123).c_str()) / width : 0.0;
            if (settings.MaintainAspect)
                settings.HeightScale = settings.WidthScale;
            controls.SetText(125, ScaleText(settings.WidthScale));
            controls.SetText(126, ScaleText(settings.HeightScale));
            controls.SetText(124, size(height * settings.HeightScale));
            break;
        case 124:
            settings.HeightScale = height > 0 ? std::atof(controls.Text(124).c_str()) / height : 0.0;
            if (settings.MaintainAspect)
                settings.WidthScale = settings.HeightScale;
            controls.SetText(125, ScaleText(settings.WidthScale));
            controls.SetText(126, ScaleText(settings.HeightScale));
            controls.SetText(123, size(width * settings.WidthScale));
            break;
        case 125:
            settings.WidthScale = ReadNumber(controls.Text(125));
            if (settings.MaintainAspect)
                settings.HeightScale = settings.WidthScale;
            controls.SetText(123, size(width * settings.WidthScale));
            controls.SetText(124, size(height * settings.HeightScale));
            controls.SetText(126, ScaleText(settings.HeightScale));
            break;
        default:
            settings.HeightScale = ReadNumber(controls.Text(126));
            if (settings.MaintainAspect)
                settings.WidthScale = settings.HeightScale;
            controls.SetText(123, size(width * settings.WidthScale));
            controls.SetText(124, size(height * settings.HeightScale));
            controls.SetText(125, ScaleText(settings.WidthScale));
            break;
        }
        ResizeDialogBusy = false;
        return;
    }
    if (id == IDOK) {
        settings.Interpolate = controls.Checked(122);
        settings.WidthScale = BoundResizeScale(settings.WidthScale);
        controls.End(IDOK);
    } else if (id == IDCANCEL) {
        controls.End(0);
    }
}

int ResizeDialog(WindowHandle window)
{
    return ThePlatform().DialogBox(window, "ResizeDlg", AnswerResizeDialog);
}

int ResizeCommand(WindowHandle window)
{
    if (ResizeDialog(window) != IDOK)
        return 1;
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    const int result = ResizeImage(window, ResizeSettings.WidthScale);
    if (result < 0) {
        ThePlatform().Beep(MB_ICONWARNING);
        ShowWarning(window, "Resize failed!", "Viewer");
    }
    ThePlatform().SetCursor(oldCursor);
    return result;
}

void ResetResizeState()
{
    ResizeSettings = ResizeSettingsRecord{};
    ResizeDialogBusy = false;
}
