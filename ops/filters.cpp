#include "ops/filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/current_image.h"
#include "core/messages.h"
#include "core/text.h"
#include "core/undo.h"
#include "ops/pixel_rows.h"

namespace {

constexpr std::array<FilterRecord, FilterCount> BuiltInFilters()
{
    using W = std::array<std::int16_t, 9>;
    return {{
        {W{0, 1, 0, 1, 16, 1, 0, 1, 0}, 0, 0},            // 60 blur slightly
        {W{1, 1, 1, 1, 12, 1, 1, 1, 1}, 0, 0},            // 61 blur more
        {W{1, 1, 1, 1, 4, 1, 1, 1, 1}, 0, 0},             // 62 blur lots
        {W{1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0},             // 63 blur average
        {W{0, -1, 0, -1, 20, -1, 0, -1, 0}, 0, 0},        // 64 sharpen slightly
        {W{0, -1, 0, -1, 10, -1, 0, -1, 0}, 0, 0},        // 65 sharpen more
        {W{-1, -1, -1, -1, 16, -1, -1, -1, -1}, 0, 0},    // 66 sharpen lots
        {W{-1, -1, -1, -1, 10, -1, -1, -1, -1}, 0, 0},    // 67 sharpen max
        {W{0, 0, 0, 0, -1, 0, 0, 0, 0}, 1, 255},          // 68 invert
        {W{-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1, 128},        // 69 emboss dark
        {W{-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1, 192},        // 70 emboss medium
        {W{0, -1, 0, 0, 0, 0, 0, 1, 0}, 1, 192},          // 71 emboss light
        {W{-1, -2, -1, -2, 16, -2, -1, -2, -1}, 0, 0},    // 72 unsharp mask
        {W{1, 3, 1, 3, -16, 3, 1, 3, 1}, 1, 100},         // 73 edges strong
        {W{0, 1, 0, 1, -4, 1, 0, 1, 0}, 1, 100},          // 74 edges weak
        {W{1, 1, 1, 1, -2, 1, -1, -1, -1}, 1, 0},         // 75 Prewitt
        {W{1, 2, 1, 0, 0, 0, -1, -2, -1}, 1, 0},          // 76 Sobel
        {W{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 100},   // 77 Laplacian
        {W{0, -1, 0, -1, 4, -1, 0, -1, 0}, 1, 100},       // 78 Laplacian hor/vert
        {W{-3, -3, -3, 0, 16, 0, 1, 1, 1}, 0, 0},         // 79 directional sharpen
        {W{-1, -2, -1, -2, 16, -2, -1, -2, -1}, 0, 0},    // 80 enhance edges
        {W{-6, -2, -6, -1, 32, -1, -6, -2, -6}, 1, 100},  // 81 etch
        {W{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},             // 82 user defined
        {W{-2, 0, 0, 0, 1, 0, 0, 0, 2}, 1, 0},            // 83 emboss colour
    }};
}

// The divisor the engine uses: the record's, or the 16-bit weight sum for 0.
int EffectiveDivisor(const FilterRecord& filter)
{
    if (filter.Divisor != 0)
        return filter.Divisor;
    std::int16_t sum = 0;
    for (std::int16_t k : filter.Weights)
        sum = static_cast<std::int16_t>(sum + k);
    return sum;
}

// One output row: the interior bytes of `out` from the unfiltered rows below, at and
// above it. The matrix is turned by 180 degrees: k0 weighs the right neighbour of the row
// below, k8 the left neighbour of the row above. Bytes of a channel that is off, and the
// first and last pixel, are copied from `middle`. The loop runs over the row's bytes in
// order (a byte's neighbours are 3 bytes away), so that it runs in vector registers.
template <bool DivideByOne>
void FilterRowBytes(const std::uint8_t* lower, const std::uint8_t* middle, const std::uint8_t* higher,
                    std::uint8_t* out, std::size_t bytes, const std::int16_t* k, int bias, int divisor)
{
    const int k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7], k8 = k[8];
    // The quotient in double precision truncates to the integer quotient: |s| < 2^31 and
    // |divisor| < 2^16 keep every non-integer quotient further from an integer than a
    // double's spacing there. It is cheaper than an integer division and vectorises.
    const double d = divisor;
    for (std::size_t i = 3; i < bytes - 3; ++i) {
        const int s = k0 * lower[i + 3] + k1 * lower[i] + k2 * lower[i - 3] + k3 * middle[i + 3] + k4 * middle[i] +
                      k5 * middle[i - 3] + k6 * higher[i + 3] + k7 * higher[i] + k8 * higher[i - 3] + bias;
        const int q = DivideByOne ? s : static_cast<int>(static_cast<double>(s) / d);
        out[i] = static_cast<std::uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
    }
}

void FilterRow(const std::uint8_t* lower, const std::uint8_t* middle, const std::uint8_t* higher, std::uint8_t* out,
               std::uint32_t width, const FilterRecord& filter, int divisor, const bool channelOn[3])
{
    const std::size_t bytes = std::size_t{width} * 3;
    if (width < 3) {
        std::memcpy(out, middle, bytes);
        return;
    }
    if (divisor == 1)
        FilterRowBytes<true>(lower, middle, higher, out, bytes, filter.Weights.data(), filter.Bias, divisor);
    else
        FilterRowBytes<false>(lower, middle, higher, out, bytes, filter.Weights.data(), filter.Bias, divisor);
    std::memcpy(out, middle, 3);
    std::memcpy(out + bytes - 3, middle + bytes - 3, 3);
    for (int c = 0; c < 3; ++c)
        if (!channelOn[c])
            for (std::size_t i = static_cast<std::size_t>(c); i < bytes; i += 3)
                out[i] = middle[i];
}

// Filters the stored rows [first, end) in place. `below` holds the unfiltered row first - 1
// and `above` the unfiltered row end, copied before any band started, so that a band never
// reads a row another band has written. `work` holds three row buffers.
void FilterBand(const PixelRows& rows, std::uint32_t first, std::uint32_t end, const std::uint8_t* below,
                const std::uint8_t* above, std::uint8_t* work, const FilterRecord& filter, int divisor,
                const bool channelOn[3], const std::function<void(std::uint32_t)>& progress)
{
    const std::size_t bytes = std::size_t{rows.Width} * 3;
    std::uint8_t* previous = work;             // unfiltered row y - 1
    std::uint8_t* current = work + bytes;      // unfiltered row y
    std::memcpy(previous, below, bytes);
    for (std::uint32_t y = first; y < end; ++y) {
        if (progress)
            progress(y - first);
        std::uint8_t* row = rows.Row(y);
        std::memcpy(current, row, bytes);
        const std::uint8_t* higher = y + 1 == end ? above : rows.Row(y + 1);
        FilterRow(previous, current, higher, row, rows.Width, filter, divisor, channelOn);
        std::swap(previous, current);
    }
}

int FilterRowsWithProgress(const PixelRows& rows, const FilterRecord& filter, FilterChannelFlags channels,
                           const std::function<void(std::uint32_t, std::uint32_t)>& progress, bool& noMemory)
{
    noMemory = false;
    const int divisor = EffectiveDivisor(filter);
    if (divisor == 0)
        return -1;
    if (rows.Width < 3 || rows.Height < 3)
        return 0;
    const bool channelOn[3] = {channels.Blue, channels.Green, channels.Red};
    const std::size_t bytes = std::size_t{rows.Width} * 3;
    const std::uint32_t interior = rows.Height - 2;
    // Each band: two saved neighbours and two working rows (and one spare).
    std::vector<std::uint8_t> memory;
    try {
        memory.resize(2 * 5 * bytes);
    } catch (const std::bad_alloc&) {
        noMemory = true;
        return -1;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
    // The split is decided here once, so that the neighbours of each band can be saved
    // before any band writes.
    constexpr std::uint64_t SplitFrom = 1u << 20;
    if (interior >= 2 && std::uint64_t{interior} * bytes >= SplitFrom) {
        bands = {{1, 1 + interior / 2}, {1 + interior / 2, 1 + interior}};
    } else {
        bands = {{1, 1 + interior}};
    }
    for (std::size_t b = 0; b < bands.size(); ++b) {
        std::uint8_t* base = memory.data() + b * 5 * bytes;
        std::memcpy(base, rows.Row(bands[b].first - 1), bytes);
        std::memcpy(base + bytes, rows.Row(bands[b].second), bytes);
    }
    const auto runBand = [&](std::size_t b, bool report) {
        std::uint8_t* base = memory.data() + b * 5 * bytes;
        const std::uint32_t first = bands[b].first, end = bands[b].second;
        std::function<void(std::uint32_t)> rowProgress;
        if (report && progress)
            rowProgress = [&progress, first, end](std::uint32_t done) { progress(done, end - first); };
        FilterBand(rows, first, end, base, base + bytes, base + 2 * bytes, filter, divisor, channelOn, rowProgress);
    };
    if (bands.size() == 1) {
        runBand(0, true);
        return 0;
    }
    // Two bands of one row each to ForRowBands: it runs them at the same time, the first on
    // this thread (which shows the progress).
    ForRowBands(2, SplitFrom, [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t b = first; b < end; ++b)
            runBand(b, b == 0);
    });
    return 0;
}

// A number as the dialog boxes and the batch value hold it: optional blanks, an optional
// sign, then decimal digits up to the first other character; no number reads as 0. The
// value is kept as the 16-bit field keeps it.
std::int16_t ReadShort(const std::string& text)
{
    std::size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t'))
        ++k;
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-'))
        negative = text[k++] == '-';
    std::uint32_t value = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
        value = (value * 10 + static_cast<std::uint32_t>(text[k] - '0')) & 0xFFFFu;
    if (negative)
        value = (0x10000u - value) & 0xFFFFu;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::string SignedText(int value)
{
    return std::to_string(value);
}

} // namespace

std::array<FilterRecord, FilterCount> FilterTable = BuiltInFilters();
FilterChannelFlags FilterChannels;

int FilterRows(const PixelRows& rows, const FilterRecord& filter, FilterChannelFlags channels)
{
    bool noMemory = false;
    return FilterRowsWithProgress(rows, filter, channels, {}, noMemory);
}

int ApplyFilter(WindowHandle window, int record)
{
    if (record < 0 || record >= FilterCount || !CurrentImage.DibBits)
        return -1;
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    TakeSnapshot(window);
    const FilterRecord filter = FilterTable[static_cast<std::size_t>(record)];
    int result = -1;
    if (EffectiveDivisor(filter) != 0 && EnsurePicture24Bits(window, "Setting Up 24 Bit Filter") == 0) {
        int lastShown = 0;
        bool noMemory = false;
        result = FilterRowsWithProgress(
            PictureRows(), filter, FilterChannels,
            [window, &lastShown](std::uint32_t row, std::uint32_t rows) {
                if (ProgressStep(row, rows, lastShown))
                    ShowStatusText(window, FormatText("Processing Filter: %d%%", lastShown * 10));
            },
            noMemory);
        if (noMemory)
            ShowWarning(window,
                        FormatText("Not enough memory: %d bytes for line buffer in Filter",
                                   static_cast<int>(CurrentImage.Width) * 3),
                        "Filter");
        ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    }
    ThePlatform().SetCursor(oldCursor);
    return result;
}

void ParseFilterValue(const std::string& value)
{
    FilterRecord& user = FilterTable[UserFilterRecord];
    user = FilterRecord{};
    std::int16_t* fields[11];
    for (int k = 0; k < 9; ++k)
        fields[k] = &user.Weights[static_cast<std::size_t>(k)];
    fields[9] = &user.Divisor;
    fields[10] = &user.Bias;
    std::size_t start = 0;
    for (int k = 0; k < 11 && start <= value.size(); ++k) {
        const std::size_t comma = value.find(',', start);
        *fields[k] = ReadShort(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

void AnswerUserFilterDialog(DialogControls& controls, DialogEvent event, int id)
{
    FilterRecord& user = FilterTable[UserFilterRecord];
    const auto boxSum = [&controls] {
        int sum = 0;
        for (int box = 11; box <= 19; ++box)
            sum += ReadShort(controls.Text(box));
        return sum;
    };
    if (event == DialogEvent::Init) {
        int sum = 0;
        for (int k = 0; k < 9; ++k) {
            controls.SetText(11 + k, SignedText(user.Weights[static_cast<std::size_t>(k)]));
            sum += user.Weights[static_cast<std::size_t>(k)];
        }
        controls.SetChecked(1062, FilterChannels.Red);
        controls.SetChecked(1063, FilterChannels.Green);
        controls.SetChecked(1064, FilterChannels.Blue);
        controls.SetText(20, SignedText(user.Bias));
        controls.SetText(21, SignedText(user.Divisor));
        controls.SetText(22, SignedText(sum));
        return;
    }
    if (id >= 11 && id <= 19) {
        // A divisor is entered after the matrix: any change of a weight clears it.
        controls.SetText(22, SignedText(boxSum()));
        controls.SetText(21, "0");
        return;
    }
    if (id == IDOK) {
        for (int k = 0; k < 9; ++k)
            user.Weights[static_cast<std::size_t>(k)] = ReadShort(controls.Text(11 + k));
        FilterChannels.Red = controls.Checked(1062);
        FilterChannels.Green = controls.Checked(1063);
        FilterChannels.Blue = controls.Checked(1064);
        user.Bias = ReadShort(controls.Text(20));
        const int sum = boxSum();
        controls.SetText(22, SignedText(sum));
        const std::int16_t divisor = ReadShort(controls.Text(21));
        if (divisor != 0)
            user.Divisor = divisor;
        else if (static_cast<std::int16_t>(sum) != 0)
            user.Divisor = static_cast<std::int16_t>(sum);
        controls.End(IDOK);
        return;
    }
    if (id == IDCANCEL)
        controls.End(0);
}

int UserFilterDialog(WindowHandle window)
{
    return ThePlatform().DialogBox(window, "UserFilterDlg", AnswerUserFilterDialog);
}

int FilterCommand(WindowHandle window, int record)
{
    if (ThePlatform().DisplayColours() == 256 && CurrentImage.BitsPerPixel < 8) {
        ShowWarning(window, "Filters not available for RLE4 bitmaps or for 256 colour modes!", "Viewer");
        return 1;
    }
    if (record == UserFilterRecord && UserFilterDialog(window) != IDOK)
        return 1;
    if (ApplyFilter(window, record) < 0) {
        ShowWarning(window, "Saved from a divide by zero!", "Viewer");
        return -1;
    }
    return 0;
}

void ResetFilterState()
{
    FilterTable = BuiltInFilters();
    FilterChannels = FilterChannelFlags{};
}
