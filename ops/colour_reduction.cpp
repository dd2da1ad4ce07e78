// Colour reduction: the fixed tables, the one-pass methods ('1'), the two-pass driver and
// its mapping pass (DitherMapToPalette), QuantiseImage, ReduceColourDepth and the Reduce
// Colour Depth command with COLOURDEPTHDLG. The palette builders of the two-pass methods
// live in octree_quantiser.cpp ('2') and optimal_colour_mapper.cpp ('3').
#include "ops/colour_reduction.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/current_image.h"
#include "core/text.h"
#include "core/undo.h"
#include "ops/colour_reduction_storage.h"

int ColourReductionFailAllocation = 0;
bool OptimalMapperOneThread = false;
bool OptimalMapperNarrowLanes = false;

const std::uint8_t BayerMatrix8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

const std::uint8_t EightColourTable[16][3] = {
    {0, 0, 0},     {255, 0, 0},     {0, 255, 0},   {255, 255, 0},   {0, 0, 255},   {255, 0, 255},
    {0, 255, 255}, {255, 255, 255}, {0, 0, 0},     {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};

const std::uint8_t BlackWhiteTable[2][3] = {{0, 0, 0}, {255, 255, 255}};

const std::array<std::uint8_t, 256>& StretchTable()
{
    // The accumulator grows by repeated addition, not by multiplication: the rounding of
    // each addition makes entries 27 and 54 come out as 31 and 63.
    static const auto table = [] {
        std::array<std::uint8_t, 256> stretch{};
        double value = 0.0;
        for (int i = 0; i < 256; ++i) {
            if (value < 1.0)
                stretch[i] = 1;
            else if (value > 254.0)
                stretch[i] = 254;
            else
                stretch[i] = static_cast<std::uint8_t>(value);
            value += 1.1851851851851851;
        }
        return stretch;
    }();
    return table;
}

const std::array<std::uint32_t, 511>& SquaresTable()
{
    static const auto table = [] {
        std::array<std::uint32_t, 511> squares{};
        for (int d = -255; d <= 255; ++d)
            squares[d + 255] = static_cast<std::uint32_t>(d * d);
        return squares;
    }();
    return table;
}

int NearestToCell(const std::vector<ColourTriple>& palette, unsigned cell0, unsigned cell1, unsigned cell2)
{
    const std::uint32_t* squares = SquaresTable().data() + 255;
    const int centre0 = static_cast<int>(cell0 << 3) + 4;
    const int centre1 = static_cast<int>(cell1 << 3) + 4;
    const int centre2 = static_cast<int>(cell2 << 3) + 4;
    std::uint32_t best = 200000;
    int bestIndex = 0;
    const int count = static_cast<int>(palette.size());
    for (int k = 0; k < count; ++k) {
        const ColourTriple& entry = palette[k];
        const std::uint32_t distance =
            squares[centre0 - entry[0]] + squares[centre1 - entry[1]] + squares[centre2 - entry[2]];
        if (distance < best) {
            best = distance;
            bestIndex = k;
        }
    }
    return bestIndex;
}

NearestCellSearch::NearestCellSearch(const std::vector<ColourTriple>& palette) : palette_(palette)
{
#if defined(__SSE2__)
    // An entry of 1000 in every component is further than 3 x 255 x 255 from any cell
    // centre, so it never comes before a real entry.
    const std::size_t padded = (palette.size() + 7) / 8 * 8;
    for (int k = 0; k < 3; ++k) {
        components_[k].assign(padded, 1000);
        for (std::size_t n = 0; n < palette.size(); ++n)
            components_[k][n] = palette[n][static_cast<std::size_t>(k)];
    }
#endif
}

int NearestCellSearch::Nearest(unsigned cell0, unsigned cell1, unsigned cell2) const
{
#if defined(__SSE2__)
    const __m128i centre0 = _mm_set1_epi16(static_cast<short>((cell0 << 3) + 4));
    const __m128i centre1 = _mm_set1_epi16(static_cast<short>((cell1 << 3) + 4));
    const __m128i centre2 = _mm_set1_epi16(static_cast<short>((cell2 << 3) + 4));
    const __m128i zero = _mm_setzero_si128();
    // Lanes of entries 8g + 0..3 and 8g + 4..7: each keeps the first least distance it
    // meets and that entry's index.
    __m128i bestLow = _mm_set1_epi32(200000), bestHigh = bestLow;
    __m128i indexLow = zero, indexHigh = zero;
    __m128i entryLow = _mm_setr_epi32(0, 1, 2, 3), entryHigh = _mm_setr_epi32(4, 5, 6, 7);
    const __m128i eight = _mm_set1_epi32(8);
    const std::size_t count = components_[0].size();
    for (std::size_t n = 0; n < count; n += 8) {
        const auto load = [n](const std::vector<std::int16_t>& values) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + n));
        };
        const __m128i d0 = _mm_sub_epi16(centre0, load(components_[0]));
        const __m128i d1 = _mm_sub_epi16(centre1, load(components_[1]));
        const __m128i d2 = _mm_sub_epi16(centre2, load(components_[2]));
        // d0 x d0 + d1 x d1 and d2 x d2 + 0 x 0 per entry, in 32 bits.
        const __m128i pairLow = _mm_unpacklo_epi16(d0, d1), pairHigh = _mm_unpackhi_epi16(d0, d1);
        const __m128i lastLow = _mm_unpacklo_epi16(d2, zero), lastHigh = _mm_unpackhi_epi16(d2, zero);
        const __m128i distanceLow = _mm_add_epi32(_mm_madd_epi16(pairLow, pairLow), _mm_madd_epi16(lastLow, lastLow));
        const __m128i distanceHigh =
            _mm_add_epi32(_mm_madd_epi16(pairHigh, pairHigh), _mm_madd_epi16(lastHigh, lastHigh));
        const __m128i lessLow = _mm_cmplt_epi32(distanceLow, bestLow);
        const __m128i lessHigh = _mm_cmplt_epi32(distanceHigh, bestHigh);
        bestLow = _mm_or_si128(_mm_and_si128(lessLow, distanceLow), _mm_andnot_si128(lessLow, bestLow));
        bestHigh = _mm_or_si128(_mm_and_si128(lessHigh, distanceHigh), _mm_andnot_si128(lessHigh, bestHigh));
        indexLow = _mm_or_si128(_mm_and_si128(lessLow, entryLow), _mm_andnot_si128(lessLow, indexLow));
        indexHigh = _mm_or_si128(_mm_and_si128(lessHigh, entryHigh), _mm_andnot_si128(lessHigh, indexHigh));
        entryLow = _mm_add_epi32(entryLow, eight);
        entryHigh = _mm_add_epi32(entryHigh, eight);
    }
    // The least distance of all lanes; among lanes holding it, the lowest index.
    alignas(16) std::int32_t distances[8], indices[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(distances), bestLow);
    _mm_store_si128(reinterpret_cast<__m128i*>(distances + 4), bestHigh);
    _mm_store_si128(reinterpret_cast<__m128i*>(indices), indexLow);
    _mm_store_si128(reinterpret_cast<__m128i*>(indices + 4), indexHigh);
    std::int32_t best = distances[0], bestIndex = indices[0];
    for (int lane = 1; lane < 8; ++lane)
        if (distances[lane] < best || (distances[lane] == best && indices[lane] < bestIndex)) {
            best = distances[lane];
            bestIndex = indices[lane];
        }
    return bestIndex;
#else
    return NearestToCell(palette_, cell0, cell1, cell2);
#endif
}

namespace {

// The storage of the mapping pass's inverse colour cache, kept between runs.
struct InverseCacheStore {
    std::vector<std::uint32_t> Entries;
    bool InUse = false;
};
InverseCacheStore KeptInverseCache;

// Marks the kept cache taken for the life of a mapping pass.
class KeptCacheUse {
public:
    explicit KeptCacheUse(InverseCacheStore* store) : store_(store)
    {
        if (store_)
            store_->InUse = true;
    }
    KeptCacheUse(const KeptCacheUse&) = delete;
    KeptCacheUse& operator=(const KeptCacheUse&) = delete;
    ~KeptCacheUse()
    {
        if (store_)
            store_->InUse = false;
    }

private:
    InverseCacheStore* store_;
};

} // namespace

void ReleaseReductionStores()
{
    if (!KeptInverseCache.InUse)
        KeptInverseCache = InverseCacheStore{};
    ReleaseOctreeStore();
}

int DitherMapToPalette(const PackedPicture& picture, const std::vector<ColourTriple>& palette,
                       std::uint8_t* indices)
{
    const std::uint32_t width = picture.Width;
    const std::uint32_t height = picture.Height;
    if (palette.empty())
        return QuantiseMapFailed;

    // InverseColourCache: per 5-5-5 cell the palette index of its nearest entry (in the
    // top byte) and that entry's three components, found when the cell is first needed
    // (bit set in `known`). Only entries marked known are read, so the cache's storage
    // is kept between runs as it is.
    std::vector<std::uint32_t> ownCache;
    const bool keptFree = !KeptInverseCache.InUse;
    std::vector<std::uint32_t>& cache = keptFree ? KeptInverseCache.Entries : ownCache;
    const KeptCacheUse use(keptFree ? &KeptInverseCache : nullptr);
    std::array<std::uint64_t, 32768 / 64> known{};
    // Two error rows of (width + 2) x 3 sixteenths, addressed by column + 1 (one guard
    // entry at each end, never read).
    std::vector<std::int16_t> errorsA, errorsB;
    const std::uint64_t rowEntries = (std::uint64_t{width} + 2) * 3;
    if (!(cache.size() == 32768 ? BorrowedStorage() : ReductionStorage(cache, 32768)) ||
        !ReductionStorage(errorsA, rowEntries) ||
        !ReductionStorage(errorsB, rowEntries))
        return QuantiseMapFailed;

    const NearestCellSearch search(palette);
    std::int16_t* current = errorsA.data(); // this row's errors; the first row's are zero
    std::int16_t* next = errorsB.data();
    const std::uint64_t rowBytes = std::uint64_t{width} * 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = picture.Pixels + y * rowBytes;
        std::uint8_t* out = indices + std::uint64_t{y} * width;
        // Even rows left to right, odd rows right to left. Error entries are addressed by
        // column, so the next row reads them in its own order of travel.
        const bool forward = (y & 1) == 0;
        const std::int64_t step = forward ? 1 : -1;
        std::int64_t x = forward ? 0 : static_cast<std::int64_t>(width) - 1;
        // The next row's entry under a pixel takes 1/16 of the error of the pixel before
        // it in this row's travel, 5/16 of its own and 3/16 of the one after; it is
        // written once, when the pixel after is done. Errors are -20..20, so no sum
        // leaves 16 bits.
        int before0 = 0, before1 = 0, before2 = 0; // error of the pixel before the last
        int last0 = 0, last1 = 0, last2 = 0;       // error of the last pixel done
        int carry0 = 0, carry1 = 0, carry2 = 0;    // 7 x error of the pixel before, this row
        for (std::uint32_t n = 0; n < width; ++n, x += step) {
            const std::uint8_t* pixel = row + x * 3;
            const std::int16_t* gathered = current + (x + 1) * 3;
            const int e0 = gathered[0] + carry0, e1 = gathered[1] + carry1, e2 = gathered[2] + carry2;
            // Arithmetic shifts: the rounded error in whole steps (-20..20), then the
            // value clamped to 0..255.
            const int v0 = std::clamp(pixel[0] + ((e0 + 8) >> 4), 0, 255);
            const int v1 = std::clamp(pixel[1] + ((e1 + 8) >> 4), 0, 255);
            const int v2 = std::clamp(pixel[2] + ((e2 + 8) >> 4), 0, 255);
            const int key = (v0 >> 3) << 10 | (v1 >> 3) << 5 | (v2 >> 3);
            std::uint64_t& knownBits = known[static_cast<std::size_t>(key) >> 6];
            const std::uint64_t knownBit = std::uint64_t{1} << (key & 63);
            if ((knownBits & knownBit) == 0) {
                const int index = search.Nearest(static_cast<unsigned>(v0 >> 3), static_cast<unsigned>(v1 >> 3),
                                                 static_cast<unsigned>(v2 >> 3));
                const ColourTriple& colour = palette[static_cast<std::size_t>(index)];
                cache[key] = static_cast<std::uint32_t>(index) << 24 | colour[2] << 16 | colour[1] << 8 | colour[0];
                knownBits |= knownBit;
            }
            const std::uint32_t entry = cache[key];
            out[x] = static_cast<std::uint8_t>(entry >> 24);
            // The error, clamped to -20..20.
            const int err0 = std::clamp(v0 - static_cast<int>(entry & 0xFF), -20, 20);
            const int err1 = std::clamp(v1 - static_cast<int>((entry >> 8) & 0xFF), -20, 20);
            const int err2 = std::clamp(v2 - static_cast<int>((entry >> 16) & 0xFF), -20, 20);
            if (n > 0) {
                std::int16_t* under = next + (x - step + 1) * 3; // under the last pixel
                under[0] = static_cast<std::int16_t>(before0 + 5 * last0 + 3 * err0);
                under[1] = static_cast<std::int16_t>(before1 + 5 * last1 + 3 * err1);
                under[2] = static_cast<std::int16_t>(before2 + 5 * last2 + 3 * err2);
            }
            before0 = last0;
            before1 = last1;
            before2 = last2;
            last0 = err0;
            last1 = err1;
            last2 = err2;
            carry0 = 7 * err0;
            carry1 = 7 * err1;
            carry2 = 7 * err2;
        }
        std::int16_t* under = next + (x - step + 1) * 3; // under the row's final pixel
        under[0] = static_cast<std::int16_t>(before0 + 5 * last0);
        under[1] = static_cast<std::int16_t>(before1 + 5 * last1);
        under[2] = static_cast<std::int16_t>(before2 + 5 * last2);
        std::swap(current, next);
    }
    return QuantiseOk;
}

namespace {

const char* QuantiseMessageText(int code)
{
    switch (code) {
    case QuantiseBadMethod: return "Illegal Dithering Requested";
    case QuantiseIndexFailed: return "Insufficient Memory for Quantisation";
    case QuantiseDibFailed: return "Cannot Create DIB for Quantisation";
    case QuantiseHeapFailed: return "Error Building Quantisation Table";
    case QuantiseOctreeFailed: return "Error Starting DCQ";
    case QuantiseMapFailed: return "Error Quantising Image";
    case QuantiseUserAbort: return "User Abort";
    case QuantiseInitFailed: return "Error Initialising Quantisation Table";
    default: return "";
    }
}

// Allocates the result: rows at `depth` bits, cleared, and a colour table of 2^depth
// entries.
bool AllocateReducedDib(ReducedDib& dib, std::uint32_t width, std::uint32_t height, int depth)
{
    dib.Width = width;
    dib.Height = height;
    dib.BitsPerPixel = static_cast<std::uint16_t>(depth);
    return ReductionStorage(dib.Bits, dib.Stride() * height) &&
           ReductionStorage(dib.ColourTable, std::uint64_t{1} << depth);
}

// The picture as rows packed without padding, in storage order.
bool MakePackedCopy(std::vector<std::uint8_t>& copy)
{
    const std::uint32_t width = CurrentImage.Width;
    const std::uint32_t height = CurrentImage.Height;
    const std::uint64_t rowBytes = std::uint64_t{width} * 3;
    if (!ReductionStorage(copy, rowBytes * height))
        return false;
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(copy.data() + row * rowBytes, DibRow(row), static_cast<std::size_t>(rowBytes));
    return true;
}

void SetColourTable(ReducedDib& dib, const std::uint8_t (*redGreenBlue)[3], std::size_t count)
{
    for (std::size_t k = 0; k < count && k < dib.ColourTable.size(); ++k)
        dib.ColourTable[k] = {redGreenBlue[k][2], redGreenBlue[k][1], redGreenBlue[k][0], 0};
}

// Packs rows of one index byte per pixel into the result's rows at its depth: 4 bits with
// the left pixel in the high nibble, 1 bit with the left pixel in the top bit. Indices
// that already are the result's rows stay as they are.
void PackIndices(const std::uint8_t* indices, ReducedDib& dib)
{
    if (indices == dib.Bits.data())
        return;
    const std::uint32_t width = dib.Width;
    const std::uint64_t stride = dib.Stride();
    for (std::uint32_t y = 0; y < dib.Height; ++y) {
        const std::uint8_t* in = indices + std::uint64_t{y} * width;
        std::uint8_t* out = dib.Bits.data() + y * stride;
        if (dib.BitsPerPixel == 8) {
            std::memcpy(out, in, width);
        } else if (dib.BitsPerPixel == 4) {
            for (std::uint32_t x = 0; x < width; x += 2) {
                const unsigned high = in[x] & 0x0F;
                const unsigned low = x + 1 < width ? (in[x + 1] & 0x0F) : 0;
                out[x / 2] = static_cast<std::uint8_t>(high << 4 | low);
            }
        } else {
            for (std::uint32_t x = 0; x < width; x += 8) {
                unsigned byte = 0;
                for (std::uint32_t bit = 0; bit < 8; ++bit)
                    byte = byte << 1 | (x + bit < width ? (in[x + bit] & 1u) : 0u);
                out[x / 8] = static_cast<std::uint8_t>(byte);
            }
        }
    }
}

// Method '1' at 8 bits: error diffusion onto FixedPalette332, on the packed copy. Each
// share of an error is added to its pixel at once and clamped there.
int DiffuseFloyd(std::vector<std::uint8_t>& copy, std::uint32_t width, std::uint32_t height,
                 std::uint8_t* indices)
{
    static constexpr int Levels8[8] = {32, 64, 96, 128, 160, 192, 224, 255};
    static constexpr int Levels4[4] = {64, 128, 192, 255};
    // Clamp of value + share, -128..383, to 0..255.
    std::uint8_t clampTable[512];
    for (int v = -128; v < 384; ++v)
        clampTable[v + 128] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    const std::uint8_t* clamp = clampTable + 128;
    auto addShare = [clamp](std::uint8_t* pixel, int e0, int e1, int e2, int weight) {
        pixel[0] = clamp[pixel[0] + weight * e0];
        pixel[1] = clamp[pixel[1] + weight * e1];
        pixel[2] = clamp[pixel[2] + weight * e2];
    };
    const std::uint64_t rowBytes = std::uint64_t{width} * 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = copy.data() + y * rowBytes;
        std::uint8_t* next = y + 1 < height ? row + rowBytes : nullptr;
        std::uint8_t* out = indices + std::uint64_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = row + std::uint64_t{x} * 3;
            const int blue = pixel[0], green = pixel[1], red = pixel[2];
            out[x] = static_cast<std::uint8_t>((red >> 5) << 5 | (green >> 5) << 2 | (blue >> 6));
            // Arithmetic shifts: a floor division by 16.
            const int eBlue = (blue - Levels4[blue >> 6]) >> 4;
            const int eGreen = (green - Levels8[green >> 5]) >> 4;
            const int eRed = (red - Levels8[red >> 5]) >> 4;
            if (next) {
                if (x + 1 < width)
                    addShare(next + std::uint64_t{x + 1} * 3, eBlue, eGreen, eRed, 1);
                if (x > 0)
                    addShare(next + std::uint64_t{x - 1} * 3, eBlue, eGreen, eRed, 3);
                addShare(next + std::uint64_t{x} * 3, eBlue, eGreen, eRed, 5);
            }
            if (x + 1 < width)
                addShare(pixel + 3, eBlue, eGreen, eRed, 7);
        }
    }
    return QuantiseOk;
}

// Method '1' at 4 bits: ordered dither of each component onto the eight primary colours,
// with the matrix used transposed.
void BayerEightColours(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint8_t* indices)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* pixel = pixels + std::uint64_t{y} * width * 3;
        std::uint8_t* out = indices + std::uint64_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x, pixel += 3) {
            const int threshold = 4 * BayerMatrix8[x & 7][y & 7];
            out[x] = static_cast<std::uint8_t>((pixel[2] > threshold) | (pixel[1] > threshold) << 1 |
                                               (pixel[0] > threshold) << 2);
        }
    }
}

// Method '1' at 1 bit: ordered dither of the stretched luminance onto black and white.
void BayerBlackWhite(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                     std::uint8_t* indices)
{
    const std::array<std::uint8_t, 256>& stretch = StretchTable();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* pixel = pixels + std::uint64_t{y} * width * 3;
        std::uint8_t* out = indices + std::uint64_t{y} * width;
        const std::uint8_t* matrixRow = BayerMatrix8[y & 7];
        for (std::uint32_t x = 0; x < width; ++x, pixel += 3) {
            // Each term floored by itself.
            const int luminance = 30 * pixel[2] / 100 + 59 * pixel[1] / 100 + 11 * pixel[0] / 100;
            out[x] = matrixRow[x & 7] < (stretch[luminance] >> 2) ? 1 : 0;
        }
    }
}

// The two-pass methods: a palette from the chosen builder, every pixel mapped onto it.
int TwoPassReduce(WindowHandle window, const PackedPicture& picture, int depth, char method, ReducedDib& dib,
                  std::uint8_t* indices)
{
    const unsigned maxColours = 1u << depth;
    std::vector<ColourTriple> palette;
    const int code = method == '2' ? OctreeQuantiser(window, picture, maxColours, palette, indices)
                                   : OptimalColourMapper(window, picture, maxColours, palette, indices);
    if (code < 0)
        return code;
    // Entries beyond the colours found are never used by a pixel. At 1 bit the one
    // colour of a single-colour picture gets its complement beside it, so that the
    // black-and-white rule below makes a dark colour black and a light one white.
    if (depth == 1 && palette.size() == 1) {
        const ColourTriple& only = palette[0];
        palette.push_back({static_cast<std::uint8_t>(255 - only[0]), static_cast<std::uint8_t>(255 - only[1]),
                           static_cast<std::uint8_t>(255 - only[2])});
    }
    palette.resize(maxColours, ColourTriple{0, 0, 0});
    if (depth == 1) {
        // An exact black-and-white palette, the darker entry black; a tie makes entry 0 white.
        const int sum0 = palette[0][0] + palette[0][1] + palette[0][2];
        const int sum1 = palette[1][0] + palette[1][1] + palette[1][2];
        const std::uint8_t first = sum0 < sum1 ? 0 : 255;
        palette[0] = {first, first, first};
        palette[1] = {static_cast<std::uint8_t>(255 - first), static_cast<std::uint8_t>(255 - first),
                      static_cast<std::uint8_t>(255 - first)};
    }
    PackIndices(indices, dib);
    for (unsigned k = 0; k < maxColours; ++k)
        dib.ColourTable[k] = {palette[k][0], palette[k][1], palette[k][2], 0};
    return QuantiseOk;
}

// The colour table of the last reduction of the picture itself, and its depth.
struct KeptReductionRecord {
    int Depth = 0;
    std::vector<std::array<std::uint8_t, 4>> ColourTable;
};
KeptReductionRecord KeptReduction;

} // namespace

void ForgetKeptReduction()
{
    KeptReduction = KeptReductionRecord{};
}

namespace {

// A picture whose every pixel is a colour of the last reduction's table at this depth is
// copied with exactly those colours. Reducing an already reduced picture again (a batch
// run reduces the picture, then its writer asks for a reduced copy) would otherwise move
// its colours: the fixed palette maps its own level 32 to 64, the octree writes cell
// centres. Returns false when the picture holds any other colour.
bool MapToKeptReduction(int depth, ReducedDib& dib, std::uint8_t* indices)
{
    if (KeptReduction.Depth != depth || KeptReduction.ColourTable.empty())
        return false;
    // Open addressing over 1024 slots: colour + 1 as key (0 = empty), first index wins.
    constexpr std::uint32_t Slots = 1024;
    std::array<std::uint32_t, Slots> keys{};
    std::array<std::uint8_t, Slots> values{};
    auto slotOf = [](std::uint32_t colour) { return (colour * 2654435761u) >> 22; };
    const std::size_t entries = std::min<std::size_t>(KeptReduction.ColourTable.size(), 256);
    for (std::size_t k = 0; k < entries; ++k) {
        const auto& entry = KeptReduction.ColourTable[k];
        const std::uint32_t colour = entry[0] | entry[1] << 8 | entry[2] << 16;
        std::uint32_t slot = slotOf(colour);
        while (keys[slot] != 0 && keys[slot] != colour + 1)
            slot = (slot + 1) & (Slots - 1);
        if (keys[slot] == 0) {
            keys[slot] = colour + 1;
            values[slot] = static_cast<std::uint8_t>(k);
        }
    }
    const std::uint32_t width = CurrentImage.Width;
    const std::uint32_t height = CurrentImage.Height;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* in = DibRow(row);
        std::uint8_t* out = indices + std::uint64_t{row} * width;
        for (std::uint32_t x = 0; x < width; ++x, in += 3) {
            const std::uint32_t colour = in[0] | in[1] << 8 | in[2] << 16;
            std::uint32_t slot = slotOf(colour);
            while (keys[slot] != 0 && keys[slot] != colour + 1)
                slot = (slot + 1) & (Slots - 1);
            if (keys[slot] == 0)
                return false;
            out[x] = values[slot];
        }
    }
    for (std::size_t k = 0; k < dib.ColourTable.size(); ++k)
        dib.ColourTable[k] = k < entries ? KeptReduction.ColourTable[k] : std::array<std::uint8_t, 4>{};
    return true;
}

int RunQuantisation(WindowHandle window, int depth, ReducedDib& dib)
{
    const char method = DitherMethod;
    const bool oneTwoOrThree = method == '1' || method == '2' || method == '3';
    if (!oneTwoOrThree)
        return QuantiseBadMethod;
    if (depth != 1 && depth != 4 && depth != 8)
        return QuantiseBadDepth;
    if (CurrentImage.BitsPerPixel != 24 || !CurrentImage.DibBits || CurrentImage.Width == 0 ||
        CurrentImage.Height == 0)
        return QuantiseDibFailed;
    const std::uint32_t width = CurrentImage.Width;
    const std::uint32_t height = CurrentImage.Height;

    // Only the one-pass error diffusion writes into its copy of the picture; the other
    // methods read the picture's own rows when they hold no padding. The optimal mapper
    // that may ask before its long run works on a copy: while its question is open the
    // window's timers run, and one of them may load another picture.
    std::vector<std::uint8_t> copy;
    const bool mayAsk = method == '3' && !MessagesGoToLog();
    const bool readsOwnRows =
        !mayAsk && (method != '1' || depth != 8) && DibStride(width, 24) == std::uint64_t{width} * 3;
    if (!(readsOwnRows ? BorrowedStorage() : MakePackedCopy(copy)) || !AllocateReducedDib(dib, width, height, depth))
        return QuantiseDibFailed;
    const std::uint8_t* pixels = readsOwnRows ? DibRow(0) : copy.data();
    // At 8 bits with rows that hold no padding the indices are the result's rows.
    std::vector<std::uint8_t> indexBuffer;
    const bool indicesAreRows = depth == 8 && dib.Stride() == width;
    if (!(indicesAreRows ? BorrowedStorage() : ReductionStorage(indexBuffer, std::uint64_t{width} * height)))
        return QuantiseIndexFailed;
    std::uint8_t* indices = indicesAreRows ? dib.Bits.data() : indexBuffer.data();
    if (MapToKeptReduction(depth, dib, indices)) {
        PackIndices(indices, dib);
        return QuantiseOk;
    }

    if (method != '1') {
        const PackedPicture picture{pixels, width, height};
        return TwoPassReduce(window, picture, depth, method, dib, indices);
    }
    if (depth == 8) {
        DiffuseFloyd(copy, width, height, indices);
        const auto& fixed = FixedPalette332();
        for (unsigned k = 0; k < 256; ++k)
            dib.ColourTable[k] = {fixed[k][2], fixed[k][1], fixed[k][0], 0};
    } else if (depth == 4) {
        BayerEightColours(pixels, width, height, indices);
        SetColourTable(dib, EightColourTable, 16);
    } else {
        BayerBlackWhite(pixels, width, height, indices);
        SetColourTable(dib, BlackWhiteTable, 2);
    }
    PackIndices(indices, dib);
    return QuantiseOk;
}

} // namespace

std::unique_ptr<ReducedDib> QuantiseImage(WindowHandle window, int depth, const std::string& path,
                                          const std::string& caption)
{
    auto dib = std::make_unique<ReducedDib>();
    const int code = RunQuantisation(window, depth, *dib);
    if (code < 0) {
        const std::string text = code == QuantiseBadDepth
                                     ? FormatText("Illegal Quantisation bits per pixel <%d>", depth)
                                     : std::string(QuantiseMessageText(code));
        ShowWarning(window, text, "Quantisation", MB_ICONWARNING);
        ThePlatform().SetWindowTitle(window, CurrentImage.Title);
        return nullptr;
    }
    const std::string name(FileNamePart(path));
    CurrentImage.Title = FormatText("%s (%s %dx%dx%d)", caption.c_str(), name.c_str(), CurrentImage.Width,
                                    CurrentImage.Height, depth);
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    return dib;
}

int ReduceColourDepth(WindowHandle window, int depth, const std::string& path, const std::string& caption)
{
    if (depth == 24)
        return 0;
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    // The reduction reads 24-bit pixels: pictures still in a load form (up to 16 bits, or
    // 32 bits) are brought to 24 bits first.
    int promoted = 0;
    if (CurrentImage.BitsPerPixel <= 16)
        promoted = PromoteTo24Bits(window, caption);
    else if (CurrentImage.BitsPerPixel == 32)
        promoted = Convert32To24Bits(window, caption);
    if (promoted < 0) {
        ShowWarning(window, FormatText("Can't force true colour for file %s", path.c_str()), caption);
        ThePlatform().SetCursor(oldCursor);
        return -1;
    }

    const std::uint64_t rowBufferSize = std::uint64_t{CurrentImage.Width} + 1024;
    std::vector<std::uint8_t> rowBuffer;
    if (!ReductionStorage(rowBuffer, rowBufferSize)) {
        ShowWarning(window,
                    FormatText("Not enough memory: %d bytes to Reduce Depth in file: %s",
                               static_cast<int>(rowBufferSize), path.c_str()),
                    caption);
        ThePlatform().SetCursor(oldCursor);
        return -1;
    }

    TakeSnapshot(window);
    ShowStatusText(window, "Quantising Image");
    const std::unique_ptr<ReducedDib> reduced = QuantiseImage(window, depth, path, caption);
    if (!reduced) {
        ThePlatform().SetCursor(oldCursor);
        return -1;
    }

    KeptReduction = KeptReductionRecord{depth, reduced->ColourTable};

    // Everything that could fail has been done: the reduced colours now replace the
    // pixels in place, so the picture stays at 24 bits and nothing is lost on the way.
    const unsigned entries = 1u << depth;
    for (unsigned k = 0; k < entries && k < 256; ++k) {
        const auto& colour = reduced->ColourTable[k];
        CurrentImage.Palette[k] = {colour[2], colour[1], colour[0]};
    }
    CurrentImage.BitsPerPixel = static_cast<std::uint16_t>(depth);
    CreateDisplayPalette(window, caption);
    CurrentImage.BitsPerPixel = 24;

    const std::uint32_t width = CurrentImage.Width;
    const std::uint32_t height = CurrentImage.Height;
    const std::uint64_t stride = reduced->Stride();
    const auto& palette = CurrentImage.Palette;
    std::uint8_t* unpacked = rowBuffer.data();
    int lastShown = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        if (ProgressStep(row, height, lastShown))
            ShowStatusText(window, FormatText("Force 24 bit Display: %d%%", lastShown * 10));
        const std::uint8_t* in = reduced->Bits.data() + row * stride;
        if (depth == 8) {
            std::memcpy(unpacked, in, width);
        } else {
            UnpackPixels(in, unpacked, width, depth);
        }
        std::uint8_t* out = DibRow(row);
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            const auto& colour = palette[unpacked[x]];
            out[0] = colour[2];
            out[1] = colour[1];
            out[2] = colour[0];
        }
    }
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
    ThePlatform().InvalidateWindow(window);
    ThePlatform().SetCursor(oldCursor);
    return 0;
}

int DibPaletteToTriples(const ReducedDib& dib, std::uint8_t* out)
{
    const std::size_t entries =
        std::min<std::size_t>({std::size_t{1} << std::min<unsigned>(dib.BitsPerPixel, 8u), 256,
                               dib.ColourTable.size()});
    for (std::size_t k = 0; k < entries; ++k) {
        out[3 * k + 0] = dib.ColourTable[k][2];
        out[3 * k + 1] = dib.ColourTable[k][1];
        out[3 * k + 2] = dib.ColourTable[k][0];
    }
    return static_cast<int>(entries);
}

namespace {

// A dialog box's number read as an unsigned value: leading blanks skipped, decimal digits
// up to the first other character; no digits, or a value beyond 32 bits, reads as 0.
std::uint32_t ReadDialogNumber(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    return static_cast<std::uint32_t>(value);
}

int RadioForMethod(char method)
{
    return method == '1' ? IDC_COLOUR_DEPTH_ONE_PASS : method == '3' ? IDC_COLOUR_DEPTH_OPTIMAL
                                                                      : IDC_COLOUR_DEPTH_OCTREE;
}

void CheckMethodRadio(DialogControls& controls, int checked)
{
    for (int id = IDC_COLOUR_DEPTH_ONE_PASS; id <= IDC_COLOUR_DEPTH_OPTIMAL; ++id)
        controls.SetChecked(id, id == checked);
}

} // namespace

int ColourDepthDialog(WindowHandle window)
{
    int marked = RadioForMethod(DitherMethod);
    const DialogProcedure procedure = [&marked](DialogControls& controls, DialogEvent event, int id) {
        if (event == DialogEvent::Init) {
            controls.SetText(IDC_COLOUR_DEPTH_BITS, std::to_string(OutputDepth));
            CheckMethodRadio(controls, marked);
            return;
        }
        switch (id) {
        case IDC_COLOUR_DEPTH_ONE_PASS:
        case IDC_COLOUR_DEPTH_OCTREE:
        case IDC_COLOUR_DEPTH_OPTIMAL:
            marked = id;
            CheckMethodRadio(controls, marked);
            break;
        case IDOK: {
            const unsigned n = ReadDialogNumber(controls.Text(IDC_COLOUR_DEPTH_BITS)) & 0xFFFF;
            OutputDepth = n >= 24 ? 24 : n >= 8 ? 8 : n >= 4 ? 4 : 1;
            DitherMethod = static_cast<char>('1' + (marked - IDC_COLOUR_DEPTH_ONE_PASS));
            controls.End(1);
            break;
        }
        case IDCANCEL:
            controls.End(0);
            break;
        default:
            break;
        }
    };
    return ThePlatform().DialogBox(window, "ColourDepthDlg", procedure);
}

int ReduceColourDepthCommand(WindowHandle window, const std::string& currentPath)
{
    // The shell sends this command only while no GIF animation is playing (a playing
    // animation owns the picture's pixels; single-stepping is not playing).
    OutputDepth = 24;
    if (ColourDepthDialog(window) != 1)
        return 1;
    return ReduceColourDepth(window, OutputDepth, currentPath, "Viewer") < 0 ? -1 : 0;
}
