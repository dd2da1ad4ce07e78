// The PNG reader and writer: the whole PngSuite against a reference decoding, the header
// fields the reader sets, composition and alpha, text, failures, and round trips.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/peak_memory.h"
#include "tests/support/reference_image.h"

namespace {

const std::string SuiteDir = std::string(QOB_CORPUS_DIR) + "/pngsuite/png/";

// ---- Building small PNG files byte by byte -------------------------------------------

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AddChunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data)
{
    PutBe32(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    PutBe32(file, static_cast<std::uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(file.size() - start))));
}

struct PngFixture {
    std::uint32_t Width = 1;
    std::uint32_t Height = 1;
    std::uint8_t BitDepth = 8;
    std::uint8_t ColourType = 2;
    std::vector<std::vector<std::uint8_t>> Rows;        // unfiltered scanlines, top first
    std::vector<std::array<std::uint8_t, 3>> Palette;    // PLTE entries
    std::vector<std::pair<std::string, std::string>> Texts; // tEXt keyword, text (before IDAT)
    std::uint32_t Gamma = 0;                             // gAMA value when not 0

    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<std::uint8_t> header;
        PutBe32(header, Width);  // width
        PutBe32(header, Height); // height
        header.insert(header.end(), {BitDepth, ColourType, 0, 0, 0}); // depth, type, compression, filter, interlace
        AddChunk(file, "IHDR", header);
        if (Gamma) {
            std::vector<std::uint8_t> gamma;
            PutBe32(gamma, Gamma);
            AddChunk(file, "gAMA", gamma);
        }
        if (!Palette.empty()) {
            std::vector<std::uint8_t> plte;
            for (const auto& entry : Palette)
                plte.insert(plte.end(), entry.begin(), entry.end());
            AddChunk(file, "PLTE", plte);
        }
        for (const auto& [keyword, text] : Texts) {
            std::vector<std::uint8_t> data(keyword.begin(), keyword.end());
            data.push_back(0);
            data.insert(data.end(), text.begin(), text.end());
            AddChunk(file, "tEXt", data);
        }
        std::vector<std::uint8_t> raw;
        for (const auto& row : Rows) {
            raw.push_back(0); // filter type None
            raw.insert(raw.end(), row.begin(), row.end());
        }
        uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
        std::vector<std::uint8_t> packed(packedSize);
        compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
        packed.resize(packedSize);
        AddChunk(file, "IDAT", packed);
        AddChunk(file, "IEND", {});
        return file;
    }
};

// ---- Reference decoding ---------------------------------------------------------------

// The file without its colour-space chunks (gAMA, sRGB, iCCP, cHRM): the program shows the
// stored values, so the reference decoder must not convert them either.
std::vector<std::uint8_t> WithoutColourSpace(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> kept(bytes.begin(), bytes.begin() + std::min<std::size_t>(8, bytes.size()));
    std::size_t pos = 8;
    while (pos + 12 <= bytes.size()) {
        const std::uint32_t length = (std::uint32_t{bytes[pos]} << 24) | (bytes[pos + 1] << 16) |
                                     (bytes[pos + 2] << 8) | bytes[pos + 3];
        if (length > bytes.size() - pos - 12)
            break;
        const std::string type(bytes.begin() + pos + 4, bytes.begin() + pos + 8);
        if (type != "gAMA" && type != "sRGB" && type != "iCCP" && type != "cHRM")
            kept.insert(kept.end(), bytes.begin() + pos, bytes.begin() + pos + 12 + length);
        pos += 12 + length;
    }
    return kept;
}

// What the program shows for a file, by libpng's simplified reader:
// - up to 8 bits: 8-bit RGBA; grey + alpha composed over black with libpng's rounding,
//   alpha ignored otherwise (RGBA and tRNS files show their stored colours), and the 2-bit
//   grey levels the program uses (0, 84, 168, 255);
// - 16 bits without an alpha channel or tRNS, and 16-bit grey + alpha: linear 16-bit
//   output (which converts nothing once the colour-space chunks are gone, and is grey +
//   alpha composed over black), then the high byte, exactly as the program strips;
// - 16-bit files with RGB + alpha or tRNS: 8-bit output, which rounds where the program
//   truncates: within 1 (`tolerance`).
bool ReferenceFor(const std::string& path, ReferenceImage& out, int& tolerance)
{
    const std::vector<std::uint8_t> bytes = WithoutColourSpace(ReadFileBytes(path));
    if (bytes.size() < 33)
        return false;
    const int bitDepth = bytes[24];
    const int colourType = bytes[25];
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    const bool transparency = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool linear = bitDepth == 16 && (colourType == 4 || !transparency);
    tolerance = bitDepth == 16 && !linear ? 1 : 0;
    // The 8-bit output of the interlaced 16-bit RGB + alpha file does not even match the
    // same reader's output for its non-interlaced twin, which holds the same picture: that
    // twin is the reference.
    if (!linear && bitDepth == 16 && bytes[28] == 1 && path.find("/basi") != std::string::npos) {
        png_image_free(&image);
        std::string twin = path;
        twin[twin.rfind("/basi") + 4] = 'n';
        return ReferenceFor(twin, out, tolerance);
    }
    const std::size_t pixels = std::size_t{image.width} * image.height;
    out.Width = image.width;
    out.Height = image.height;
    out.Rgb.resize(pixels * 3);
    if (linear) {
        image.format = colourType == 4 ? PNG_FORMAT_LINEAR_RGB_ALPHA : PNG_FORMAT_LINEAR_RGB;
        const int channels = colourType == 4 ? 4 : 3;
        std::vector<std::uint16_t> samples(PNG_IMAGE_SIZE(image) / 2);
        if (!png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr))
            return false;
        for (std::size_t k = 0; k < pixels; ++k)
            for (int c = 0; c < 3; ++c)
                out.Rgb[3 * k + c] = static_cast<std::uint8_t>(samples[channels * k + c] >> 8);
        return true;
    }
    image.format = PNG_FORMAT_RGBA;
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return false;
    for (std::size_t k = 0; k < pixels; ++k) {
        for (int c = 0; c < 3; ++c) {
            unsigned value = rgba[4 * k + c];
            if (colourType == 4) {
                const unsigned sum = value * rgba[4 * k + 3] + 128;
                value = (sum + (sum >> 8)) >> 8;
            }
            if (colourType == 0 && bitDepth == 2)
                value = value / 85 * 84 + (value == 255 ? 3 : 0);
            out.Rgb[3 * k + c] = static_cast<std::uint8_t>(value);
        }
    }
    return true;
}

int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    int most = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        most = std::max(most, std::abs(int{a[k]} - int{b[k]}));
    return most;
}

std::vector<std::string> SuiteFiles(bool corrupt)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SuiteDir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".png" && (name[0] == 'x') == corrupt)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A picture of the given depth in the CurrentImage, filled by `pixel(x, y, byte)`.
template <typename Fill>
void MakePicture(std::uint16_t width, std::uint16_t height, std::uint16_t depth, Fill fill)
{
    CurrentImage.Width = width;
    CurrentImage.Height = height;
    CurrentImage.BitsPerPixel = depth;
    ASSERT_EQ(AllocateDib(nullptr, "test"), 0);
    const std::uint64_t stride = DibStride(width, depth);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = CurrentImage.DibBits.get() + (height - 1 - y) * stride;
        for (std::uint64_t k = 0; k < stride; ++k)
            row[k] = fill(y, k);
    }
}

class PngTest : public HeadlessTest {
protected:
    int Load(const std::string& path)
    {
        Desk().Messages.clear();
        return LoadPicture(path);
    }
};

} // namespace

TEST_F(PngTest, EverySuiteFileDecodesToTheReference)
{
    std::vector<std::string> files = SuiteFiles(false);
    files.push_back("../PngSuite.png");
    ASSERT_GT(files.size(), 160u);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string path = SuiteDir + name;
        ASSERT_EQ(Load(path), 0);
        EXPECT_TRUE(Desk().Messages.empty());
        ReferenceImage reference;
        int tolerance = 0;
        ASSERT_TRUE(ReferenceFor(path, reference, tolerance));
        ASSERT_EQ(CurrentImage.Width, reference.Width);
        ASSERT_EQ(CurrentImage.Height, reference.Height);
        const std::vector<std::uint8_t> shown = CurrentImageRgb();
        ASSERT_EQ(shown.size(), reference.Rgb.size());
        EXPECT_LE(MaxDifference(shown, reference.Rgb), tolerance);
    }
}

TEST_F(PngTest, InterlacedSixteenBitFilesMatchTheirPlainTwins)
{
    // The 16-bit interlaced files hold the same pictures as their non-interlaced twins.
    for (const char* name : {"basi0g16", "basi2c16", "basi4a16", "basi6a16"}) {
        SCOPED_TRACE(name);
        std::string twin = name;
        twin[3] = 'n';
        ASSERT_EQ(Load(SuiteDir + name + ".png"), 0);
        const auto interlaced = CurrentImageRgb();
        ASSERT_EQ(Load(SuiteDir + twin + ".png"), 0);
        EXPECT_EQ(interlaced, CurrentImageRgb());
    }
}

TEST_F(PngTest, EveryCorruptSuiteFileFailsWithTheLibraryMessage)
{
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"xc1n0g08.png", "Invalid IHDR data"},
        {"xc9n2c08.png", "Invalid IHDR data"},
        {"xcrn0g04.png", "PNG file corrupted by ASCII conversion"},
        {"xcsn0g01.png", "IDAT: CRC error"},
        {"xd0n2c08.png", "Invalid IHDR data"},
        {"xd3n2c08.png", "Invalid IHDR data"},
        {"xd9n2c08.png", "Invalid IHDR data"},
        {"xdtn0g01.png", "IEND: out of place"},
        {"xhdn0g08.png", "IHDR: CRC error"},
        {"xlfn0g04.png", "PNG file corrupted by ASCII conversion"},
        {"xs1n0g01.png", "Not a PNG file"},
        {"xs2n0g01.png", "Not a PNG file"},
        {"xs4n0g01.png", "Not a PNG file"},
        {"xs7n0g01.png", "PNG file corrupted by ASCII conversion"},
    };
    std::vector<std::string> named;
    for (const auto& [name, message] : expected)
        named.push_back(name);
    EXPECT_EQ(named, SuiteFiles(true));
    for (const auto& [name, message] : expected) {
        SCOPED_TRACE(name);
        const std::string path = SuiteDir + name;
        EXPECT_EQ(Load(path), -1);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, "Error: " + message + " in PNG file: " + path);
        EXPECT_EQ(Desk().Messages[0].Caption, "QOB");
    }
}

TEST_F(PngTest, HeaderFieldsFollowTheColourType)
{
    struct Case {
        const char* Name;
        const char* TypeText;
        int TitleDepth;
        int FileDepth;
    };
    const Case cases[] = {
        {"basn0g01", "Greyscale Colour", 8, 1},
        {"basn0g16", "Greyscale Colour", 8, 16},
        {"basn2c08", "RGB Colour", 24, 24},
        {"basn2c16", "RGB Colour", 24, 48},
        {"basn3p04", "Palette Colour", 8, 4},
        {"basn4a08", "Greyscale+Alpha Colour, Alpha Channel", 8, 16},
        {"basn4a16", "Greyscale+Alpha Colour, Alpha Channel", 8, 32},
        {"basn6a08", "RGB+Alpha Colour, Alpha Channel", 32, 32},
        {"basn6a16", "RGB+Alpha Colour, Alpha Channel", 32, 64},
        {"basi0g08", "Greyscale Colour, Interlaced Image", 8, 8},
        {"basi6a08", "RGB+Alpha Colour, Interlaced Image, Alpha Channel", 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Load(SuiteDir + c.Name + ".png"), 0);
        EXPECT_EQ(CurrentImage.FileTypeText, std::string("Portable Network Graphics\n") + c.TypeText);
        EXPECT_EQ(CurrentImage.FileBitsPerPixel, c.FileDepth);
        EXPECT_EQ(CurrentImage.Title,
                  "QOB (" + std::string(c.Name) + ".png 32x32x" + std::to_string(c.TitleDepth) + " RGB)");
        EXPECT_EQ(CurrentImage.BitsPerPixel, 24); // after the load pipeline
    }
}

TEST_F(PngTest, PaletteOfGreyAndPaletteFiles)
{
    ASSERT_EQ(Load(SuiteDir + "basn0g01.png"), 0);
    EXPECT_EQ(CurrentImage.Palette[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(CurrentImage.Palette[1], (std::array<std::uint8_t, 3>{255, 255, 255}));

    ASSERT_EQ(Load(SuiteDir + "basn0g02.png"), 0);
    const std::uint8_t levels[4] = {0, 84, 168, 255};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(CurrentImage.Palette[k], (std::array<std::uint8_t, 3>{levels[k], levels[k], levels[k]}));
    // The picture shows those levels: the top-left pixel of basn0g02 is index 0, and the
    // 2-bit ramp reaches 84 in the next band.
    const auto shown = CurrentImageRgb();
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), 84) != shown.end());
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), 85) == shown.end());

    ASSERT_EQ(Load(SuiteDir + "basn0g04.png"), 0);
    EXPECT_EQ(CurrentImage.Palette[1], (std::array<std::uint8_t, 3>{17, 17, 17}));
    EXPECT_EQ(CurrentImage.Palette[15], (std::array<std::uint8_t, 3>{255, 255, 255}));

    ASSERT_EQ(Load(SuiteDir + "basn2c08.png"), 0);
    EXPECT_EQ(CurrentImage.Palette, FixedPalette332());
}

TEST_F(PngTest, IndicesPastThePaletteShowBlackNotAnEarlierPicturesColours)
{
    ASSERT_EQ(Load(SuiteDir + "basn3p08.png"), 0); // 256 PLTE entries
    PngFixture fixture;
    fixture.Width = 2;
    fixture.ColourType = 3;
    fixture.Palette = {{10, 20, 30}, {40, 50, 60}};
    fixture.Rows = {{1, 7}}; // index 7 has no entry
    ASSERT_EQ(Load(WriteTempFile("short.png", fixture.Bytes())), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{40, 50, 60, 0, 0, 0}));
}

TEST_F(PngTest, GreyAlphaIsComposedOverBlackOnTheStoredValues)
{
    PngFixture fixture;
    fixture.Width = 3;
    fixture.ColourType = 4;
    fixture.Gamma = 100000; // gamma 1.0: no conversion may be made
    fixture.Rows = {{200, 0, 200, 255, 200, 128}};
    ASSERT_EQ(Load(WriteTempFile("ga.png", fixture.Bytes())), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{0, 0, 0, 200, 200, 200, 100, 100, 100}));

    fixture.Gamma = 45455; // a file gamma of 1/2.2 changes nothing either
    ASSERT_EQ(Load(WriteTempFile("ga-gamma.png", fixture.Bytes())), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{0, 0, 0, 200, 200, 200, 100, 100, 100}));
}

TEST_F(PngTest, SixteenBitAlphaFilesAreReadAtEightBits)
{
    // 16-bit grey + alpha: high bytes, composed over black.
    PngFixture grey;
    grey.Width = 2;
    grey.ColourType = 4;
    grey.BitDepth = 16;
    grey.Rows = {{0xC8, 0x55, 0xFF, 0xFF, 0xC8, 0x55, 0x00, 0x00}};
    ASSERT_EQ(Load(WriteTempFile("ga16.png", grey.Bytes())), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{200, 200, 200, 0, 0, 0}));
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 32);

    // 16-bit RGB + alpha: the stored colours' high bytes, whatever the alpha.
    PngFixture colour;
    colour.ColourType = 6;
    colour.BitDepth = 16;
    colour.Rows = {{0x10, 0xFF, 0x20, 0x00, 0x30, 0x80, 0x00, 0x00}};
    ASSERT_EQ(Load(WriteTempFile("rgba16.png", colour.Bytes())), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{0x10, 0x20, 0x30}));
}

TEST_F(PngTest, RgbAlphaShowsTheStoredColours)
{
    PngFixture fixture;
    fixture.Width = 2;
    fixture.ColourType = 6;
    fixture.Rows = {{10, 20, 30, 0, 40, 50, 60, 255}};
    ASSERT_EQ(Load(WriteTempFile("rgba.png", fixture.Bytes())), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60}));
}

TEST_F(PngTest, CommentIsTheFirstTextCutTo250Characters)
{
    PngFixture fixture;
    fixture.Rows = {{1, 2, 3}};
    fixture.Texts = {{"Title", std::string(300, 'a')}, {"Author", "second"}};
    ASSERT_EQ(Load(WriteTempFile("text.png", fixture.Bytes())), 0);
    EXPECT_EQ(CurrentImage.CommentText, std::string(250, 'a'));

    fixture.Texts = {{"Comment", "short text"}};
    ASSERT_EQ(Load(WriteTempFile("text2.png", fixture.Bytes())), 0);
    EXPECT_EQ(CurrentImage.CommentText, "short text");
}

TEST_F(PngTest, ChunkClaimingMoreThanTheFileHoldsCostsNoMemory)
{
    // A text chunk that claims 1.5 GB where the file ends 16 bytes later: the library would
    // set aside and clear the whole claimed length before it found the end.
    PngFixture fixture;
    fixture.Rows = {{1, 2, 3}};
    std::vector<std::uint8_t> bytes = fixture.Bytes();
    const std::size_t afterHeader = 8 + 25;
    std::vector<std::uint8_t> chunk;
    PutBe32(chunk, 0x60000000);
    chunk.insert(chunk.end(), {'i', 'T', 'X', 't'});
    chunk.insert(chunk.end(), 16, 'x');
    bytes.resize(afterHeader);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    const std::string path = WriteTempFile("claims.png", bytes);
    const auto growth = PeakMemoryGrowth([&] { EXPECT_EQ(Load(path), -1); });
    if (!growth)
        GTEST_SKIP() << "the peak resident memory cannot be reset here";
    EXPECT_LT(*growth, std::uint64_t{64} << 20);
}

TEST_F(PngTest, MissingFileIsReported)
{
    const std::string path = TempPath("none.png");
    EXPECT_EQ(Load(path), -1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Unable to open file: " + path});
    EXPECT_EQ(Desk().Messages[0].Caption, "QOB");
}

TEST_F(PngTest, TooWideFileIsRefusedBeforeAnyAllocation)
{
    PngFixture fixture;
    fixture.Width = 70000;
    fixture.Rows = {};
    const std::string path = WriteTempFile("wide.png", fixture.Bytes());
    EXPECT_EQ(Load(path), -1);
    // The library names the limit in a warning, then refuses the header.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error: Invalid IHDR data in PNG file: " + path});
}

TEST_F(PngTest, HeaderFailureKeepsThePreviousDescription)
{
    ASSERT_EQ(Load(SuiteDir + "basn2c08.png"), 0);
    EXPECT_EQ(Load(SuiteDir + "xs1n0g01.png"), -1);
    EXPECT_EQ(CurrentImage.Width, 32);
    EXPECT_EQ(CurrentImage.FileTypeText, "Portable Network Graphics\nRGB Colour");
}

TEST_F(PngTest, CutFileKeepsTheRowsReadAndReportsTheLibraryError)
{
    // A noisy picture compresses badly, so cutting the file in half loses rows (and the
    // half kept is larger than the library's read size).
    PngFixture fixture;
    fixture.Width = 256;
    fixture.Height = 256;
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < fixture.Height; ++y) {
        std::vector<std::uint8_t> row(fixture.Width * 3);
        for (auto& value : row)
            value = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
        fixture.Rows.push_back(row);
    }
    std::vector<std::uint8_t> bytes = fixture.Bytes();
    bytes.resize(bytes.size() / 2);
    const std::string path = WriteTempFile("cut.png", bytes);
    EXPECT_EQ(Load(path), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text.rfind("Error: ", 0), 0u);
    EXPECT_NE(Desk().Messages[0].Text.find(" in PNG file: " + path), std::string::npos);
    // The top row was read and stored; the picture is at 24 bits.
    ASSERT_EQ(CurrentImage.BitsPerPixel, 24);
    const auto shown = CurrentImageRgb();
    EXPECT_TRUE(std::equal(fixture.Rows[0].begin(), fixture.Rows[0].end(), shown.begin()));
}

TEST_F(PngTest, CutPaletteFileLeavesTheRowsItNeverReachedBlack)
{
    // Noisy indices 1..255 compress badly, so half the file holds only the top rows.
    PngFixture fixture;
    fixture.Width = 256;
    fixture.Height = 256;
    fixture.ColourType = 3;
    fixture.Palette.push_back({255, 0, 0}); // index 0, never used by the file
    for (int k = 1; k < 256; ++k)
        fixture.Palette.push_back({static_cast<std::uint8_t>(k), 200, 100});
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < fixture.Height; ++y) {
        std::vector<std::uint8_t> row(fixture.Width);
        for (auto& value : row)
            value = static_cast<std::uint8_t>(1 + ((seed = seed * 1103515245 + 12345) >> 16) % 255);
        fixture.Rows.push_back(row);
    }
    std::vector<std::uint8_t> bytes = fixture.Bytes();
    bytes.resize(bytes.size() / 2);
    EXPECT_EQ(Load(WriteTempFile("cut.png", bytes)), -1);
    ASSERT_EQ(CurrentImage.BitsPerPixel, 24);
    const auto shown = CurrentImageRgb();
    const std::size_t rowBytes = 3 * fixture.Width;
    // The top row was read and shows its colours; the bottom row was never reached: it is
    // black, not the colour of index 0.
    for (std::uint32_t x = 0; x < fixture.Width; ++x) {
        const auto& colour = fixture.Palette[fixture.Rows[0][x]];
        ASSERT_TRUE(std::equal(colour.begin(), colour.end(), shown.begin() + 3 * x)) << x;
    }
    EXPECT_TRUE(std::all_of(shown.end() - static_cast<long>(rowBytes), shown.end(), [](std::uint8_t v) { return v == 0; }));
}

// ---- Writing ------------------------------------------------------------------------

TEST_F(PngTest, TrueColourPictureRoundTripsAsEightBitRgb)
{
    MakePicture(37, 23, 24, [](std::uint32_t y, std::uint64_t k) { return static_cast<std::uint8_t>(y * 7 + k * 13); });
    const auto before = CurrentImageRgb();
    const std::string path = TempPath("out.png");
    SaveKind = 10;
    ASSERT_EQ(WriteCurrentImage(nullptr, path), 0);
    EXPECT_TRUE(Desk().Messages.empty());

    const auto bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes[24], 8);  // bit depth
    EXPECT_EQ(bytes[25], 2);  // colour type RGB
    EXPECT_EQ(bytes[28], 0);  // no interlacing
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), "tEXt", "tEXt" + 4), bytes.end());
    ReferenceImage reference;
    ASSERT_TRUE(ReadReferencePng(path, reference));
    EXPECT_EQ(reference.Rgb, before);

    ASSERT_EQ(Load(path), 0);
    EXPECT_EQ(CurrentImageRgb(), before);
}

TEST_F(PngTest, PalettePicturesAreWrittenAtTheirOwnDepth)
{
    struct Case {
        std::uint16_t Depth;
        std::uint32_t PaletteBytes;
    };
    for (const Case c : {Case{8, 768}, Case{4, 48}, Case{1, 6}}) {
        SCOPED_TRACE(c.Depth);
        for (int k = 0; k < 256; ++k)
            CurrentImage.Palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), 9};
        MakePicture(21, 5, c.Depth, [](std::uint32_t y, std::uint64_t k) { return static_cast<std::uint8_t>(y * 31 + k * 5); });
        const std::string path = TempPath("pal" + std::to_string(c.Depth) + ".png");
        SaveKind = 10;
        ASSERT_EQ(WriteCurrentImage(nullptr, path), 0);
        const auto bytes = ReadFileBytes(path);
        EXPECT_EQ(bytes[24], c.Depth); // bit depth
        EXPECT_EQ(bytes[25], 3);       // colour type palette
        const auto plte = std::search(bytes.begin(), bytes.end(), "PLTE", "PLTE" + 4);
        ASSERT_NE(plte, bytes.end());
        EXPECT_EQ((std::uint32_t{plte[-2]} << 8) | plte[-1], c.PaletteBytes);

        // Each pixel reads back as its palette colour.
        const std::uint64_t stride = DibStride(21, c.Depth);
        const std::uint8_t* top = CurrentImage.DibBits.get() + 4 * stride;
        const unsigned index = c.Depth == 8 ? top[0] : c.Depth == 4 ? top[0] >> 4 : top[0] >> 7;
        ReferenceImage reference;
        ASSERT_TRUE(ReadReferencePng(path, reference));
        EXPECT_EQ(reference.Rgb[0], index);
        EXPECT_EQ(reference.Rgb[1], 255 - index);
        EXPECT_EQ(reference.Rgb[2], 9);
    }
}

TEST_F(PngTest, UnopenableTargetIsReported)
{
    MakePicture(4, 4, 24, [](std::uint32_t, std::uint64_t) { return 1; });
    const std::string path = TempPath("missing-folder/out.png");
    SaveKind = 10;
    EXPECT_EQ(WriteCurrentImage(nullptr, path), -1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"PNG can't open output file: " + path});
    EXPECT_EQ(Desk().Messages[0].Caption, "PNG Viewer");
}

TEST_F(PngTest, FailedWriteKeepsTheOldFile)
{
    const std::string path = WriteTempFile("keep.png", {'o', 'l', 'd'});
    std::uint32_t seed = 7;
    MakePicture(300, 300, 24, [&seed](std::uint32_t, std::uint64_t) {
        return static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    });
    // A file-size limit makes the write fail part way.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    SaveKind = 10;
    const int result = WriteCurrentImage(nullptr, path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error: Write Error in PNG file: " + path});
    EXPECT_EQ(ReadFileBytes(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_), std::filesystem::directory_iterator()), 1);
}
