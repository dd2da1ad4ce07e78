// Thumbnail sheets: the layout arithmetic, sheets of a test folder checked pixel by pixel
// against the cell positions, scales and label places that arithmetic gives, the order of
// sheets over a long folder, and the thumbnail database header with its damaged forms.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>

#include "collections/file_list.h"
#include "collections/thumbnails.h"
#include "collections/tns_database.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/settings_record.h"
#include "tests/formats/jpeg_tools.h"
#include "tests/support/bmp_fixture.h"
#include "tests/support/headless_fixture.h"

// An allocation of exactly this many bytes fails (0: none does), so that a test can make
// one chosen allocation of the program fail.
std::size_t FailingAllocationSize = 0;

// This replaces the global operator new for the whole test program. The default operator new[]
// calls it too, so arrays are covered. A request of exactly FailingAllocationSize bytes throws. A
// size of 0 asks malloc for one byte, because malloc(0) may return null.
void* operator new(std::size_t size)
{
    if (size != 0 && size == FailingAllocationSize)
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
// Every block comes from malloc, so both delete forms must release it with free.
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

// Result is the return value of ComputeSheetLayout: 0 on success, -1 on failure. ThumbSide is
// checked in both cases, and the grid fields only on success.
struct LayoutCase {
    char Sheet;
    char Thumb;
    bool Wrap;
    bool Dimensions;
    std::uint16_t Across;
    std::uint16_t CustomThumb; // square custom thumbnail for 'Z'
    int Result;
    int Rows, Columns, HorMargin, VertMargin, ThumbSide;
};

TEST(ThumbnailLayout, SizesAndGridFollowTheChoices)
{
    const LayoutCase cases[] = {
        // 800 x 600, 100 x 100, names only: 600 / 122 rows, 800 / 110 columns.
        {'E', 'B', false, false, 6, 0, 0, 4, 7, 14, 50, 100},
        // Six across an 800-pixel sheet: (800 x 85 / 100) / 6 = 113.
        {'E', 'E', false, false, 6, 0, 0, 4, 6, 20, 37, 113},
        // Wrapping and dimensions reserve 30 rows: 768 / (30 + 160 + 12) = 3.
        {'G', 'D', true, true, 6, 0, 0, 3, 6, 10, 96, 160},
        // One of them reserves 20: 480 / (20 + 90 + 12) = 3; 640 / 100 = 6.
        {'C', 'A', true, false, 6, 0, 0, 3, 6, 16, 70, 90},
        {'D', 'C', false, true, 6, 0, 0, 4, 3, 40, 40, 120},
        {'F', 'X', false, false, 6, 0, 0, 5, 4, 30, 40, 120}, // unknown letter: 120
        {'H', 'B', false, false, 6, 0, 0, 8, 6, 28, 28, 100},
        {'Q', 'B', false, false, 6, 0, 0, 4, 7, 14, 50, 100}, // unknown sheet: 800 x 600
        {'E', 'Z', false, false, 6, 9, -1, 0, 0, 0, 0, 9},    // 9 x 9 is too small
        {'E', 'Z', false, false, 6, 10, 0, 18, 40, 10, 23, 10},
        {'C', 'Z', false, false, 6, 500, -1, 0, 0, 0, 0, 500}, // taller than the sheet
        {'E', 'E', false, false, 0, 0, -1, 0, 0, 0, 0, 0},     // none across
        {'E', 'E', false, false, 80, 0, -1, 0, 0, 0, 0, 8},
    };
    // Each case starts from default settings and an empty layout, so nothing carries over from the
    // case before.
    for (const LayoutCase& c : cases) {
        ThumbnailSettings = ThumbnailSettingsRecord{};
        SheetLayout = SheetLayoutRecord{};
        ThumbnailSettings.SheetSize = c.Sheet;
        ThumbnailSettings.ThumbnailSize = c.Thumb;
        ThumbnailSettings.WrapLongNames = c.Wrap;
        ThumbnailSettings.ShowDimensions = c.Dimensions;
        ThumbnailSettings.ThumbnailsAcross = c.Across;
        ThumbnailSettings.CustomThumbWidth = ThumbnailSettings.CustomThumbHeight = c.CustomThumb;
        const std::string label = std::string(1, c.Sheet) + c.Thumb;
        // 1000 x 700 is the usable screen passed to the layout.
        ASSERT_EQ(ComputeSheetLayout(1000, 700), c.Result) << label;
        // The thumbnail width is set even when the layout fails. In the last case, (800 x 85 /
        // 100) / 80 gives 8, which is below the 10 that a 10 x 10 custom size shows to be enough.
        EXPECT_EQ(SheetLayout.ThumbWidth, c.ThumbSide) << label;
        if (c.Result < 0)
            continue;
        EXPECT_EQ(SheetLayout.Rows, c.Rows) << label;
        EXPECT_EQ(SheetLayout.Columns, c.Columns) << label;
        EXPECT_EQ(SheetLayout.HorMargin, c.HorMargin) << label;
        EXPECT_EQ(SheetLayout.VertMargin, c.VertMargin) << label;
    }
    ThumbnailSettings = ThumbnailSettingsRecord{};
    // Default settings give a full-screen sheet, which takes the screen size passed in.
    ASSERT_EQ(ComputeSheetLayout(1000, 700), 0); // full screen: the usable screen given
    EXPECT_EQ(SheetLayout.SheetWidth, 1000);
    EXPECT_EQ(SheetLayout.SheetHeight, 700);
}

class ThumbnailSheetTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        folder_ = TempPath("pics");
        std::filesystem::create_directories(folder_);
        // The sheet is built from this folder, and sorting by name fixes which cell each file
        // takes.
        FileList.Directory = folder_;
        Settings.SortOrder = 1; // by name
    }

    void Put(const std::string& name, int width, int height, std::function<std::uint32_t(int, int)> colour)
    {
        // The same colour function writes the file and, through pictures_, gives CheckSheet its
        // expected pixels.
        const auto bytes = MakeBmpFile(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), colour);
        std::ofstream(folder_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        pictures_[name] = {width, height, std::move(colour)};
    }

    // The sheet is built for a 1000 x 700 screen, the same size the layout test passes.
    int Build() { return GenerateThumbnailSheet(MainWindow, 1000, 700, false, "Viewer"); }

    // Pixel (x, y) of the sheet, y from the top, as 0xRRGGBB.
    static std::uint32_t SheetPixel(int x, int y)
    {
        // The sheet's rows are stored bottom-up, so top-down y is row Height - 1 - y. Each pixel's
        // three bytes are blue, green, red, and they are put back together as 0xRRGGBB.
        const std::uint8_t* p = DibRow(static_cast<std::uint32_t>(CurrentImage.Height - 1 - y)) + 3 * x;
        return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }

    struct Box {
        int Left, Top, Right, Bottom; // top-down, Right and Bottom excluded
        bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    };

    // The label box of `chars` characters centred over cell column `c` with its base on
    // bottom-up row `base`.
    static Box LabelBox(int c, int base, int chars, int left = -1)
    {
        // The text is 8 pixels per character, centred in the cell. For a width of 100, 5
        // characters, column 1 and a margin of 14: (100 - 40) / 2 + 114 + 7 = 151. A wrapped
        // second line passes `left` so that it starts under the first.
        const SheetLayoutRecord& l = SheetLayout;
        const int x = left >= 0 ? left : (l.ThumbWidth - 8 * chars) / 2 + (l.ThumbWidth + l.HorMargin) * c + l.HorMargin / 2;
        const int h = l.SheetHeight;
        return {x, h - base, x + 8 * chars, h - base + 8};
    }

    // Checks the whole sheet: each cell's scaled picture where the layout puts it, the
    // labels' ink only inside their boxes (and some in each), white everywhere else.
    void CheckSheet(const std::vector<std::string>& names)
    {
        const SheetLayoutRecord& l = SheetLayout;
        ASSERT_EQ(CurrentImage.Width, l.SheetWidth);
        ASSERT_EQ(CurrentImage.Height, l.SheetHeight);
        const int tw = l.ThumbWidth, th = l.ThumbHeight, hm = l.HorMargin, vm = l.VertMargin;
        const ThumbnailSettingsRecord& s = ThumbnailSettings;
        // Every pixel is expected white at first. Pictures are painted into this copy; labels are
        // not, but black is allowed inside their boxes.
        std::vector<std::uint32_t> expected(std::size_t{l.SheetWidth} * l.SheetHeight, 0xFFFFFF);
        std::vector<Box> labels;
        for (std::size_t k = 0; k < names.size(); ++k) {
            // Cells fill left to right from the top row. The layout counts rows from the bottom,
            // so file 0 is in row Rows - 1.
            const int c = static_cast<int>(k % l.Columns);
            const int r = l.Rows - 1 - static_cast<int>(k / l.Columns); // from the bottom
            const Picture& picture = pictures_.at(names[k]);
            // The scale fits the picture in the cell and keeps its shape, enlarging small
            // pictures: 40 x 20 in a 100 x 100 cell gives min(2.5, 5), so 100 x 50.
            const double scale = std::min(double(tw) / picture.Width, double(th) / picture.Height);
            const int nw = static_cast<int>(picture.Width * scale), nh = static_cast<int>(picture.Height * scale);
            // This is the picture's lowest bottom-up row, centred in its cell. With th 100, vm 50,
            // r 3 and nh 50: 450 + 50 - 8 + 25 = 517.
            const int bottom = (th + vm) * r + vm - 8 + (th - nh) / 2;
            const int left = (tw - nw) / 2 + (tw + hm) * c + hm / 2;
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x) {
                    // Rows bottom-up in both pictures.
                    const int sourceRow = picture.Height * y / nh;
                    const int sourceX = x * picture.Width / nw;
                    const int sheetY = l.SheetHeight - 1 - (bottom + y);
                    // The colour functions take a top-down y, so the bottom-up source row is
                    // turned over.
                    expected[std::size_t(sheetY) * l.SheetWidth + left + x] =
                        picture.Colour(sourceX, picture.Height - 1 - sourceRow);
                }
            // The name sits 10 rows above the cell's row base and is cut to tw / 8 characters.
            // With wrapping, up to tw / 8 more characters go 12 rows lower. The "W * H" dimensions
            // go 12 rows lower, or 22 when wrapping.
            const int base = (th + vm) * r + vm - 10;
            const int chars = std::min<int>(static_cast<int>(names[k].size()), tw / 8);
            if (s.ShowFileName) {
                labels.push_back(LabelBox(c, base, chars));
                if (s.WrapLongNames && static_cast<int>(names[k].size()) > tw / 8)
                    labels.push_back(LabelBox(c, base - 12,
                                              std::min<int>(static_cast<int>(names[k].size()) - tw / 8, tw / 8),
                                              labels.back().Left));
            }
            if (s.ShowDimensions) {
                const std::string size = std::to_string(picture.Width) + " * " + std::to_string(picture.Height);
                labels.push_back(LabelBox(c, s.WrapLongNames ? base - 22 : base - 12, static_cast<int>(size.size())));
            }
        }
        // ink counts black pixels in each label box. A pixel is wrong only if it differs from the
        // expected colour and is not black inside a box. Only the first five wrong pixels are
        // reported.
        std::vector<int> ink(labels.size(), 0);
        int wrong = 0;
        for (int y = 0; y < l.SheetHeight; ++y)
            for (int x = 0; x < l.SheetWidth; ++x) {
                const std::uint32_t got = SheetPixel(x, y);
                const std::uint32_t want = expected[std::size_t(y) * l.SheetWidth + x];
                bool inLabel = false;
                for (std::size_t b = 0; b < labels.size(); ++b)
                    if (labels[b].Contains(x, y)) {
                        inLabel = true;
                        if (got == 0)
                            ++ink[b];
                    }
                if (got != want && !(inLabel && got == 0) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << " not " << want;
            }
        EXPECT_EQ(wrong, 0);
        for (std::size_t b = 0; b < labels.size(); ++b)
            EXPECT_GT(ink[b], 0) << "label " << b << " has no ink";
    }

    // A JPEG of the given size (a grainy pattern at quality 90) written by the library's
    // encoder tool with the given options; its pixels are those the library's decoder
    // tool gives for it.
    void PutJpeg(const std::string& name, int width, int height, const std::vector<std::string>& options)
    {
        const std::string path = folder_ + "/" + name;
        const std::string pnm = TempPath(name + ".pnm");
        {
            std::ofstream out(pnm, std::ios::binary);
            out << "P6\n" << width << " " << height << "\n255\n";
            // The start value depends on the size, so each file gets its own pattern. The top four
            // bits of each step add up to 15 as grain over a gradient, and the char wraps mod 256.
            std::uint32_t noise = static_cast<std::uint32_t>(width * 31 + height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int channel = 0; channel < 3; ++channel) {
                        noise = noise * 1664525u + 1013904223u;
                        out.put(static_cast<char>((x * (channel + 2) + y * 3) / 4 + (noise >> 28)));
                    }
        }
        std::vector<std::string> encode = {"/usr/bin/cjpeg", "-quality", "90"};
        encode.insert(encode.end(), options.begin(), options.end());
        encode.insert(encode.end(), {"-outfile", path, pnm});
        ASSERT_EQ(jpegtest::RunTool(encode), 0);
        // The decoder writes over the same .pnm, so the expected pixels are those the decoder
        // gives, not the pattern that was encoded.
        ASSERT_EQ(jpegtest::RunTool({"/usr/bin/djpeg", "-pnm", "-outfile", pnm, path}), 0);
        const std::vector<std::uint8_t> bytes = ReadFileBytes(pnm);
        char form = 0;
        int decodedWidth = 0, decodedHeight = 0, maximum = 0, used = 0;
        // %n stores how many characters were read up to the maximum value; the +1 below skips the
        // single blank that ends a PNM header.
        ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P%c %d %d %d%n", &form, &decodedWidth,
                              &decodedHeight, &maximum, &used),
                  4);
        ASSERT_EQ(decodedWidth, width);
        ASSERT_EQ(decodedHeight, height);
        // P5 is the greyscale form. With one channel, channels / 2 and channels - 1 are both 0, so
        // red, green and blue all read the same sample.
        const int channels = form == '5' ? 1 : 3;
        // The samples are shared so that each copy of the colour function keeps them alive after
        // this method returns.
        const auto samples = std::make_shared<std::vector<std::uint8_t>>(bytes.begin() + used + 1, bytes.end());
        ASSERT_EQ(samples->size(), std::size_t(width) * height * channels);
        pictures_[name] = {width, height, [samples, width, channels](int x, int y) {
                               const std::uint8_t* p = samples->data() + (std::size_t(y) * width + x) * channels;
                               const std::uint32_t red = p[0], green = p[channels / 2], blue = p[channels - 1];
                               return (red << 16) | (green << 8) | blue;
                           }};
    }

    // The sheet's pixel memory.
    static std::vector<std::uint8_t> SheetBytes()
    {
        const std::uint8_t* bits = CurrentImage.DibBits.get();
        // The copy includes each row's padding, so two sheets compare byte for byte.
        return {bits, bits + DibStride(CurrentImage.Width, 24) * CurrentImage.Height};
    }

    struct Picture {
        int Width = 0, Height = 0;
        std::function<std::uint32_t(int, int)> Colour;
    };
    std::map<std::string, Picture> pictures_;
    std::string folder_;
};

// Left half red, right half blue. The row is ignored.
std::uint32_t Halves(int x, int, int width) { return x < width / 2 ? 0xFF0000 : 0x0000FF; }

TEST_F(ThumbnailSheetTest, JpegCellsDecodeOnlyTheSampledRowsAndGiveTheSheetOfFullLoads)
{
    // Odd and even sizes, 4:2:0 (whose rows need their neighbours' colour rows), 4:2:2,
    // 4:4:0, 4:4:4, progressive, greyscale, one close to the thumbnail's size (most rows
    // sampled, single rows skipped between them) and one smaller than it (every row).
    struct JpegCase {
        const char* Name;
        int Width, Height;
        std::vector<std::string> Options;
    };
    // The cases cover odd and even sizes and each sampling form, as the comment above lists.
    const std::vector<JpegCase> jpegs = {
        {"a.jpg", 1600, 1200, {"-sample", "2x2"}},
        {"b.jpg", 803, 601, {"-sample", "1x1"}},
        {"c.jpg", 113, 97, {"-sample", "2x2"}},
        {"d.jpg", 401, 999, {"-sample", "2x2", "-progressive"}},
        {"e.jpg", 517, 389, {"-sample", "1x1", "-progressive"}},
        {"f.jpg", 333, 251, {"-grayscale"}},
        {"g.jpg", 639, 479, {"-sample", "2x1"}},
        {"h.jpg", 255, 383, {"-sample", "1x2"}},
        {"i.jpg", 90, 60, {"-sample", "2x2"}},
    };
    std::vector<std::string> names;
    for (const JpegCase& jpeg : jpegs) {
        PutJpeg(jpeg.Name, jpeg.Width, jpeg.Height, jpeg.Options);
        names.push_back(jpeg.Name);
    }
    ThumbnailSettings.SheetSize = 'E';
    ThumbnailSettings.ShowDimensions = true;
    ThumbnailSettings.CustomThumbWidth = 45;
    // The custom 45 x 37 size is used by the 'Z' pass, which gives a cell that is not square.
    ThumbnailSettings.CustomThumbHeight = 37;
    for (const char thumb : {'B', 'Z'}) {
        SCOPED_TRACE(std::string("thumbnails ") + thumb);
        ThumbnailSettings.ThumbnailSize = thumb;

        // The sheet: the layout's cells of the decoder tool's pixels, the pictures' own
        // sizes in the labels; the same bytes with full loads.
        NextSheetFile = 0;
        // NextSheetFile was just set to 0, so the build starts at the first file and the whole set
        // fits on one sheet.
        ASSERT_EQ(Build(), 0);
        CheckSheet(names);
        const std::vector<std::uint8_t> sampled = SheetBytes();
        // With sampled loads off, the same build decodes each picture whole. The sheet's bytes
        // must be the same.
        SampledSheetLoads = false;
        NextSheetFile = 0;
        ASSERT_EQ(Build(), 0);
        // Sampled loads are turned back on so that later builds and loads sample again.
        SampledSheetLoads = true;
        EXPECT_TRUE(SheetBytes() == sampled) << "the sheet differs from the sheet of full loads";

        // Each picture loaded for its cell: the rows the cell samples are those of a full
        // load, and only they were decoded.
        for (const JpegCase& jpeg : jpegs) {
            SCOPED_TRACE(jpeg.Name);
            const std::string path = folder_ + "/" + jpeg.Name;
            ASSERT_GE(LoadPicture(path), 0);
            const std::uint64_t stride = DibStride(CurrentImage.Width, 24);
            const std::vector<std::uint8_t> full(CurrentImage.DibBits.get(),
                                                 CurrentImage.DibBits.get() + stride * CurrentImage.Height);
            // A sampled load sized to the cell decodes only the rows the cell uses. RowsSkipped is
            // read before the record is reset.
            SampledLoad = SampledLoadRecord{SheetLayout.ThumbWidth, SheetLayout.ThumbHeight};
            const int loaded = LoadPicture(path);
            const bool skipped = SampledLoad.RowsSkipped;
            SampledLoad = SampledLoadRecord{};
            ASSERT_GE(loaded, 0);
            ASSERT_EQ(CurrentImage.Width, jpeg.Width);
            ASSERT_EQ(CurrentImage.Height, jpeg.Height);
            const int nh = FitIntoBox(SheetLayout.ThumbWidth, SheetLayout.ThumbHeight, jpeg.Width, jpeg.Height).Height;
            // When the picture is no taller than its scaled height, every row is marked as used
            // from the start. Otherwise only the rows that ThumbnailSource picks are marked.
            std::vector<bool> sampledRow(static_cast<std::size_t>(jpeg.Height), nh >= jpeg.Height);
            for (int y = 0; y < nh; ++y)
                sampledRow[ThumbnailSource(jpeg.Height, nh, y)] = true;
            int wrongRows = 0, skippedRows = 0;
            for (int row = 0; row < jpeg.Height; ++row) {
                const std::uint8_t* got = CurrentImage.DibBits.get() + row * stride;
                const std::uint8_t* want = full.data() + row * stride;
                const std::size_t bytes = std::size_t(jpeg.Width) * 3;
                // A used row must match the full load. An unused row counts as skipped only if all
                // its bytes are zero.
                if (sampledRow[std::size_t(row)])
                    wrongRows += std::memcmp(got, want, bytes) != 0;
                else if (std::all_of(got, got + bytes, [](std::uint8_t b) { return b == 0; }))
                    ++skippedRows;
            }
            EXPECT_EQ(wrongRows, 0);
            const int unsampled = static_cast<int>(std::count(sampledRow.begin(), sampledRow.end(), false));
            EXPECT_EQ(skippedRows, unsampled);
            // RowsSkipped must be true exactly when the cell leaves at least one row unused.
            EXPECT_EQ(skipped, unsampled > 0);
        }
    }

    // A picture opened from the sheet is loaded whole.
    ASSERT_GE(LoadPicture(folder_ + "/a.jpg"), 0);
    // After the sampled loads, a plain load decodes a row near the top of the 1600 x 1200 picture,
    // so sampling is not left in effect.
    const std::uint8_t* top = DibRow(1198);
    EXPECT_FALSE(std::all_of(top, top + 1600 * 3, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(ThumbnailSheetTest, CellsScalesAndLabelsFollowTheLayoutForTwoSheetAndTwoThumbnailSizes)
{
    // Wide, tall, smaller than a thumbnail (enlarged), and a long name.
    Put("a.bmp", 40, 20, [](int x, int y) { return Halves(x, y, 40); });
    Put("b.bmp", 30, 301, [](int, int y) { return y < 150 ? 0x00FF00u : 0xFFFF00u; });
    Put("c.bmp", 257, 131, [](int x, int y) { return std::uint32_t(x << 16 | y << 8 | ((x + y) & 0xFF)); });
    Put("a_rather_long_name.bmp", 5, 3, [](int x, int y) { return x == 0 || y == 0 ? 0x123456u : 0x654321u; });
    // The names are in the order a name sort gives, which is the cell order that CheckSheet needs.
    const std::vector<std::string> names = {"a.bmp", "a_rather_long_name.bmp", "b.bmp", "c.bmp"};

    struct Case {
        char Sheet, Thumb;
        bool Wrap, Dimensions;
    };
    // The four cases cover both sheet sizes, both thumbnail sizes, wrapping and dimensions.
    for (const Case& c : {Case{'E', 'B', false, false}, Case{'C', 'A', true, false}, Case{'E', 'A', false, true},
                          Case{'C', 'B', true, true}}) {
        SCOPED_TRACE(std::string(1, c.Sheet) + c.Thumb);
        ThumbnailSettings.SheetSize = c.Sheet;
        ThumbnailSettings.ThumbnailSize = c.Thumb;
        ThumbnailSettings.WrapLongNames = c.Wrap;
        ThumbnailSettings.ShowDimensions = c.Dimensions;
        NextSheetFile = 0;
        ASSERT_EQ(Build(), 0);
        EXPECT_EQ(SheetNumber, 0);
        EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
        CheckSheet(names);
        // The title counts from 0 and its end is exclusive, so "0 to 4 of 4" means all four files.
        EXPECT_EQ(CurrentImage.Title, "QOB ThumbNails (Sheet00 " + std::to_string(SheetLayout.SheetWidth) + "x" +
                                          std::to_string(SheetLayout.SheetHeight) + "x24 RGB Thumbnails 0 to 4 of 4)");
        // The last file was drawn, so the next build starts over from the first file.
        EXPECT_EQ(NextSheetFile, 0u) << "the last file was drawn: the next sheet starts over";
    }
}

TEST_F(ThumbnailSheetTest, ALongFolderGivesSheetAfterSheetAndStartsOver)
{
    // 640 x 480 with 160 x 160 thumbnails: 2 rows of 3.
    ThumbnailSettings.SheetSize = 'C';
    ThumbnailSettings.ThumbnailSize = 'D';
    std::vector<std::string> names;
    for (int k = 0; k < 14; ++k) {
        // A leading zero makes name order follow k.
        const std::string name = "p" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".bmp";
        // The widths differ (16 + k) and so do the grey levels, so each cell is told apart.
        Put(name, 16 + k, 8, [k](int, int) { return std::uint32_t(0x10 * k); });
        names.push_back(name);
    }
    struct Step {
        int Sheet, First, End;
    };
    // Six cells a sheet over 14 files gives 0 to 6, 6 to 12 and 12 to 14. The build after that
    // begins again at sheet 0.
    for (const Step& step : {Step{0, 0, 6}, Step{1, 6, 12}, Step{2, 12, 14}, Step{0, 0, 6}}) {
        ASSERT_EQ(Build(), 0);
        EXPECT_EQ(SheetNumber, step.Sheet);
        EXPECT_EQ(SheetName(), "Sheet0" + std::to_string(step.Sheet));
        EXPECT_EQ(CurrentImage.Title, "QOB ThumbNails (Sheet0" + std::to_string(step.Sheet) + " 640x480x24 RGB Thumbnails " +
                                          std::to_string(step.First) + " to " + std::to_string(step.End) + " of 14)");
        CheckSheet(std::vector<std::string>(names.begin() + step.First, names.begin() + step.End));
    }
}

TEST_F(ThumbnailSheetTest, AFileThatFailsLeavesErrorInItsCellAndDatabasesAndListsTakeNoCell)
{
    ThumbnailSettings.SheetSize = 'E';
    ThumbnailSettings.ThumbnailSize = 'B';
    Put("a.bmp", 10, 10, [](int, int) { return 0x00FF00u; });
    std::ofstream(folder_ + "/b.bmp") << "not a picture";
    Put("c.bmp", 10, 10, [](int, int) { return 0x0000FFu; });
    // The list holds full paths with no folder. The .tns and .lst entries get no cell, so
    // SheetCells holds entry indices 0, 3 and 4.
    ListMode = true;
    FileList.Directory.clear();
    FileList.Entries = {{folder_ + "/a.bmp"}, {folder_ + "/old.tns"}, {folder_ + "/more.lst"},
                        {folder_ + "/b.bmp"}, {folder_ + "/c.bmp"}};
    Settings.SortOrder = 0; // the list's own order
    ASSERT_EQ(Build(), 0);
    EXPECT_EQ(SheetCells, (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_FALSE(MessageTexts().empty()); // the broken file's own message
    // The broken file's cell (the second): "Error" in its middle, its name below, no picture.
    const SheetLayoutRecord& l = SheetLayout;
    // This is the label base of the top row of cells (r = Rows - 1).
    const int base = (l.ThumbHeight + l.VertMargin) * (l.Rows - 1) + l.VertMargin - 10;
    // "Error" is 5 characters, centred half a thumbnail above the name. "b.bmp" is also 5
    // characters.
    const Box error = LabelBox(1, base + l.ThumbHeight / 2, 5);
    const Box name = LabelBox(1, base, 5);
    int errorInk = 0, nameInk = 0, other = 0;
    // Across the second cell's columns and the top row's share of the height, any pixel that is
    // not white must be black inside one of the two boxes.
    const int cellLeft = (l.ThumbWidth + l.HorMargin) * 1, cellRight = cellLeft + l.ThumbWidth + l.HorMargin;
    for (int y = 0; y < l.SheetHeight / l.Rows; ++y)
        for (int x = cellLeft; x < cellRight; ++x) {
            const std::uint32_t p = SheetPixel(x, y);
            if (p == 0xFFFFFF)
                continue;
            if (p == 0 && error.Contains(x, y))
                ++errorInk;
            else if (p == 0 && name.Contains(x, y))
                ++nameInk;
            else
                ++other;
        }
    EXPECT_GT(errorInk, 0);
    EXPECT_GT(nameInk, 0);
    EXPECT_EQ(other, 0);
    // The third cell shows c.bmp, labelled with the name part of its line.
    EXPECT_EQ(SheetPixel((l.ThumbWidth + l.HorMargin) * 2 + l.HorMargin / 2 + 50, l.SheetHeight - base - 60), 0x0000FFu);
}

TEST_F(ThumbnailSheetTest, IllegalSizesAreReportedAndNothingChanges)
{
    ThumbnailSettings.SheetSize = 'Z';
    ThumbnailSettings.CustomSheetWidth = 300;
    ThumbnailSettings.CustomSheetHeight = 150;
    ThumbnailSettings.ThumbnailSize = 'D';
    // A 160 x 160 thumbnail cannot fit a 300 x 150 sheet. The build returns -1 with one message,
    // and SheetNumber stays -1.
    EXPECT_EQ(Build(), -1);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], "Illegal Thumbnail or Sheet Sizes\nSheet = 300 * 150, Thumbnail = 160 * 160");
    EXPECT_EQ(SheetNumber, -1);
}

TEST(Text8x8, GlyphRowsSitAboveTheBaseAndLeaveRowZeroAlone)
{
    const int width = 20, height = 12;
    const std::uint64_t stride = DibStride(width, 24);
    std::vector<std::uint8_t> pixels(stride * height, 0xFF);
    // The buffer is bottom-up, with 3 bytes per pixel and colour 0. The leading blanks are
    // dropped, so the bar is at x + 3 = 5, not 16 pixels further right.
    DrawText8x8(2, 9, "  |\t", pixels.data(), width, height, 0); // trimmed to one bar
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            // Only the first byte of each pixel is checked for ink.
            const bool ink = pixels[row * stride + 3 * x] == 0;
            // '|' is one column (bit 0x10: the fourth pixel) in glyph bytes 0 to 6; byte k
            // is on buffer row y - 1 - k.
            const bool want = x == 2 + 3 && row >= 2 && row <= 8;
            EXPECT_EQ(ink, want) << x << "," << row;
        }
    std::fill(pixels.begin(), pixels.end(), 0xFF);
    // With its base at row 4, the glyph reaches rows 3 down to 0, but only rows 1 to 3 receive
    // ink.
    DrawText8x8(0, 4, "|", pixels.data(), width, height, 0); // row 0 is never painted
    for (int x = 0; x < width; ++x)
        EXPECT_EQ(pixels[3 * x], 0xFF);
    // Offset stride + 9 is pixel 3 of row 1, the bar's column.
    EXPECT_EQ(pixels[stride + 9], 0); // row 1 is
}

// --- The database header ---------------------------------------------------------------

class TnsHeaderTest : public HeadlessTest {
protected:
    int Read(const std::string& text)
    {
        // The header is read from the buffer filled here. The database path's folder, /d, is used
        // to complete relative names.
        SetFileBuffer({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return ReadTnsHeader(MainWindow, "/d/s.tns");
    }
};

// This is a whole header up to the Dir line, without the file count or the end line.
const std::string GoodHead = "QOB Database\nRows=2\nColumns=3\nHorMargin=4\nVertMargin=5\nThumbWidth=90\n"
                             "ThumbHeight=91\nFileListFlag=F\nDir=bla bla\n";

TEST_F(TnsHeaderTest, AHeaderGivesTheLayoutAndTheListAndLeavesTheReadPositionOnTheStream)
{
    // Keys in lower case are accepted. The tab after "sub/d.jpg" is trimmed. The "\t\n" line after
    // the end line is passed over.
    const std::string text = "qob database\nrows=2\ncolumns=3\nhormargin=4\nvertmargin=5\nthumbwidth=90\n"
                             "thumbheight=91\nfilelistflag=T\ndir=x\nfiles=3\n/abs/a.bmp\nb c.png\nsub/d.jpg\t\n"
                             "end qob database\n\t\n\xFF\xD8\xFF";
    // The stale entry must be replaced by the names the header holds.
    FileList.Entries = {{"stale.bmp"}};
    FileList.Position = 0;
    ASSERT_EQ(Read(text), 0);
    EXPECT_EQ(SheetLayout.Rows, 2);
    EXPECT_EQ(SheetLayout.Columns, 3);
    EXPECT_EQ(SheetLayout.HorMargin, 4);
    EXPECT_EQ(SheetLayout.VertMargin, 5);
    EXPECT_EQ(SheetLayout.ThumbWidth, 90);
    EXPECT_EQ(SheetLayout.ThumbHeight, 91);
    ASSERT_EQ(FileList.Entries.size(), 3u);
    // Names relative to the database are found in its folder.
    EXPECT_EQ(FileList.Entries[0].Name, "/abs/a.bmp");
    EXPECT_EQ(FileList.Entries[1].Name, "/d/b c.png");
    EXPECT_EQ(FileList.Entries[2].Name, "/d/sub/d.jpg");
    EXPECT_EQ(FileList.Position, -1);
    // The read stops just before the last three bytes, where the data after the header begins.
    EXPECT_EQ(FileBuffer.ReadPos, text.size() - 3);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(TnsHeaderTest, DamagedHeadersEndWithTheirMessageAndAnEmptyList)
{
    const std::string shortText = "File: /d/s.tns is too short for ThumbNail Database header";
    const std::string badHeader = "Can't read Database Header in File: /d/s.tns";
    // The cases show the rules. GoodHead.substr(13) drops its 13-character first line. A short
    // file reports "too short" even when its first line is wrong. A misspelt key, a repeated Dir,
    // or a count of 40001 or -1 each has its own message. A 480-character name is refused, while
    // the one below of 479 passes.
    const struct {
        std::string Text;
        std::string Message;
    } cases[] = {
        {"QOB Datab", shortText},
        {"QOX Database\nRows=2\n", shortText}, // the later problem wins
        {"QOX Database\n" + GoodHead.substr(13) + "Files=0\nEnd QOB Database\n", badHeader},
        {"QOB Database\nRows=2\nColumns=3\nHorMargin=4\n", shortText},
        {"QOB Database\nRows=2\nColumn=3\nHorMargin=4\nVertMargin=5\nThumbWidth=90\nThumbHeight=91\n"
         "FileListFlag=F\nDir=bla bla\nFiles=0\nEnd QOB Database\n",
         "Can't read Number of Columns in File: /d/s.tns"},
        {GoodHead + "Dir=again\nEnd QOB Database\n", "Can't read number of files in File: /d/s.tns"},
        {GoodHead + "Files=40001\nEnd QOB Database\n", "Can't read number of files in File: /d/s.tns"},
        {GoodHead + "Files=-1\nEnd QOB Database\n", "Can't read number of files in File: /d/s.tns"},
        {GoodHead + "Files=3\na.bmp\nb.bmp\n", shortText}, // the names end with the file
        {GoodHead + "Files=1\n" + std::string(480, 'n') + "\nEnd QOB Database\n", badHeader},
        {GoodHead + "Files=1\na.bmp\nEnd of it\n", badHeader},
        {GoodHead + "Files=1\na.bmp\n", shortText},
        {"", shortText},
    };
    for (const auto& c : cases) {
        Desk().Messages.clear();
        FileList.Entries = {{"stale.bmp"}};
        // Every failure returns -1, posts one message and leaves the list empty.
        EXPECT_EQ(Read(c.Text), -1) << c.Text;
        ASSERT_EQ(Desk().Messages.size(), 1u) << c.Text;
        EXPECT_EQ(Desk().Messages[0].Text, c.Message) << c.Text;
        EXPECT_EQ(Desk().Messages[0].Caption, "Read ThumbNail Database");
        EXPECT_TRUE(FileList.Entries.empty()) << c.Text;
    }
    // A name of 479 characters is still a name.
    Desk().Messages.clear();
    // The name is "/" plus 478 characters, so 479 in all.
    EXPECT_EQ(Read(GoodHead + "Files=1\n/" + std::string(478, 'n') + "\nEnd QOB Database\n"), 0);
}

TEST_F(TnsHeaderTest, ANameWithoutMemoryEndsTheReadWithItsLineAndAnEmptyList)
{
    // The third name (index 2) is the only string of 400 characters: its memory is refused.
    const std::string text =
        GoodHead + "Files=3\n/a.bmp\n/b.bmp\n/" + std::string(399, 'q') + "\nEnd QOB Database\n";
    FileList.Entries = {{"stale.bmp"}};
    // The failing size is cleared straight after the read, so no other allocation in the test
    // fails.
    FailingAllocationSize = 401;
    const int result = Read(text);
    FailingAllocationSize = 0;
    EXPECT_EQ(result, -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Not enough memory for line 2 in list file: /d/s.tns");
    EXPECT_EQ(Desk().Messages[0].Caption, "Read ThumbNail Database");
    EXPECT_TRUE(FileList.Entries.empty());
}

TEST_F(TnsHeaderTest, TheWrittenHeaderNamesTheSheetsFiles)
{
    // In order, the fields give a sheet of 800 x 600, thumbnails of 100 x 100, 2 rows and 3
    // columns, and margins of 14 and 50.
    SheetLayout = {800, 600, 100, 100, 2, 3, 14, 50};
    ListMode = false;
    FileList.Directory = "/pics";
    for (int k = 0; k < 8; ++k)
        FileList.Entries.push_back({"f" + std::to_string(k) + ".bmp"});
    // With six cells a sheet, sheet 1 begins at file 6, and eight files leave two. Outside a list,
    // each name is joined to the folder.
    SheetNumber = 1; // the second sheet: two of its six cells are filled
    SheetCells.clear();
    EXPECT_EQ(TnsHeaderText(), "QOB Database\nRows=2\nColumns=3\nHorMargin=14\nVertMargin=50\nThumbWidth=100\n"
                               "ThumbHeight=100\nFileListFlag=F\nDir=bla bla\nFiles=2\n/pics/f6.bmp\n/pics/f7.bmp\n"
                               "End QOB Database\n");
    // In list mode, SheetCells chooses the entries, their names are written as they stand, and the
    // flag is T.
    SheetCells = {1, 4};
    ListMode = true;
    FileList.Entries[4].Name = "/x/list line.png";
    EXPECT_EQ(TnsHeaderText(), "QOB Database\nRows=2\nColumns=3\nHorMargin=14\nVertMargin=50\nThumbWidth=100\n"
                               "ThumbHeight=100\nFileListFlag=T\nDir=bla bla\nFiles=2\nf1.bmp\n/x/list line.png\n"
                               "End QOB Database\n");
}

} // namespace
