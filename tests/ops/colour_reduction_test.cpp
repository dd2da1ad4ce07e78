// Colour reduction: the fixed tables, the three methods on fixtures whose results are
// known, the optimal mapper against a step-by-step model of its merging, QuantiseImage's
// messages and title, ReduceColourDepth on the picture itself, and COLOURDEPTHDLG.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "collections/batch.h"
#include "core/current_image.h"
#include "ops/colour_reduction.h"
#include "ops/colour_reduction_storage.h"
#include "tests/support/headless_fixture.h"

namespace {

struct Rgb {
    std::uint8_t R, G, B;
    bool operator==(const Rgb&) const = default;
};

// Top-down rows of colours.
using Picture = std::vector<std::vector<Rgb>>;

class ColourReductionTest : public HeadlessTest {
protected:
    void TearDown() override
    {
        ColourReductionFailAllocation = 0;
        HeadlessTest::TearDown();
    }

    // Makes `rows` (top row first) the 24-bit CurrentImage.
    void MakePicture(const Picture& rows)
    {
        CurrentImage.Width = static_cast<std::uint16_t>(rows[0].size());
        CurrentImage.Height = static_cast<std::uint16_t>(rows.size());
        CurrentImage.BitsPerPixel = 24;
        CurrentImage.Title = "QOB (pic.bmp)";
        ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
        for (std::size_t y = 0; y < rows.size(); ++y) {
            std::uint8_t* out = DibRow(static_cast<std::uint32_t>(rows.size() - 1 - y));
            for (const Rgb& colour : rows[y]) {
                *out++ = colour.B;
                *out++ = colour.G;
                *out++ = colour.R;
            }
        }
    }

    static Picture Flat(int width, int height, Rgb colour)
    {
        return Picture(static_cast<std::size_t>(height), std::vector<Rgb>(static_cast<std::size_t>(width), colour));
    }

    // The reduced copy's index of pixel (x, y), y counted from the top.
    static unsigned IndexAt(const ReducedDib& dib, unsigned x, unsigned y)
    {
        const std::uint8_t* row = dib.Bits.data() + (dib.Height - 1 - y) * dib.Stride();
        switch (dib.BitsPerPixel) {
        case 8: return row[x];
        case 4: return (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
        default: return (row[x / 8] >> (7 - (x & 7))) & 1;
        }
    }

    static Rgb ColourAt(const ReducedDib& dib, unsigned x, unsigned y)
    {
        const auto& entry = dib.ColourTable[IndexAt(dib, x, y)];
        return {entry[2], entry[1], entry[0]};
    }

    std::unique_ptr<ReducedDib> Quantise(char method, int depth)
    {
        DitherMethod = method;
        return QuantiseImage(nullptr, depth, "/pictures/pic.bmp", "Viewer");
    }
};

DialogStep Press(int id)
{
    return {DialogStep::Press, id, "", 0};
}

DialogStep SetBits(const char* text)
{
    return {DialogStep::SetText, IDC_COLOUR_DEPTH_BITS, text, 0};
}

// A picture as the two-pass builders take it: rows packed blue, green, red, bottom first.
struct Packed {
    std::vector<std::uint8_t> Bytes;
    std::uint32_t Width = 0, Height = 0;
    PackedPicture View() const { return {Bytes.data(), Width, Height}; }
};

Packed PackColours(const std::vector<Rgb>& pixels)
{
    Packed packed{{}, static_cast<std::uint32_t>(pixels.size()), 1};
    for (const Rgb& colour : pixels) {
        packed.Bytes.push_back(colour.B);
        packed.Bytes.push_back(colour.G);
        packed.Bytes.push_back(colour.R);
    }
    return packed;
}

// A photo-like random picture: a smooth field plus noise, so that its occupied cells
// number in the hundreds or thousands.
Packed RandomPhoto(std::uint32_t width, std::uint32_t height, unsigned seed, int noise)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-noise, noise);
    Packed packed{{}, width, height};
    const double phase = seed * 0.7;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const double fx = x / double(width), fy = y / double(height);
            const double base[3] = {128 + 110 * std::sin(3 * fx + phase), 128 + 100 * std::cos(4 * fy - phase),
                                    128 + 90 * std::sin(5 * (fx + fy) + phase)};
            for (double value : base)
                packed.Bytes.push_back(static_cast<std::uint8_t>(std::clamp(int(value) + jitter(random), 0, 255)));
        }
    return packed;
}

// The packed rows (bottom first) as the fixture's top-first rows of colours.
Picture PhotoPicture(const Packed& photo)
{
    Picture picture;
    for (std::uint32_t y = 0; y < photo.Height; ++y) {
        std::vector<Rgb> row;
        const std::uint8_t* in = photo.Bytes.data() + std::size_t{photo.Height - 1 - y} * photo.Width * 3;
        for (std::uint32_t x = 0; x < photo.Width; ++x)
            row.push_back({in[3 * x + 2], in[3 * x + 1], in[3 * x]});
        picture.push_back(row);
    }
    return picture;
}

// ---------------------------------------------------------------------------------------
// The optimal mapper's merging as its steps read, with no shortcut: every search scans all
// clusters above, every cost is computed in full.
std::vector<ColourTriple> OptimalPaletteModel(const PackedPicture& picture, std::int64_t k)
{
    struct Cluster {
        std::uint64_t Sum[3] = {0, 0, 0};
        std::uint64_t Count = 0;
        std::uint32_t Cost = 0;
        std::int64_t Nearest = 0;
    };
    std::vector<Cluster> cells(65536);
    const std::uint8_t* pixel = picture.Pixels;
    for (std::uint64_t p = 0; p < std::uint64_t{picture.Width} * picture.Height; ++p, pixel += 3) {
        Cluster& cell = cells[(pixel[0] >> 2) << 10 | (pixel[1] >> 3) << 5 | (pixel[2] >> 3)];
        cell.Sum[0] += static_cast<std::uint64_t>(std::trunc(2.5 * pixel[0]));
        cell.Sum[1] += pixel[1];
        cell.Sum[2] += pixel[2];
        ++cell.Count;
    }
    std::vector<Cluster> c;
    for (const Cluster& cell : cells)
        if (cell.Count)
            c.push_back(cell);
    std::int64_t n = static_cast<std::int64_t>(c.size());

    auto centre = [](std::uint64_t sum, std::uint64_t count) {
        return static_cast<std::int64_t>((sum + count / 2) / count);
    };
    auto cost = [&](std::int64_t a, std::int64_t b) -> std::uint32_t {
        const std::uint64_t na = c[a].Count, nb = c[b].Count, m = na + nb;
        std::int64_t sa = 0, sb = 0;
        for (int q = 0; q < 3; ++q) {
            const std::int64_t merged = centre(c[a].Sum[q] + c[b].Sum[q], m);
            const std::int64_t ownA = centre(c[a].Sum[q], na), ownB = centre(c[b].Sum[q], nb);
            sa += (merged - ownA) * (merged - ownA);
            sb += (ownB - merged) * (ownB - merged);
        }
        const std::uint64_t total = static_cast<std::uint64_t>(std::sqrt(double(sa)) * double(na)) +
                                    static_cast<std::uint64_t>(std::sqrt(double(sb)) * double(nb));
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFE));
    };
    auto searchAbove = [&](std::int64_t j) {
        std::uint32_t best = 0xFFFFFFFF;
        std::int64_t nearest = n;
        for (std::int64_t q = j + 1; q < n; ++q) {
            const std::uint32_t value = cost(j, q);
            if (value < best) {
                best = value;
                nearest = q;
            }
        }
        c[j].Cost = best;
        c[j].Nearest = nearest;
    };
    for (std::int64_t j = 0; j + 1 < n; ++j)
        searchAbove(j);
    c[n - 1].Cost = 0xFFFFFFFF;
    c[n - 1].Nearest = n;

    while (n > k) {
        std::int64_t d = 0;
        for (std::int64_t q = 1; q < n; ++q)
            if (c[q].Cost < c[d].Cost)
                d = q;
        const std::int64_t f = c[d].Nearest;
        for (int q = 0; q < 3; ++q)
            c[f].Sum[q] += c[d].Sum[q];
        c[f].Count += c[d].Count;
        n -= 1;
        c[d] = c[n];
        c[n - 1].Cost = 0xFFFFFFFF;
        c[n - 1].Nearest = n;
        for (std::int64_t q = 0; q < d; ++q)
            if (c[q].Nearest == n)
                c[q].Nearest = d;
        for (std::int64_t q = d + 1; q < n; ++q)
            if (c[q].Nearest == n)
                searchAbove(q);
        searchAbove(d);
        for (std::int64_t q = 0; q < d; ++q)
            if (c[q].Nearest == d)
                searchAbove(q);
        for (std::int64_t q = 0; q < d; ++q) {
            const std::uint32_t value = cost(q, d);
            if (value < c[q].Cost) {
                c[q].Cost = value;
                c[q].Nearest = d;
            }
        }
        if (f != n) {
            searchAbove(f);
            for (std::int64_t q = 0; q < f; ++q)
                if (c[q].Nearest == f)
                    searchAbove(q);
            for (std::int64_t q = 0; q < f; ++q) {
                const std::uint32_t value = cost(q, f);
                if (value < c[q].Cost) {
                    c[q].Cost = value;
                    c[q].Nearest = f;
                }
            }
        }
    }
    std::vector<ColourTriple> palette;
    for (std::int64_t q = 0; q < n; ++q) {
        const std::uint64_t count = c[q].Count;
        palette.push_back({static_cast<std::uint8_t>((0.4 * double(c[q].Sum[0]) + double(count / 2)) / double(count)),
                           static_cast<std::uint8_t>(centre(c[q].Sum[1], count)),
                           static_cast<std::uint8_t>(centre(c[q].Sum[2], count))});
    }
    return palette;
}

// ---------------------------------------------------------------------------------------

TEST_F(ColourReductionTest, FixedTablesHoldTheirValues)
{
    // The ordered-dither matrix, row by row as published.
    const int bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
    };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(BayerMatrix8[r][c], bayer[r][c]) << r << ", " << c;

    // The 3-3-2 palette: each level the top of its bucket, no zero level.
    const auto& fixed = FixedPalette332();
    EXPECT_EQ(fixed[0], (std::array<std::uint8_t, 3>{32, 32, 64}));
    EXPECT_EQ(fixed[255], (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(fixed[3 * 32 + 5 * 4 + 2], (std::array<std::uint8_t, 3>{128, 192, 192}));
    EXPECT_EQ(fixed[7 * 32 + 0 * 4 + 1], (std::array<std::uint8_t, 3>{255, 32, 128}));
    EXPECT_EQ(fixed[1 * 32 + 6 * 4 + 3], (std::array<std::uint8_t, 3>{64, 224, 255}));

    // The eight colours in red, green, blue order, twice.
    const std::uint8_t eight[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                      {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (int k = 0; k < 16; ++k)
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(EightColourTable[k][channel], eight[k % 8][channel]) << k;
    EXPECT_EQ(BlackWhiteTable[0][0], 0);
    EXPECT_EQ(BlackWhiteTable[1][2], 255);
    EXPECT_EQ(SquaresTable()[0], 255u * 255);
    EXPECT_EQ(SquaresTable()[255 - 7], 49u);
}

TEST_F(ColourReductionTest, StretchTableComesFromRepeatedAddition)
{
    const auto& stretch = StretchTable();
    EXPECT_EQ(stretch[27], 31);
    EXPECT_EQ(stretch[54], 63);
    for (int i = 0; i < 256; ++i) {
        if (i == 27 || i == 54)
            continue;
        EXPECT_EQ(stretch[i], std::min(254, std::max(1, 32 * i / 27))) << i;
    }
}

TEST_F(ColourReductionTest, FloydDiffusesOntoTheFixedPalette)
{
    // Grey 75: index 2 << 5 | 2 << 2 | 1 = 73, colour (96, 96, 128); errors -2, -2, -4.
    const Rgb grey{75, 75, 75};
    struct Case {
        int Width, Height;
        std::vector<unsigned> Indices; // top-down, left to right
    };
    const Case cases[] = {
        // One row: only the 7 share, along the row.
        {3, 1, {73, 36, 72}},
        // One column: only the 5 share, to the next row in storage order (upwards).
        {1, 3, {73, 72, 73}},
        // 2 x 2: the 1, 3, 5 and 7 shares all meet in the last pixel.
        {2, 2, {36, 36, 73, 36}},
    };
    for (const Case& c : cases) {
        MakePicture(Flat(c.Width, c.Height, grey));
        const auto dib = Quantise('1', 8);
        ASSERT_TRUE(dib);
        std::vector<unsigned> indices;
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                indices.push_back(IndexAt(*dib, x, y));
        EXPECT_EQ(indices, c.Indices) << c.Width << "x" << c.Height;
        ASSERT_EQ(dib->ColourTable.size(), 256u);
        EXPECT_EQ(dib->ColourTable[73], (std::array<std::uint8_t, 4>{128, 96, 96, 0}));
    }
    // Black never goes below the darkest entry: every pixel is index 0, (32, 32, 64).
    MakePicture(Flat(5, 4, {0, 0, 0}));
    const auto dark = Quantise('1', 8);
    ASSERT_TRUE(dark);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 5; ++x)
            ASSERT_EQ(IndexAt(*dark, x, y), 0u);
    EXPECT_EQ(ColourAt(*dark, 0, 0), (Rgb{32, 32, 64}));
}

TEST_F(ColourReductionTest, BayerFourBitsUsesTheMatrixTransposed)
{
    // Grey 40 at column 2 of the bottom row: the transposed entry M[2][0] = 12 gives the
    // threshold 48, so the pixel is black; M[0][2] = 8 (threshold 32) would make it white.
    MakePicture(Flat(8, 8, {40, 40, 40}));
    const auto dib = Quantise('1', 4);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->BitsPerPixel, 4);
    ASSERT_EQ(dib->ColourTable.size(), 16u);
    EXPECT_EQ(dib->ColourTable[12], (std::array<std::uint8_t, 4>{255, 0, 0, 0})); // repeat of blue
    EXPECT_EQ(IndexAt(*dib, 2, 7), 0u);
    EXPECT_EQ(IndexAt(*dib, 0, 7), 7u); // threshold 0
    // A red gradient row by row: only index bit 0 (red) is ever set, when red > 4 x M.
    Picture gradient;
    for (int y = 0; y < 8; ++y) {
        std::vector<Rgb> row;
        for (int x = 0; x < 9; ++x)
            row.push_back({static_cast<std::uint8_t>(28 * x), 0, 0});
        gradient.push_back(row);
    }
    MakePicture(gradient);
    const auto red = Quantise('1', 4);
    ASSERT_TRUE(red);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 9; ++x) {
            const unsigned storageRow = 7 - y;
            const unsigned expected = 28 * x > 4u * BayerMatrix8[x % 8][storageRow] ? 1 : 0;
            EXPECT_EQ(IndexAt(*red, x, y), expected) << x << "," << y;
        }
}

TEST_F(ColourReductionTest, BayerOneBitDithersTheStretchedLuminance)
{
    // Grey 128: luminance 38 + 75 + 14 = 127, S[127] = 150, so a pixel is white where
    // M[row][column] < 37: 37 of the 64 positions.
    MakePicture(Flat(8, 8, {128, 128, 128}));
    const auto dib = Quantise('1', 1);
    ASSERT_TRUE(dib);
    ASSERT_EQ(dib->ColourTable.size(), 2u);
    EXPECT_EQ(dib->ColourTable[1], (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
    int white = 0;
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            const unsigned storageRow = 7 - y;
            EXPECT_EQ(IndexAt(*dib, x, y), BayerMatrix8[storageRow][x] < 37 ? 1u : 0u);
            white += static_cast<int>(IndexAt(*dib, x, y));
        }
    EXPECT_EQ(white, 37);
    // Bottom row, column 1: M[0][1] = 32 < 37 (white); column 0 of the next row up:
    // M[1][0] = 48 (black). The bits are packed from the top bit.
    EXPECT_EQ(IndexAt(*dib, 1, 7), 1u);
    EXPECT_EQ(IndexAt(*dib, 0, 6), 0u);
    EXPECT_EQ(dib->Bits[0] >> 7, 1); // bottom row, column 0: M[0][0] = 0
}

TEST_F(ColourReductionTest, OctreeMergesTheSmallestSubtreesFirst)
{
    // Leaves: A black x 10 and B (blue 8) x 1 share a parent; D (red 128) x 3 and
    // C white x 5 stand alone. To three colours: B merges into its parent, D climbs to the
    // root, then C's chain reaches the root, which is in the heap already.
    std::vector<Rgb> pixels;
    pixels.insert(pixels.end(), 10, Rgb{0, 0, 0});
    pixels.insert(pixels.end(), 1, Rgb{0, 0, 8});
    pixels.insert(pixels.end(), 5, Rgb{255, 255, 255});
    pixels.insert(pixels.end(), 3, Rgb{128, 0, 0});
    const Packed packed = PackColours(pixels);
    std::vector<ColourTriple> palette;
    std::vector<std::uint8_t> indices(pixels.size());
    ASSERT_EQ(OctreeQuantiser(nullptr, packed.View(), 3, palette, indices.data()), 0);
    // Post-order: A (its leaf), B's parent (holding B), the root (C and D).
    const std::vector<ColourTriple> expected = {{4, 4, 4}, {12, 4, 4}, {159, 159, 207}};
    EXPECT_EQ(palette, expected);
    EXPECT_EQ(indices[0], 0);
    // The titles of the run.
    const auto& titles = Desk().Titles;
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles.front(), "Quantisation Initialisation");
    EXPECT_EQ(titles[1], "Building Quantisation Table");
    EXPECT_EQ(titles.back(), "Quantising Image");
}

TEST_F(ColourReductionTest, OctreeRunsLeaveNothingToTheNextRun)
{
    // The node store is kept between runs. Each picture, quantised right after another
    // picture's run whose mapping pass failed (its tree built, never used), gives what it
    // gives on a fresh store. Sizes below and above one pixel per leaf, wide and narrow
    // colour spreads, palettes of 2 to 256 colours.
    struct Case {
        std::uint32_t Width, Height;
        unsigned Seed;
        int Noise;
        unsigned Colours;
    };
    const Case cases[] = {{7, 5, 1, 30, 256}, {32, 32, 2, 90, 16}, {200, 170, 3, 40, 256},
                          {1, 1, 4, 0, 2},    {31, 29, 5, 120, 256}, {64, 40, 6, 5, 8}};
    struct Result {
        std::vector<ColourTriple> Palette;
        std::vector<std::uint8_t> Indices;
        bool operator==(const Result&) const = default;
    };
    auto run = [](const Packed& packed, unsigned colours) {
        Result result;
        result.Indices.resize(std::size_t{packed.Width} * packed.Height);
        EXPECT_EQ(OctreeQuantiser(nullptr, packed.View(), colours, result.Palette, result.Indices.data()), 0);
        return result;
    };
    std::vector<Packed> photos;
    std::vector<Result> fresh;
    for (const Case& c : cases) {
        photos.push_back(RandomPhoto(c.Width, c.Height, c.Seed, c.Noise));
        ReleaseReductionStores();
        fresh.push_back(run(photos.back(), c.Colours));
    }
    for (std::size_t k = 0; k < photos.size(); ++k) {
        // The store's six levels and the heap, then the mapping pass's first request.
        const Packed& other = photos[(k + 2) % photos.size()];
        std::vector<ColourTriple> palette;
        std::vector<std::uint8_t> indices(std::size_t{other.Width} * other.Height);
        ColourReductionFailAllocation = 8;
        EXPECT_EQ(OctreeQuantiser(nullptr, other.View(), 4, palette, indices.data()), QuantiseMapFailed);
        ColourReductionFailAllocation = 0;
        EXPECT_TRUE(run(photos[k], cases[k].Colours) == fresh[k]) << "case " << k;
        EXPECT_TRUE(run(photos[k], cases[k].Colours) == fresh[k]) << "case " << k << " again";
    }
}

TEST_F(ColourReductionTest, OctreeCountsAlikeWithOneOrTwoThreads)
{
    // Large pictures are counted by two threads, each taking half the pixels. On small
    // pictures merged to few colours every pixel moves a mean: odd and even pixel counts
    // and halves of one pixel show any pixel counted twice or not at all.
    struct Case {
        std::uint32_t Width, Height;
        unsigned Seed;
        int Noise;
        unsigned Colours;
    };
    const Case cases[] = {{1, 1, 1, 20, 1}, {2, 1, 2, 90, 1}, {3, 1, 3, 90, 2}, {17, 13, 4, 60, 1},
                          {33, 31, 5, 40, 3}, {64, 50, 6, 120, 16}, {101, 7, 7, 80, 2}};
    for (const Case& c : cases) {
        const Packed photo = RandomPhoto(c.Width, c.Height, c.Seed, c.Noise);
        std::vector<ColourTriple> one, two;
        std::vector<std::uint8_t> oneIndices(std::size_t{c.Width} * c.Height), twoIndices(oneIndices.size());
        ASSERT_EQ(OctreeQuantiser(nullptr, photo.View(), c.Colours, one, oneIndices.data()), 0);
        OctreeTwoThreadPixels = 1;
        ASSERT_EQ(OctreeQuantiser(nullptr, photo.View(), c.Colours, two, twoIndices.data()), 0);
        OctreeTwoThreadPixels = DefaultOctreeTwoThreadPixels;
        EXPECT_EQ(one, two) << c.Width << " x " << c.Height;
        EXPECT_EQ(oneIndices, twoIndices) << c.Width << " x " << c.Height;
    }
}

TEST_F(ColourReductionTest, TwoPassPalettesOfBlackAndWhite)
{
    // The octree gives the centres of the cells; the optimal mapper keeps the averages.
    // White comes first in the octree's walk (child 7 before child 0).
    Picture picture = Flat(4, 2, {0, 0, 0});
    for (auto& pixel : picture[0])
        pixel = {255, 255, 255};
    MakePicture(picture);
    const auto octree = Quantise('2', 8);
    ASSERT_TRUE(octree);
    EXPECT_EQ(ColourAt(*octree, 0, 0), (Rgb{252, 252, 252}));
    EXPECT_EQ(ColourAt(*octree, 0, 1), (Rgb{4, 4, 4}));
    EXPECT_EQ(octree->ColourTable[2], (std::array<std::uint8_t, 4>{0, 0, 0, 0})); // unused entries
    const auto optimal = Quantise('3', 8);
    ASSERT_TRUE(optimal);
    EXPECT_EQ(ColourAt(*optimal, 3, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(ColourAt(*optimal, 3, 1), (Rgb{0, 0, 0}));
    // A colour of a single pixel comes out one step lower in blue: 0.4 x 637 = 254.8.
    MakePicture({{{255, 255, 255}, {0, 0, 0}}});
    const auto single = Quantise('3', 8);
    ASSERT_TRUE(single);
    EXPECT_EQ(ColourAt(*single, 0, 0), (Rgb{255, 255, 254}));
}

TEST_F(ColourReductionTest, OptimalMapperSumsDoNotOverflowOnLargePictures)
{
    // 2600 x 2600 white pixels but one: the weighted blue sum of the white cell is
    // 637 x 6759999, beyond 32 bits; the white stays white.
    CurrentImage.Width = 2600;
    CurrentImage.Height = 2600;
    CurrentImage.BitsPerPixel = 24;
    ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
    for (std::uint32_t row = 0; row < 2600; ++row)
        std::memset(DibRow(row), 255, 2600 * 3);
    std::memset(DibRow(0), 0, 3);
    const auto dib = Quantise('3', 8);
    ASSERT_TRUE(dib);
    EXPECT_EQ(ColourAt(*dib, 1300, 1300), (Rgb{255, 255, 255}));
    EXPECT_EQ(ColourAt(*dib, 0, 2599), (Rgb{0, 0, 0}));
}

TEST_F(ColourReductionTest, OptimalMapperKeepsAFewColoursExactly)
{
    const std::vector<Rgb> colours = {{200, 30, 40}, {10, 220, 90}, {90, 90, 250}, {250, 250, 0}, {128, 64, 32}};
    Picture picture;
    for (int y = 0; y < 4; ++y) {
        std::vector<Rgb> row;
        for (int x = 0; x < 10; ++x)
            row.push_back(colours[(x + y) % colours.size()]);
        picture.push_back(row);
    }
    MakePicture(picture);
    const auto dib = Quantise('3', 8);
    ASSERT_TRUE(dib);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 10; ++x)
            EXPECT_EQ(ColourAt(*dib, x, y), colours[(x + y) % colours.size()]) << x << "," << y;
    // No merging: five entries used, in cell order (blue first), the rest black.
    std::set<unsigned> used;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 10; ++x)
            used.insert(IndexAt(*dib, x, y));
    EXPECT_EQ(used, (std::set<unsigned>{0, 1, 2, 3, 4}));
    EXPECT_EQ(dib->ColourTable[5], (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(ColourReductionTest, OptimalMapperMergesExactlyAsItsStepsSay)
{
    // Pictures with hundreds to thousands of occupied cells, reduced to 256, 16 and 2
    // colours, against the step-by-step model.
    struct Case {
        std::uint32_t Width, Height;
        unsigned Seed;
        int Noise;
        unsigned Colours;
    };
    const Case cases[] = {
        {60, 40, 1, 12, 256}, {90, 70, 2, 20, 256}, {70, 50, 3, 6, 16}, {40, 40, 4, 30, 2}, {80, 60, 5, 25, 256},
        {56, 44, 6, 60, 256}, // over 2300 cells: the first searches are shared by two threads
    };
    RouteMessagesToLog("in.bmp"); // no question before many cells
    for (const Case& c : cases) {
        const Packed packed = RandomPhoto(c.Width, c.Height, c.Seed, c.Noise);
        std::vector<ColourTriple> palette;
        std::vector<std::uint8_t> indices(std::size_t{c.Width} * c.Height);
        ASSERT_EQ(OptimalColourMapper(nullptr, packed.View(), c.Colours, palette, indices.data()), 0);
        EXPECT_EQ(palette, OptimalPaletteModel(packed.View(), c.Colours)) << "seed " << c.Seed;
    }
}

// Colours on a lattice, one to each cell, mostly with equal counts: many pairs of
// clusters cost exactly the same to merge, so the steps' rule for ties decides the palette.
Packed LatticePhoto(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> skip(0, 9), times(1, 3);
    std::vector<Rgb> pixels;
    const int side = 5 + static_cast<int>(seed % 6);
    for (int blue = 0; blue < side; ++blue)
        for (int green = 0; green < side; ++green)
            for (int red = 0; red < side; ++red) {
                if (skip(random) < 3)
                    continue;
                const int count = seed % 3 == 0 ? times(random) : 2;
                for (int t = 0; t < count; ++t)
                    pixels.push_back({static_cast<std::uint8_t>(8 * red + 4), static_cast<std::uint8_t>(8 * green + 4),
                                      static_cast<std::uint8_t>(4 * blue + 2)});
            }
    return PackColours(pixels);
}

TEST_F(ColourReductionTest, OptimalMapperBreaksTiesAsItsStepsSay)
{
    // A cluster whose search waited and then found several equally cheap neighbours
    // merges into the one it would have chosen had it searched at once: these pictures
    // fail if that choice is taken from the late search, if a neighbour's move or its
    // earlier number is left out of the replay, or if the replay starts from the wrong
    // merge or skips the records of the first merge after it.
    RouteMessagesToLog("in.bmp");
    for (unsigned seed : {20u, 59u, 89u, 33u, 131u}) {
        const Packed packed = LatticePhoto(seed);
        for (unsigned colours : {16u, 256u}) {
            std::vector<ColourTriple> palette;
            std::vector<std::uint8_t> indices(packed.Width);
            ASSERT_EQ(OptimalColourMapper(nullptr, packed.View(), colours, palette, indices.data()), 0);
            EXPECT_EQ(palette, OptimalPaletteModel(packed.View(), colours)) << "seed " << seed << ", " << colours;
        }
    }
}

TEST_F(ColourReductionTest, OptimalMapperGivesTheSameResultOnOneThreadAsOnTwoAndInEveryVectorForm)
{
    // Over 13,000 occupied cells: the first searches are shared with a helper thread.
    // Alone, the calling thread makes them all, with the same palette and pixels; so do
    // the lane tests in 128-bit vectors where the processor has 512-bit ones.
    RouteMessagesToLog("in.bmp"); // no question before many cells
    const Packed packed = RandomPhoto(160, 120, 7, 90);
    std::vector<ColourTriple> shared;
    std::vector<std::uint8_t> sharedIndices(160 * 120);
    ASSERT_EQ(OptimalColourMapper(nullptr, packed.View(), 256, shared, sharedIndices.data()), 0);
    for (bool narrow : {false, true}) {
        OptimalMapperOneThread = true;
        OptimalMapperNarrowLanes = narrow;
        std::vector<ColourTriple> alone;
        std::vector<std::uint8_t> aloneIndices(160 * 120);
        ASSERT_EQ(OptimalColourMapper(nullptr, packed.View(), 256, alone, aloneIndices.data()), 0);
        OptimalMapperOneThread = OptimalMapperNarrowLanes = false;
        EXPECT_EQ(shared, alone) << narrow;
        EXPECT_EQ(sharedIndices, aloneIndices) << narrow;
    }
}

// The mapping pass as its rule reads: serpentine rows, each pixel's value plus its
// gathered error in sixteenths (rounded, clamped to 0..255) looked up by its 5-5-5 cell,
// the error (clamped to -20..20) shared 7 ahead in the row and 3, 5, 1 to the row below
// (behind, under, ahead in the row's travel); whatever falls past an edge is lost.
std::vector<std::uint8_t> DiffusionModel(const PackedPicture& picture, const std::vector<ColourTriple>& palette)
{
    const std::int64_t width = picture.Width, height = picture.Height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height));
    std::vector<int> cache(32768, -1);
    std::vector<std::array<int, 3>> below(static_cast<std::size_t>(width)), here(static_cast<std::size_t>(width));
    for (std::int64_t y = 0; y < height; ++y) {
        here.swap(below);
        std::fill(below.begin(), below.end(), std::array<int, 3>{});
        const bool forward = y % 2 == 0;
        const std::int64_t step = forward ? 1 : -1;
        for (std::int64_t n = 0, x = forward ? 0 : width - 1; n < width; ++n, x += step) {
            const std::uint8_t* pixel = picture.Pixels + (y * width + x) * 3;
            int value[3];
            for (int k = 0; k < 3; ++k)
                value[k] = std::clamp(pixel[k] + static_cast<int>(std::floor((here[x][k] + 8) / 16.0)), 0, 255);
            const int key = (value[0] >> 3) << 10 | (value[1] >> 3) << 5 | (value[2] >> 3);
            if (cache[key] < 0) {
                int best = 0;
                long bestDistance = -1;
                for (std::size_t e = 0; e < palette.size(); ++e) {
                    long distance = 0;
                    for (int k = 0; k < 3; ++k) {
                        const long d = ((value[k] >> 3) * 8 + 4) - palette[e][k];
                        distance += d * d;
                    }
                    if (bestDistance < 0 || distance < bestDistance) {
                        bestDistance = distance;
                        best = static_cast<int>(e);
                    }
                }
                cache[key] = best;
            }
            out[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(cache[key]);
            for (int k = 0; k < 3; ++k) {
                const int error = std::clamp(value[k] - palette[static_cast<std::size_t>(cache[key])][k], -20, 20);
                const std::int64_t ahead = x + step, behind = x - step;
                if (ahead >= 0 && ahead < width) {
                    here[ahead][k] += 7 * error;
                    below[ahead][k] += error;
                }
                if (behind >= 0 && behind < width)
                    below[behind][k] += 3 * error;
                below[x][k] += 5 * error;
            }
        }
    }
    return out;
}

TEST_F(ColourReductionTest, NearestCellSearchAgreesWithTheRuleOnEveryCell)
{
    // Every cell against palettes of 1 to 256 entries, sizes on both sides of a multiple
    // of eight, and palettes of repeated entries and of entries at equal distances, where
    // the lowest index must win.
    std::mt19937 random(77);
    std::uniform_int_distribution<int> component(0, 255);
    std::vector<std::vector<ColourTriple>> palettes;
    for (const std::size_t size : {1, 7, 8, 9, 37, 255, 256}) {
        std::vector<ColourTriple> palette(size);
        for (ColourTriple& entry : palette)
            for (std::uint8_t& value : entry)
                value = static_cast<std::uint8_t>(component(random));
        palettes.push_back(palette);
    }
    std::vector<ColourTriple> repeated;
    for (int k = 0; k < 40; ++k)
        repeated.push_back({static_cast<std::uint8_t>(k % 5 * 60), 128, static_cast<std::uint8_t>(k % 3 * 120)});
    palettes.push_back(repeated);
    // Cell centres end in 4: entries 8 below and above a centre are equally far from it.
    std::vector<ColourTriple> ties;
    for (int k = 0; k < 33; ++k) {
        const auto level = static_cast<std::uint8_t>(k * 8 % 256);
        ties.push_back({level, static_cast<std::uint8_t>(255 - level), level});
    }
    palettes.push_back(ties);
    for (const auto& palette : palettes) {
        const NearestCellSearch search(palette);
        for (unsigned cell = 0; cell < 32768; ++cell) {
            const unsigned c0 = cell >> 10, c1 = cell >> 5 & 31, c2 = cell & 31;
            ASSERT_EQ(search.Nearest(c0, c1, c2), NearestToCell(palette, c0, c1, c2))
                << palette.size() << " entries, cell " << cell;
        }
    }
}

TEST_F(ColourReductionTest, DiffusionMatchesItsRuleOnEveryWidth)
{
    // Narrow and odd widths test the row ends; random palettes of 1 to 256 entries.
    struct Case {
        std::uint32_t Width, Height;
        unsigned Seed;
        std::size_t Colours;
    };
    const Case cases[] = {{1, 9, 11, 4}, {2, 7, 12, 1}, {3, 5, 13, 16}, {17, 13, 14, 256}, {64, 33, 15, 37}};
    for (const Case& c : cases) {
        const Packed packed = RandomPhoto(c.Width, c.Height, c.Seed, 40);
        std::mt19937 random(c.Seed);
        std::uniform_int_distribution<int> component(0, 255);
        std::vector<ColourTriple> palette(c.Colours);
        for (ColourTriple& entry : palette)
            for (std::uint8_t& value : entry)
                value = static_cast<std::uint8_t>(component(random));
        std::vector<std::uint8_t> indices(std::size_t{c.Width} * c.Height);
        ASSERT_EQ(DitherMapToPalette(packed.View(), palette, indices.data()), 0);
        EXPECT_EQ(indices, DiffusionModel(packed.View(), palette)) << c.Width << " x " << c.Height;
    }
}

TEST_F(ColourReductionTest, OneBitTwoPassPalettesAreBlackAndWhite)
{
    // Red and green have equal component sums: entry 0 (red, the lower cell) turns white.
    MakePicture({{{255, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 255, 0}}});
    for (char method : {'2', '3'}) {
        const auto dib = Quantise(method, 1);
        ASSERT_TRUE(dib) << method;
        EXPECT_EQ(dib->ColourTable[0], (std::array<std::uint8_t, 4>{255, 255, 255, 0})) << method;
        EXPECT_EQ(dib->ColourTable[1], (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << method;
    }
    const auto optimal = Quantise('3', 1);
    EXPECT_EQ(ColourAt(*optimal, 0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(ColourAt(*optimal, 3, 0), (Rgb{0, 0, 0}));
    // The darker colour becomes black whichever entry it has.
    MakePicture({{{20, 30, 200}, {20, 30, 200}, {240, 230, 100}, {240, 230, 100}}});
    for (char method : {'2', '3'}) {
        const auto dib = Quantise(method, 1);
        ASSERT_TRUE(dib) << method;
        EXPECT_EQ(ColourAt(*dib, 0, 0), (Rgb{0, 0, 0})) << method;
        EXPECT_EQ(ColourAt(*dib, 2, 0), (Rgb{255, 255, 255})) << method;
    }
    // A picture of one colour: dark gives black, light gives white.
    for (char method : {'2', '3'}) {
        MakePicture(Flat(3, 2, {30, 20, 10}));
        EXPECT_EQ(ColourAt(*Quantise(method, 1), 1, 1), (Rgb{0, 0, 0})) << method;
        MakePicture(Flat(3, 2, {230, 220, 210}));
        EXPECT_EQ(ColourAt(*Quantise(method, 1), 1, 1), (Rgb{255, 255, 255})) << method;
    }
}

TEST_F(ColourReductionTest, EveryMethodRepeatsItselfAndLeavesThePictureAlone)
{
    const Picture picture = PhotoPicture(RandomPhoto(97, 61, 9, 15));
    MakePicture(picture);
    const std::vector<std::uint8_t> before = CurrentImageRgb();
    RouteMessagesToLog("in.bmp");
    for (char method : {'1', '2', '3'})
        for (int depth : {1, 4, 8}) {
            const auto first = Quantise(method, depth);
            const auto second = Quantise(method, depth);
            ASSERT_TRUE(first && second) << method << depth;
            EXPECT_EQ(first->Bits, second->Bits) << method << depth;
            EXPECT_EQ(first->ColourTable, second->ColourTable) << method << depth;
            EXPECT_EQ(first->ColourTable.size(), 1u << depth);
            EXPECT_EQ(first->Bits.size(), first->Stride() * 61);
        }
    EXPECT_EQ(CurrentImageRgb(), before);
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(ColourReductionTest, SuccessSetsTheTitle)
{
    MakePicture(Flat(5, 3, {10, 20, 30}));
    ASSERT_TRUE(Quantise('2', 8));
    EXPECT_EQ(CurrentImage.Title, "Viewer (pic.bmp 5x3x8)");
    EXPECT_EQ(Desk().Title, "Viewer (pic.bmp 5x3x8)");
}

TEST_F(ColourReductionTest, FailuresShowTheirMessageAndPutTheTitleBack)
{
    MakePicture(Flat(5, 3, {10, 20, 30}));
    struct Case {
        char Method;
        int Depth;
        int FailingRequest; // 0: none
        const char* Text;
    };
    // Storage requests in order: the copy, the result's rows, its colour table, the
    // index buffer; then the octree's six levels and its heap, or the optimal mapper's
    // cells; then the mapping pass.
    const Case cases[] = {
        {'x', 8, 0, "Illegal Dithering Requested"},
        {'1', 2, 0, "Illegal Quantisation bits per pixel <2>"},
        {'3', 16, 0, "Illegal Quantisation bits per pixel <16>"},
        {'2', 8, 1, "Cannot Create DIB for Quantisation"},
        {'2', 8, 2, "Cannot Create DIB for Quantisation"},
        {'1', 4, 4, "Insufficient Memory for Quantisation"},
        {'2', 8, 5, "Error Starting DCQ"},
        {'2', 8, 11, "Error Building Quantisation Table"},
        {'2', 8, 12, "Error Quantising Image"},
        {'3', 8, 5, "Error Initialising Quantisation Table"},
    };
    for (const Case& c : cases) {
        Desk().Messages.clear();
        Desk().Title.clear();
        ColourReductionFailAllocation = c.FailingRequest;
        EXPECT_FALSE(Quantise(c.Method, c.Depth)) << c.Text;
        ColourReductionFailAllocation = 0;
        ASSERT_EQ(Desk().Messages.size(), 1u) << c.Text;
        EXPECT_EQ(Desk().Messages[0].Text, c.Text);
        EXPECT_EQ(Desk().Messages[0].Caption, "Quantisation");
        EXPECT_EQ(Desk().Messages[0].Style, static_cast<unsigned>(MB_ICONWARNING));
        EXPECT_EQ(Desk().Title, "QOB (pic.bmp)") << c.Text;
    }
    // During a batch run the message is a log line.
    RouteMessagesToLog("in.bmp");
    BatchOptions.InputFile = "in.bmp";
    Desk().Messages.clear();
    EXPECT_FALSE(Quantise('9', 8));
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(Desk().StandardOutput, "in.bmp: Illegal Dithering Requested\n");
}

TEST_F(ColourReductionTest, ManyCellsAskBeforeTheSlowMethod)
{
    // 601 occupied cells: red steps of 8 over 31 values times green steps over 20 rows,
    // minus 19 cells, gives cells numbered 0..600 exactly.
    auto cells = [](int count) {
        std::vector<Rgb> pixels;
        for (int k = 0; k < count; ++k)
            pixels.push_back({static_cast<std::uint8_t>((k % 32) * 8), static_cast<std::uint8_t>((k / 32) * 8), 0});
        return Picture{pixels};
    };
    MakePicture(cells(601));
    Desk().BoxAnswers.push_back(IDNO);
    EXPECT_FALSE(Quantise('3', 8));
    ASSERT_EQ(Desk().Messages.size(), 2u);
    EXPECT_EQ(Desk().Messages[0].Text,
              "WARNING!\nThere are 600 colours in this file!\nThis will take a lot of time\nDo you wish to continue?");
    EXPECT_EQ(Desk().Messages[0].Caption, "Quantisation");
    EXPECT_EQ(Desk().Messages[0].Style, static_cast<unsigned>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    EXPECT_EQ(Desk().Messages[1].Text, "User Abort");
    // Yes goes on.
    Desk().Messages.clear();
    Desk().BoxAnswers.push_back(IDYES);
    EXPECT_TRUE(Quantise('3', 8));
    EXPECT_EQ(Desk().Messages.size(), 1u);
    // 600 cells do not ask, and a batch run never asks.
    Desk().Messages.clear();
    MakePicture(cells(600));
    EXPECT_TRUE(Quantise('3', 8));
    MakePicture(cells(601));
    RouteMessagesToLog("in.bmp");
    EXPECT_TRUE(Quantise('3', 8));
    EXPECT_TRUE(Desk().Messages.empty());
    // The stage titles.
    const auto& titles = Desk().Titles;
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Entering Quantisation Stage 1"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Quantisation Stage 1: 50%"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Stage 2: Reducing Colours 601 Down to 256"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Stage 2: Reducing Colours 257 Down to 256"), titles.end());
}

TEST_F(ColourReductionTest, OptimalMapperShowsEveryPercentOfStageOneInOrderOnManyCells)
{
    // 3000 occupied cells: the first searches are shared by two threads, and the
    // progress still comes once for every percent, in order.
    std::vector<Rgb> pixels;
    for (int k = 0; k < 3000; ++k)
        pixels.push_back({static_cast<std::uint8_t>((k / 2048) * 8), static_cast<std::uint8_t>(((k / 64) % 32) * 8),
                          static_cast<std::uint8_t>((k % 64) * 4)});
    MakePicture(Picture{pixels});
    RouteMessagesToLog("in.bmp");
    ASSERT_TRUE(Quantise('3', 8));
    std::vector<std::string> progress, expected;
    for (const std::string& title : Desk().Titles)
        if (title.rfind("Quantisation Stage 1:", 0) == 0)
            progress.push_back(title);
    for (int percent = 1; percent <= 99; ++percent)
        expected.push_back("Quantisation Stage 1: " + std::to_string(percent) + "%");
    EXPECT_EQ(progress, expected);
}

TEST_F(ColourReductionTest, ReduceColourDepthKeepsTwentyFourBitsWithTheReducedColours)
{
    const Picture picture = PhotoPicture(RandomPhoto(40, 30, 3, 20));
    RouteMessagesToLog("in.bmp"); // no question before many cells (no message is expected)
    for (char method : {'1', '2', '3'})
        for (int depth : {1, 4, 8}) {
            MakePicture(picture);
            const auto reduced = Quantise(method, depth);
            ASSERT_TRUE(reduced);
            MakePicture(picture);
            Desk().Invalidations = 0;
            ASSERT_EQ(ReduceColourDepth(nullptr, depth, "/pictures/pic.bmp", "Viewer"), 0);
            EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
            // Every pixel is the reduced copy's colour; the palette is the copy's table.
            const std::vector<std::uint8_t> rgb = CurrentImageRgb();
            for (unsigned y = 0; y < 30; ++y)
                for (unsigned x = 0; x < 40; ++x) {
                    const Rgb expected = ColourAt(*reduced, x, y);
                    const std::uint8_t* got = rgb.data() + (y * 40 + x) * 3;
                    ASSERT_EQ((Rgb{got[0], got[1], got[2]}), expected) << method << depth << " " << x << "," << y;
                }
            for (unsigned k = 0; k < (1u << depth); ++k) {
                const auto& entry = reduced->ColourTable[k];
                EXPECT_EQ(CurrentImage.Palette[k], (std::array<std::uint8_t, 3>{entry[2], entry[1], entry[0]}));
            }
            ASSERT_TRUE(CurrentImage.DisplayPalette);
            EXPECT_EQ(CurrentImage.DisplayPalette->Entries.size(), 1u << depth);
            EXPECT_EQ(Desk().Title, "Viewer (pic.bmp 40x30x" + std::to_string(depth) + ")");
            EXPECT_EQ(Desk().Invalidations, 1);
            EXPECT_EQ(Desk().Cursor, CursorShape::Arrow);
        }
    EXPECT_EQ(OutputDepth, 24); // the writers' depth is the caller's to set
    // Depth 24 does nothing.
    MakePicture(picture);
    const std::vector<std::uint8_t> before = CurrentImageRgb();
    EXPECT_EQ(ReduceColourDepth(nullptr, 24, "pic.bmp", "Viewer"), 0);
    EXPECT_EQ(CurrentImageRgb(), before);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_TRUE(Desk().StandardOutput.empty());
}

TEST_F(ColourReductionTest, AReducedPictureIsCopiedWithItsOwnColours)
{
    // A batch run reduces the picture, then the writer asks for a reduced copy of it: the
    // copy must hold the picture's colours, not a second reduction of them.
    const Picture picture = PhotoPicture(RandomPhoto(40, 30, 5, 20));
    RouteMessagesToLog("in.bmp");
    for (char method : {'1', '2', '3'})
        for (int depth : {1, 4, 8}) {
            MakePicture(picture);
            DitherMethod = method;
            ASSERT_EQ(ReduceColourDepth(nullptr, depth, "/pictures/pic.bmp", "Viewer"), 0);
            const std::vector<std::uint8_t> reduced = CurrentImageRgb();
            const auto copy = Quantise(method, depth);
            ASSERT_TRUE(copy);
            for (unsigned y = 0; y < 30; ++y)
                for (unsigned x = 0; x < 40; ++x) {
                    const std::uint8_t* want = reduced.data() + (y * 40 + x) * 3;
                    ASSERT_EQ(ColourAt(*copy, x, y), (Rgb{want[0], want[1], want[2]}))
                        << method << depth << " " << x << "," << y;
                }
        }
    // A picture with any other colour is reduced by its method as usual.
    MakePicture(picture);
    DitherMethod = '1';
    ASSERT_EQ(ReduceColourDepth(nullptr, 8, "/pictures/pic.bmp", "Viewer"), 0);
    std::uint8_t* first = DibRow(0);
    first[0] = 1; first[1] = 2; first[2] = 3; // not a colour of the fixed palette
    const auto copy = Quantise('1', 8);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ColourTable[0], (std::array<std::uint8_t, 4>{64, 32, 32, 0}));
}

TEST_F(ColourReductionTest, ReduceColourDepthPromotesALoadFormFirst)
{
    // A 4-bit picture in the one-byte-per-pixel form of a true-colour display.
    CurrentImage.Width = 3;
    CurrentImage.Height = 2;
    CurrentImage.BitsPerPixel = 4;
    CurrentImage.DisplayColours = 0;
    ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
    CurrentImage.OneBytePerPixel = true;
    CurrentImage.Palette[0] = {0, 0, 0};
    CurrentImage.Palette[1] = {255, 255, 255};
    const std::uint8_t rows[2][3] = {{0, 1, 0}, {1, 1, 0}};
    for (int row = 0; row < 2; ++row)
        std::memcpy(DibRow(static_cast<std::uint32_t>(row)), rows[row], 3);
    DitherMethod = '3';
    ASSERT_EQ(ReduceColourDepth(nullptr, 8, "pic.bmp", "QOB"), 0);
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    EXPECT_FALSE(CurrentImage.OneBytePerPixel);
    const std::vector<std::uint8_t> rgb = CurrentImageRgb();
    // Top row is storage row 1: white, white, black.
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[6], 0);
    EXPECT_EQ(rgb[9], 0); // bottom row, column 0: black

    // 16-bit (5-6-5) and 32-bit pictures are brought to 24 bits before the reduction reads
    // three bytes a pixel.
    for (std::uint16_t depth : {16, 32}) {
        CurrentImage.Width = 2;
        CurrentImage.Height = 1;
        CurrentImage.BitsPerPixel = depth;
        ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
        std::uint8_t* row = DibRow(0);
        if (depth == 16) {
            row[0] = 0x00, row[1] = 0xF8; // red
            row[2] = 0x1F, row[3] = 0x00; // blue
        } else {
            const std::uint8_t pixels[8] = {0, 0, 255, 0, 255, 0, 0, 0}; // red, blue
            std::memcpy(row, pixels, 8);
        }
        DitherMethod = '3';
        ASSERT_EQ(ReduceColourDepth(nullptr, 8, "pic.bmp", "QOB"), 0) << depth;
        EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
        const std::vector<std::uint8_t> both = CurrentImageRgb();
        EXPECT_EQ(both[0], 248 + (depth == 32 ? 7 : 0)) << depth; // red
        EXPECT_EQ(both[5], (depth == 32 ? 254 : 248)) << depth;  // blue, a single pixel
    }
}

TEST_F(ColourReductionTest, PaletteDisplaysGetEveryLoadedPictureReduced)
{
    // A 24-bit BMP: gradients in blue and green, red in two halves.
    const std::uint32_t width = 29, height = 17, stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> file(54 + std::size_t{stride} * height);
    const std::uint32_t header[] = {static_cast<std::uint32_t>(file.size()), 0, 54, 40, width, height};
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(file.data() + 2, header, sizeof header); // bfSize .. biHeight
    file[26] = 1;                                        // biPlanes
    file[28] = 24;                                       // biBitCount
    for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = file.data() + 54 + row * stride + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
            pixel[1] = static_cast<std::uint8_t>(row * 255 / height);
            pixel[2] = x > width / 2 ? 220 : static_cast<std::uint8_t>(40 + x);
        }
    const std::string path = WriteTempFile("in.bmp", file);
    struct Case {
        std::uint16_t Colours;
        char Method;
        unsigned Depth;
    };
    for (const Case& c : {Case{256, '2', 8}, Case{16, '1', 4}, Case{2, '1', 1}}) {
        Desk().Colours = c.Colours;
        DitherMethod = '3';
        OutputDepth = 8;
        ASSERT_GE(LoadPicture(path), 0) << c.Colours;
        EXPECT_EQ(DitherMethod, c.Method);
        EXPECT_EQ(OutputDepth, 24);
        EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
        ASSERT_TRUE(CurrentImage.DisplayPalette);
        EXPECT_EQ(CurrentImage.DisplayPalette->Entries.size(), 1u << c.Depth);
        // Every pixel is an entry of the reduced palette.
        std::set<std::array<std::uint8_t, 3>> palette;
        for (unsigned k = 0; k < (1u << c.Depth); ++k)
            palette.insert(CurrentImage.Palette[k]);
        const std::vector<std::uint8_t> rgb = CurrentImageRgb();
        for (std::size_t k = 0; k < rgb.size(); k += 3)
            ASSERT_TRUE(palette.count({rgb[k], rgb[k + 1], rgb[k + 2]})) << c.Colours << " pixel " << k / 3;
        EXPECT_EQ(Desk().Title, "QOB (in.bmp 29x17x" + std::to_string(c.Depth) + ")");
    }
}

TEST_F(ColourReductionTest, AFailedReductionKeepsThePicture)
{
    MakePicture(Flat(6, 4, {90, 140, 200}));
    const std::vector<std::uint8_t> before = CurrentImageRgb();
    const auto palette = CurrentImage.Palette;
    struct Case {
        int FailingRequest;
        const char* Text;
    };
    // The row buffer comes first; then QuantiseImage's requests (copy, rows, table,
    // indices, six octree levels, heap, mapping).
    const Case cases[] = {
        {1, "Not enough memory: 1030 bytes to Reduce Depth in file: /pictures/pic.bmp"},
        {2, "Cannot Create DIB for Quantisation"},
        {13, "Error Quantising Image"},
    };
    for (const Case& c : cases) {
        Desk().Messages.clear();
        ColourReductionFailAllocation = c.FailingRequest;
        EXPECT_EQ(ReduceColourDepth(nullptr, 8, "/pictures/pic.bmp", "Viewer"), -1);
        ColourReductionFailAllocation = 0;
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, c.Text);
        EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
        EXPECT_EQ(CurrentImageRgb(), before);
        EXPECT_EQ(CurrentImage.Palette, palette);
        EXPECT_EQ(Desk().Cursor, CursorShape::Arrow);
    }
    EXPECT_EQ(Desk().Messages[0].Caption, "Quantisation");
}

TEST_F(ColourReductionTest, DibPaletteToTriplesGivesRedGreenBlue)
{
    MakePicture(Flat(2, 2, {255, 0, 0}));
    const auto dib = Quantise('1', 4);
    ASSERT_TRUE(dib);
    std::uint8_t triples[768] = {};
    EXPECT_EQ(DibPaletteToTriples(*dib, triples), 16);
    EXPECT_EQ(triples[3], 255); // entry 1 red
    EXPECT_EQ(triples[4], 0);
    EXPECT_EQ(triples[3 * 4 + 2], 255); // entry 4 blue
    const auto bytes = Quantise('1', 8);
    EXPECT_EQ(DibPaletteToTriples(*bytes, triples), 256);
    EXPECT_EQ(triples[0], 32);
    EXPECT_EQ(triples[2], 64);
}

TEST_F(ColourReductionTest, DialogSetsTheDepthAndTheMethod)
{
    struct Case {
        const char* Text;
        int Radio; // 0: none pressed
        std::uint16_t Depth;
        char Method;
    };
    const Case cases[] = {
        {"2", 0, 1, '2'},    {"3", 600, 1, '1'},  {"5", 602, 4, '3'},  {"7", 0, 4, '2'},   {"9", 0, 8, '2'},
        {"23", 601, 8, '2'}, {"24", 0, 24, '2'},  {"1000", 0, 24, '2'}, {"", 0, 1, '2'},    {"abc", 0, 1, '2'},
        {" 8", 0, 8, '2'},   {"65560", 0, 24, '2'}, {"65536", 0, 1, '2'}, {"4x", 0, 4, '2'},
    };
    for (const Case& c : cases) {
        DitherMethod = '2';
        OutputDepth = 24;
        std::vector<DialogStep> script = {SetBits(c.Text)};
        if (c.Radio)
            script.push_back(Press(c.Radio));
        script.push_back(Press(IDOK));
        Desk().DialogScripts.push_back(script);
        EXPECT_EQ(ColourDepthDialog(nullptr), 1) << c.Text;
        EXPECT_EQ(OutputDepth, c.Depth) << c.Text;
        EXPECT_EQ(DitherMethod, c.Method) << c.Text;
    }
    // Opening: the depth in box 130 and the current method's radio button.
    const char methods[] = {'1', '2', '3', 'x'};
    const int radios[] = {600, 601, 602, 601};
    for (int k = 0; k < 4; ++k) {
        DitherMethod = methods[k];
        OutputDepth = 8;
        EXPECT_EQ(ColourDepthDialog(nullptr), 0); // no script: cancelled
        const RecordedDialog& shown = Desk().DialogsShown.back();
        EXPECT_EQ(shown.ResourceName, "ColourDepthDlg");
        EXPECT_EQ(shown.Texts.at(IDC_COLOUR_DEPTH_BITS), "8");
        for (int radio = 600; radio <= 602; ++radio)
            EXPECT_EQ(shown.Checks.at(radio), radio == radios[k]) << methods[k] << radio;
    }
    // A radio button only marks the choice; Cancel changes nothing.
    DitherMethod = '2';
    Desk().DialogScripts.push_back({SetBits("4"),
                                    Press(IDC_COLOUR_DEPTH_OPTIMAL),
                                    Press(IDCANCEL)});
    EXPECT_EQ(ColourDepthDialog(nullptr), 0);
    EXPECT_TRUE(Desk().DialogsShown.back().Checks.at(602));
    EXPECT_EQ(DitherMethod, '2');
    EXPECT_EQ(OutputDepth, 8);
}

TEST_F(ColourReductionTest, TheCommandReducesThePictureAfterTheDialog)
{
    MakePicture(Flat(4, 4, {100, 150, 200}));
    OutputDepth = 8;
    // Cancel: nothing changes, but the depth was set to 24 before the dialog.
    EXPECT_EQ(ReduceColourDepthCommand(nullptr, "/pictures/pic.bmp"), 1);
    EXPECT_EQ(OutputDepth, 24);
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(IDC_COLOUR_DEPTH_BITS), "24");
    // OK with 1 bit and method '1': a black-and-white picture, caption "Viewer".
    Desk().DialogScripts.push_back({SetBits("1"),
                                    Press(IDC_COLOUR_DEPTH_ONE_PASS),
                                    Press(IDOK)});
    EXPECT_EQ(ReduceColourDepthCommand(nullptr, "/pictures/pic.bmp"), 0);
    EXPECT_EQ(OutputDepth, 1);
    EXPECT_EQ(DitherMethod, '1');
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    EXPECT_EQ(Desk().Title, "Viewer (pic.bmp 4x4x1)");
    for (std::uint8_t value : CurrentImageRgb())
        EXPECT_TRUE(value == 0 || value == 255);
    // A failure reports -1 (its message comes from the reduction).
    Desk().DialogScripts.push_back({SetBits("8"), Press(IDOK)});
    ColourReductionFailAllocation = 1;
    EXPECT_EQ(ReduceColourDepthCommand(nullptr, "/pictures/pic.bmp"), -1);
}

} // namespace
