/*
 * Colour adjustments applied in place to the current picture's 24-bit rows: negative, greyscale,
 * monochrome threshold, channel swaps, per-channel offsets, contrast and gamma tables, and a hue,
 * lightness and saturation round trip. Each public entry point goes through OnPicture, which can
 * take an undo snapshot, brings the picture to 24 bits and hands row bands from ForRowBands to a
 * row worker. Every worker takes a half-open row range and writes only those rows, so bands never
 * share rows. Lookup tables are built before the bands start and are only read inside them.
 * GammaSettings and MonochromeLevel are shared state that ResetColourAdjustState puts back to
 * their starting values.
 */
#include "ops/colour_adjust.h"

#include <algorithm>
#include <cmath>

#include "core/current_image.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/undo.h"

GammaSettingsRecord GammaSettings;
// Starting monochrome threshold; ResetColourAdjustState restores this same 128.
int MonochromeLevel = 128;

// Inverts raw bytes, so channel order does not matter; width times 3 leaves the row padding
// untouched.
void NegativeRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end)
{
    const std::size_t bytes = std::size_t{rows.Width} * 3;
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint8_t* p = rows.Row(y);
        for (std::size_t i = 0; i < bytes; ++i)
            p[i] = static_cast<std::uint8_t>(255 - p[i]);
    }
}

// Unweighted mean, truncated: (10, 20, 31) sums to 61, and 61 / 3 gives 20 in all three bytes.
void GreyscaleRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end)
{
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint8_t* p = rows.Row(y);
        for (std::uint32_t x = 0; x < rows.Width; ++x, p += 3) {
            const auto mean = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
            p[0] = p[1] = p[2] = mean;
        }
    }
}

// The test is strictly greater, so with level 128 a mean of 128 turns black and a mean of 129
// turns white.
void MonochromeRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, int level)
{
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint8_t* p = rows.Row(y);
        for (std::uint32_t x = 0; x < rows.Width; ++x, p += 3) {
            const std::uint8_t v = (p[0] + p[1] + p[2]) / 3 > level ? 255 : 0;
            p[0] = p[1] = p[2] = v;
        }
    }
}

// Bytes are blue, green, red: 45 swaps red and blue, 46 swaps green and red, 47 swaps blue and
// green, and any other code rotates so that red takes blue, green takes red and blue takes green.
void SwapChannelRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, int code)
{
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint8_t* p = rows.Row(y);
        for (std::uint32_t x = 0; x < rows.Width; ++x, p += 3) {
            const std::uint8_t b = p[0], g = p[1], r = p[2];
            switch (code) {
            case 45: p[0] = r; p[2] = b; break;
            case 46: p[1] = r; p[2] = g; break;
            case 47: p[0] = g; p[1] = b; break;
            default: p[2] = b; p[1] = r; p[0] = g; break;
            }
        }
    }
}

void TableRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, const ByteTable& table, bool red,
               bool green, bool blue)
{
    // Unselected channels read an identity table, so the inner loop does the same three lookups
    // for every pixel.
    ByteTable identity;
    for (int i = 0; i < 256; ++i)
        identity[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // Index 0 is the blue byte and index 2 the red byte, matching the pixel layout.
    const std::uint8_t* tables[3] = {blue ? table.data() : identity.data(), green ? table.data() : identity.data(),
                                     red ? table.data() : identity.data()};
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint8_t* p = rows.Row(y);
        for (std::uint32_t x = 0; x < rows.Width; ++x, p += 3) {
            p[0] = tables[0][p[0]];
            p[1] = tables[1][p[1]];
            p[2] = tables[2][p[2]];
        }
    }
}

// Offsets are clamped into 0 to 255: with red +40, a red byte of 230 becomes 255 and one of 10
// becomes 50.
void AdjustChannelRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, int red, int green, int blue)
{
    ByteTable tables[3];
    const int offsets[3] = {blue, green, red};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            tables[c][static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(i + offsets[c], 0, 255));
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint8_t* p = rows.Row(y);
        for (std::uint32_t x = 0; x < rows.Width; ++x, p += 3) {
            p[0] = tables[0][p[0]];
            p[1] = tables[1][p[1]];
            p[2] = tables[2][p[2]];
        }
    }
}

namespace {

// One pixel through hue, lightness and saturation and back. The blue byte is the first
// component and the red byte the third, and the bytes are divided by 256.
void HlsPixel(std::uint8_t* p, double hueShift, double saturationFactor, double valueFactor)
{
    // Dividing by 256 but scaling back by 255 makes a grey 255 with no change come back as 254.
    const double r = p[0] / 256.0, g = p[1] / 256.0, b = p[2] / 256.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    double l = (max + min) / 2;
    // Lightness is zero only when all three bytes are zero; such a pixel is left as it is,
    // whatever the value factor.
    if (l == 0)
        return; // black stays black
    double h = 0, s = 0;
    if (max != min) {
        const double d = max - min;
        s = l <= 0.5 ? d / (max + min) : d / (2 - max - min);
        const double rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
        // Hue in sixths of a turn, chosen by which component is largest and which is smallest,
        // then divided by 6.
        if (r == max)
            h = g == min ? 5 + bc : 1 - gc;
        else if (g == max)
            h = b == min ? 1 + rc : 3 - bc;
        else
            h = r == min ? 3 + gc : 5 - rc;
        h /= 6;
    }
    h += hueShift;
    s *= saturationFactor;
    l *= valueFactor;
    if (l < 0)
        l = 0;
    // Wraps the hue into 0 to 1: -0.25 gives 0.75, -1.25 gives 0.75, and 1.3 gives 0.3.
    if (h < 0)
        h = 1 + (h - std::trunc(h));
    h -= std::trunc(h);
    s = std::min(s, 1.0);
    l = std::min(l, 1.0);
    // m2 and m1 become the largest and smallest of the output components.
    const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    if (m2 <= 0) {
        p[0] = p[1] = p[2] = 0;
        return;
    }
    const double m1 = 2 * l - m2;
    const double x = 6 * h;
    // The hue is below 1 after wrapping, so n runs from 0 to 5 and the default case holds sextant
    // 5.
    const int n = static_cast<int>(x);
    const double f = x - n;
    const double mid1 = m1 + f * (m2 - m1), mid2 = m2 - f * (m2 - m1);
    double c[3];
    switch (n) {
    case 0: c[0] = m2; c[1] = mid1; c[2] = m1; break;
    case 1: c[0] = mid2; c[1] = m2; c[2] = m1; break;
    case 2: c[0] = m1; c[1] = m2; c[2] = mid1; break;
    case 3: c[0] = m1; c[1] = mid2; c[2] = m2; break;
    case 4: c[0] = mid1; c[1] = m1; c[2] = m2; break;
    default: c[0] = m2; c[1] = m1; c[2] = mid2; break;
    }
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(255 * std::max(c[k], 0.0)), 0, 255));
}

} // namespace

// Hue is in hundredths of a turn (50 shifts by half a turn); saturation and value are percentages,
// 100 leaving them unchanged. The callback gets each row's offset inside the band before that row
// is done.
void HlsRows(const PixelRows& rows, std::uint32_t first, std::uint32_t end, int hue, int saturation, int value,
             void (*rowDone)(void* context, std::uint32_t row), void* context)
{
    const double hueShift = hue / 100.0, saturationFactor = saturation / 100.0, valueFactor = value / 100.0;
    for (std::uint32_t y = first; y < end; ++y) {
        if (rowDone)
            rowDone(context, y - first);
        std::uint8_t* p = rows.Row(y);
        for (std::uint32_t x = 0; x < rows.Width; ++x, p += 3)
            HlsPixel(p, hueShift, saturationFactor, valueFactor);
    }
}

ByteTable ContrastTable(int contrast)
{
    ByteTable table;
    // Contrast 0 gives k = 1 and an identity table; contrast 80 gives k near 2.718, so 200 maps to
    // 198 + 127 and clamps to 255. Negative contrast pulls bytes toward 127.
    const double k = std::exp(0.0125 * contrast);
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::clamp(static_cast<int>(k * (i - 127)) + 127, 0, 255));
    return table;
}

ByteTable GammaTable(const GammaSettingsRecord& settings)
{
    ByteTable table;
    const auto store = [&table](int i, double v) {
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
    };
    for (int i = 0; i < 256; ++i) {
        switch (settings.Function) {
        case 'S': store(i, 255 * std::sin(i * 0.006159985595274098)); break;
        case 'T': store(i, 255 * std::tan(i * 0.0030739654144714187)); break;
        case 's': store(i, 294.4485 * std::sin(i * 0.004106657063516065)); break;
        // Curve points stand every 16 entries and are joined linearly: i = 40 takes k = 2, e = 8,
        // the mean of points 2 and 3. The last segment holds the last point flat. The curve needs
        // at least 16 points to cover 255.
        case 'u': {
            const auto k = static_cast<std::size_t>(i / 16);
            const int e = i % 16;
            const int next = k + 1 < settings.UserCurve.size() ? settings.UserCurve[k + 1] : settings.UserCurve[k];
            store(i, (settings.UserCurve[k] * (16 - e) + next * e) * 0.0625);
            break;
        }
        default: {
            // Power is in hundredths: 200 squares the normalised byte and 50 takes its square
            // root.
            const auto power = static_cast<std::uint16_t>(settings.Power);
            store(i, 255 * std::pow(i * 0.00392156862745098, power * 0.01));
            break;
        }
        }
    }
    return table;
}

namespace {

// The current picture at 24 bits, or false.
bool PictureReady(WindowHandle window)
{
    return CurrentImage.DibBits && EnsurePicture24Bits(window, "Setting Up 24 Bit Filter") == 0;
}

// Returns -1 with no picture and then takes no snapshot; the snapshot comes before the 24-bit
// conversion, so it precedes any change made by either step.
template <typename Band>
int OnPicture(WindowHandle window, bool snapshot, const Band& band)
{
    if (!CurrentImage.DibBits)
        return -1;
    if (snapshot)
        TakeSnapshot(window);
    if (!PictureReady(window))
        return -1;
    const PixelRows rows = PictureRows();
    ForRowBands(rows.Height, std::uint64_t{rows.Width} * 3,
                [&rows, &band](std::uint32_t first, std::uint32_t end) { band(rows, first, end); });
    return 0;
}

} // namespace

int MakeNegative(WindowHandle window)
{
    return OnPicture(window, true, NegativeRows);
}

int MakeGreyscale(WindowHandle window)
{
    return OnPicture(window, true, GreyscaleRows);
}

int SwapChannels(WindowHandle window, int code)
{
    return OnPicture(window, true, [code](const PixelRows& rows, std::uint32_t first, std::uint32_t end) {
        SwapChannelRows(rows, first, end, code);
    });
}

int MakeMonochrome(WindowHandle window, int level)
{
    return OnPicture(window, true, [level](const PixelRows& rows, std::uint32_t first, std::uint32_t end) {
        MonochromeRows(rows, first, end, level);
    });
}

// No snapshot for channel offsets, contrast or HLS; the wait cursor is put back whether or not the
// picture was changed.
int AdjustChannels(WindowHandle window, int red, int green, int blue)
{
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    const int result = OnPicture(window, false, [=](const PixelRows& rows, std::uint32_t first, std::uint32_t end) {
        AdjustChannelRows(rows, first, end, red, green, blue);
    });
    ThePlatform().SetCursor(oldCursor);
    return result;
}

int ApplyContrast(WindowHandle window, int contrast)
{
    const ByteTable table = ContrastTable(contrast);
    return OnPicture(window, false, [&table](const PixelRows& rows, std::uint32_t first, std::uint32_t end) {
        TableRows(rows, first, end, table, true, true, true);
    });
}

namespace {

// LastShown counts tenths of the band; the status text multiplies it by 10 for a percentage.
struct HlsProgress {
    WindowHandle Window;
    std::uint32_t Rows;
    int LastShown;
};

void ShowHlsProgress(void* context, std::uint32_t row)
{
    auto& progress = *static_cast<HlsProgress*>(context);
    if (ProgressStep(row, progress.Rows, progress.LastShown))
        ShowStatusText(progress.Window, FormatText("Processing HSV: %d%%", progress.LastShown * 10));
}

} // namespace

int AdjustHls(WindowHandle window, int hue, int saturation, int value)
{
    const int result =
        OnPicture(window, false, [=](const PixelRows& rows, std::uint32_t first, std::uint32_t end) {
            // The band that starts at the bottom runs on this thread and shows the progress.
            HlsProgress progress{window, end - first, 0};
            // Only the band starting at row 0 reports, and its percentage counts that band's rows,
            // not the whole picture.
            HlsRows(rows, first, end, hue, saturation, value, first == 0 ? ShowHlsProgress : nullptr, &progress);
        });
    // The title is set from CurrentImage.Title even when OnPicture failed.
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    return result;
}

int ApplyGamma(WindowHandle window, const GammaSettingsRecord& settings)
{
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    const ByteTable table = GammaTable(settings);
    const int result = OnPicture(window, true, [&](const PixelRows& rows, std::uint32_t first, std::uint32_t end) {
        TableRows(rows, first, end, table, settings.Red, settings.Green, settings.Blue);
    });
    ThePlatform().SetCursor(oldCursor);
    return result;
}

void ResetColourAdjustState()
{
    GammaSettings = GammaSettingsRecord{};
    MonochromeLevel = 128;
}
