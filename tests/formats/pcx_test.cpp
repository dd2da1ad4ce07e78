// The PCX reader: header checks and their messages, the run-length decoding, each plane
// layout, damaged data, and the sample suites' PCX files against reference decodings.
#include <array>
#include <fstream>
#include <sstream>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/text.h"
#include "tests/formats/corpus_pixels.h"
#include "tests/support/corpus_manifest.h"

namespace {

struct PcxFields {
    std::uint8_t Manufacturer = 0x0A;
    std::uint8_t BitsPerPixel = 8; // of one plane
    std::uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    std::uint8_t Planes = 1;
    std::uint16_t BytesPerLine = 1;
    std::array<std::uint8_t, 48> HeaderPalette{};
};

void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The 256-colour palette of the test files: entry i is (i, 255 - i, i / 2).
std::array<std::uint8_t, 3> TestColour(unsigned i)
{
    return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2)};
}

// A PCX file: the 128-byte header, the encoded lines and, when asked, the palette block
// (marker 0x0C and the test palette).
std::vector<std::uint8_t> MakePcx(const PcxFields& fields, const std::vector<std::uint8_t>& data,
                                  bool paletteBlock = false, std::uint8_t marker = 0x0C)
{
    std::vector<std::uint8_t> bytes(128, 0);
    bytes[0] = fields.Manufacturer;
    bytes[1] = 5; // version
    bytes[2] = 1; // encoding
    bytes[3] = fields.BitsPerPixel;
    PutLe16(bytes, 4, fields.XMin);
    PutLe16(bytes, 6, fields.YMin);
    PutLe16(bytes, 8, fields.XMax);
    PutLe16(bytes, 10, fields.YMax);
    std::copy(fields.HeaderPalette.begin(), fields.HeaderPalette.end(), bytes.begin() + 16);
    bytes[65] = fields.Planes;
    PutLe16(bytes, 66, fields.BytesPerLine);
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (paletteBlock) {
        bytes.push_back(marker);
        for (unsigned i = 0; i < 256; ++i) {
            const auto colour = TestColour(i);
            bytes.insert(bytes.end(), colour.begin(), colour.end());
        }
    }
    return bytes;
}

// A header palette whose entry i is (16 i, 255 - 16 i, i).
std::array<std::uint8_t, 48> Ramp16()
{
    std::array<std::uint8_t, 48> palette{};
    for (unsigned i = 0; i < 16; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>(16 * i);
        palette[3 * i + 1] = static_cast<std::uint8_t>(255 - 16 * i);
        palette[3 * i + 2] = static_cast<std::uint8_t>(i);
    }
    return palette;
}

std::vector<std::uint8_t> RgbOf(std::initializer_list<std::array<std::uint8_t, 3>> pixels)
{
    std::vector<std::uint8_t> rgb;
    for (const auto& pixel : pixels)
        rgb.insert(rgb.end(), pixel.begin(), pixel.end());
    return rgb;
}

class PcxTest : public HeadlessTest {
protected:
    int Load(const std::vector<std::uint8_t>& bytes)
    {
        path_ = WriteTempFile("picture.pcx", bytes);
        return LoadPicture(path_);
    }
    std::string path_;
};

TEST_F(PcxTest, RefusesBadHeadersWithTheirMessages)
{
    PcxFields eight;
    eight.XMax = 9;
    eight.BytesPerLine = 10;
    const std::vector<std::uint8_t> line(10, 1);

    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        const char* Message; // %s: the path
        const char* Caption;
    };
    PcxFields badMaker = eight;
    badMaker.Manufacturer = 0x05;
    PcxFields twoPlanes = eight;
    twoPlanes.BitsPerPixel = 1;
    twoPlanes.Planes = 2;
    PcxFields rgba = eight;
    rgba.Planes = 4;
    PcxFields twoBits = eight;
    twoBits.BitsPerPixel = 2;
    PcxFields shortLines = eight;
    shortLines.BytesPerLine = 9; // 10 pixels of 8 bits need 10 bytes
    PcxFields backwards = eight;
    backwards.XMin = 5;
    backwards.XMax = 4;
    PcxFields tooWide = eight;
    tooWide.XMin = 0;
    tooWide.XMax = 65535; // 65536 pixels
    tooWide.BytesPerLine = 65535;

    const std::vector<Case> cases = {
        {"127-byte file", std::vector<std::uint8_t>(127, 0x0A), "File: %s is too short for PCX header", ""},
        {"manufacturer 0x05", MakePcx(badMaker, line, true), "Screen file: %s is not a valid ZSoft file", "QOB"},
        {"two 1-bit planes", MakePcx(twoPlanes, line), "Screen file: %s is not a valid ZSoft file", "QOB"},
        {"four 8-bit planes", MakePcx(rgba, line), "Screen file: %s is not a valid ZSoft file", "QOB"},
        {"one 2-bit plane", MakePcx(twoBits, line), "Screen file: %s is not a valid ZSoft file", "QOB"},
        {"bytes per line below the width", MakePcx(shortLines, line, true),
         "Screen file: %s is not a valid ZSoft file", "QOB"},
        {"xmax below xmin", MakePcx(backwards, line, true), "Screen file: %s is not a valid ZSoft file", "QOB"},
        {"width 65536", MakePcx(tooWide, line, true), "Screen file: %s is not a valid ZSoft file", "QOB"},
        {"palette marker 0x0A", MakePcx(eight, line, true, 0x0A),
         "File %s not a 256 colour PCX file. C = <a>, should be <0x0c>", "QOB"},
        {"8-bit file too short for its palette", MakePcx(eight, line),
         "File %s not a 256 colour PCX file. C = <0>, should be <0x0c>", "QOB"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        Desk().Messages.clear();
        CurrentImage.Width = 7;
        CurrentImage.Height = 9;
        CurrentImage.FileTypeText = "before";
        EXPECT_LT(Load(test.Bytes), 0);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, FormatText(test.Message, path_.c_str()));
        EXPECT_EQ(Desk().Messages[0].Caption, test.Caption);
        // The failed header phase leaves the picture's description as it was.
        EXPECT_EQ(CurrentImage.Width, 7);
        EXPECT_EQ(CurrentImage.Height, 9);
        EXPECT_EQ(CurrentImage.FileTypeText, "before");
    }
}

TEST_F(PcxTest, EightBitRunsAndSizeFromTheWindowCorners)
{
    PcxFields fields;
    fields.XMin = 10;
    fields.XMax = 19; // width 10
    fields.YMin = 3;
    fields.YMax = 4;  // height 2
    fields.BytesPerLine = 10;
    const std::vector<std::uint8_t> data = {
        0xC3, 0x7F,             // three 0x7F
        0xC0, 0x55,             // a run of none
        0x01, 0x02, 0xC5, 0xC8, // 1, 2, then five 0xC8 (a value above 0xC0 needs a run)
        0xCA, 0x09,             // the whole second line: ten 9s
    };
    ASSERT_EQ(Load(MakePcx(fields, data, true)), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(CurrentImage.Width, 10);
    EXPECT_EQ(CurrentImage.Height, 2);
    EXPECT_EQ(CurrentImage.FileTypeText, "PCX\n");
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 8);
    EXPECT_EQ(CurrentImage.Title, "QOB (picture.pcx 10x2x8 RGB)");
    std::vector<std::uint8_t> expected;
    for (unsigned index : {0x7F, 0x7F, 0x7F, 0x01, 0x02, 0xC8, 0xC8, 0xC8, 0xC8, 0xC8}) {
        const auto colour = TestColour(index);
        expected.insert(expected.end(), colour.begin(), colour.end());
    }
    for (int k = 0; k < 10; ++k)
        expected.insert(expected.end(), {9, 246, 4});
    EXPECT_EQ(CurrentImageRgb(), expected);
}

TEST_F(PcxTest, FourOneBitPlanesKeepTheLastPixelOfAnOddWidth)
{
    PcxFields fields;
    fields.BitsPerPixel = 1;
    fields.Planes = 4;
    fields.XMax = 2; // width 3
    fields.YMax = 1; // height 2
    fields.BytesPerLine = 1;
    fields.HeaderPalette = Ramp16();
    // Line 0: indices 5, 10, 15; plane k holds bit k of each (pixel 0 in bit 7).
    // Line 1: one run of 0xFF across all four planes: indices 15, 15, 15.
    const std::vector<std::uint8_t> data = {0xA0, 0x60, 0xA0, 0x60, 0xC4, 0xFF};
    ASSERT_EQ(Load(MakePcx(fields, data)), 0);
    EXPECT_EQ(CurrentImage.Title, "QOB (picture.pcx 3x2x4 RGB)");
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 4);
    EXPECT_EQ(CurrentImageRgb(), RgbOf({{80, 175, 5}, {160, 95, 10}, {240, 15, 15}, //
                                        {240, 15, 15}, {240, 15, 15}, {240, 15, 15}}));
}

TEST_F(PcxTest, OnePlaneLayouts)
{
    // Monochrome: 0 black and 1 white whatever the header palette says.
    PcxFields mono;
    mono.BitsPerPixel = 1;
    mono.XMax = 9; // width 10
    mono.BytesPerLine = 2;
    mono.HeaderPalette = Ramp16();
    ASSERT_EQ(Load(MakePcx(mono, {0xA5, 0x40})), 0);
    const std::array<std::uint8_t, 3> b{0, 0, 0}, w{255, 255, 255};
    EXPECT_EQ(CurrentImageRgb(), RgbOf({w, b, w, b, b, w, b, w, b, w}));

    // Packed 4-bit: the first pixel in the high nibble, colours from the header.
    PcxFields packed;
    packed.BitsPerPixel = 4;
    packed.XMax = 2; // width 3
    packed.BytesPerLine = 2;
    packed.HeaderPalette = Ramp16();
    ASSERT_EQ(Load(MakePcx(packed, {0x12, 0x30})), 0);
    EXPECT_EQ(CurrentImageRgb(), RgbOf({{16, 239, 1}, {32, 223, 2}, {48, 207, 3}}));
}

TEST_F(PcxTest, TrueColourPlanesAndARunAcrossThem)
{
    PcxFields fields;
    fields.Planes = 3;
    fields.XMax = 1; // width 2
    fields.YMax = 1; // height 2
    fields.BytesPerLine = 2;
    // Line 0: red 10 20, green 30 40, blue 50 60. Line 1: one run of six 0x77.
    const std::vector<std::uint8_t> data = {10, 20, 30, 40, 50, 60, 0xC6, 0x77};
    ASSERT_EQ(Load(MakePcx(fields, data)), 0);
    EXPECT_EQ(CurrentImage.Title, "QOB (picture.pcx 2x2x24 RGB)");
    EXPECT_EQ(CurrentImageRgb(), RgbOf({{10, 30, 50}, {20, 40, 60}, {0x77, 0x77, 0x77}, {0x77, 0x77, 0x77}}));
}

TEST_F(PcxTest, DamagedLines)
{
    PcxFields fields;
    fields.Planes = 3;
    fields.XMax = 1;
    fields.YMax = 1;
    fields.BytesPerLine = 2;
    // The data ends two bytes into line 1: the rest of that line keeps line 0's bytes,
    // and the load succeeds without a message.
    ASSERT_EQ(Load(MakePcx(fields, {10, 20, 30, 40, 50, 60, 11, 21})), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(CurrentImageRgb(), RgbOf({{10, 30, 50}, {20, 40, 60}, {11, 30, 50}, {21, 40, 60}}));

    // A run that passes the end of a line carries on into the next one.
    PcxFields packed;
    packed.BitsPerPixel = 4;
    packed.XMax = 1; // width 2
    packed.YMax = 1;
    packed.BytesPerLine = 1;
    packed.HeaderPalette = Ramp16();
    ASSERT_EQ(Load(MakePcx(packed, {0xC2, 0xAB})), 0);
    EXPECT_EQ(CurrentImageRgb(), RgbOf({{160, 95, 10}, {176, 79, 11}, {160, 95, 10}, {176, 79, 11}}));

    // A run byte at the very end without its value byte ends the data.
    ASSERT_EQ(Load(MakePcx(packed, {0xAB, 0xC5})), 0);
    EXPECT_EQ(CurrentImageRgb(), RgbOf({{160, 95, 10}, {176, 79, 11}, {160, 95, 10}, {176, 79, 11}}));
}

// The sample suites' PCX files. Each decodes to ImageMagick's pixels unless listed here.
struct PcxSample {
    const char* Path;
    enum Outcome { Refused, InvertedReference, PaletteAfterPadding } Expect;
    const char* Reason;
};

const PcxSample PcxExceptions[] = {
    {"kimageformats/read/pcx/CGA_FSD.pcx", PcxSample::Refused, "one plane of 2 bits"},
    {"kimageformats/read/pcx/ICONDOC.pcx", PcxSample::Refused, "three planes of 1 bit"},
    {"kimageformats/read/pcx/dice_rgba.pcx", PcxSample::Refused, "four planes of 8 bits"},
    {"pillow/01r_00.pcx", PcxSample::Refused, "12 bytes per line for 88 pixels of 8 bits"},
    {"pillow/ossfuzz-4836216264589312.pcx", PcxSample::Refused, "two 1-bit planes of 0 bytes per line"},
    // ImageMagick shows monochrome files with the two colours the other way round; the
    // reader's black 0 and white 1 agree with the 8-bit version of the same test card
    // (ccbug_463951.pcx).
    {"kimageformats/read/pcx/mono.pcx", PcxSample::InvertedReference, "monochrome: 0 black, 1 white"},
    {"pillow/pil184.pcx", PcxSample::InvertedReference, "monochrome: 0 black, 1 white"},
    // 20 zero bytes lie between the pixel data and the palette block at the end of the
    // file. ImageMagick takes the palette right after the pixel data; without the
    // padding both decode alike.
    {"kimageformats/read/pcx/ccbug_463951.pcx", PcxSample::PaletteAfterPadding,
     "palette block at the end of the file, after padding"},
};

std::vector<std::string> CorpusFiles(const char* extension)
{
    std::vector<std::string> files;
    for (const CorpusEntry& entry : ReadCorpusManifest()) {
        const std::string& path = entry.Path;
        const std::size_t dot = path.rfind('.');
        if (entry.Class != "reference" && entry.Class != "doc" && dot != std::string::npos &&
            StartsWithNoCase(std::string_view(path).substr(dot), extension) && path.size() - dot == 4)
            files.push_back(path);
    }
    return files;
}

TEST_F(PcxTest, SampleSuitesDecodeLikeTheReferenceOrAreRefused)
{
    if (!corpus_pixels::HaveImageMagick())
        GTEST_SKIP() << "no " << corpus_pixels::ImageMagick;
    const std::vector<std::string> files = CorpusFiles(".pcx");
    ASSERT_GE(files.size(), 16u);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string path = std::string(QOB_CORPUS_DIR) + "/" + name;
        const PcxSample* exception = nullptr;
        for (const PcxSample& sample : PcxExceptions)
            if (name == sample.Path)
                exception = &sample;
        Desk().Messages.clear();
        const int result = LoadPicture(path);
        if (exception && exception->Expect == PcxSample::Refused) {
            SCOPED_TRACE(exception->Reason);
            EXPECT_LT(result, 0);
            ASSERT_EQ(Desk().Messages.size(), 1u);
            EXPECT_EQ(Desk().Messages[0].Text, FormatText("Screen file: %s is not a valid ZSoft file", path.c_str()));
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(Desk().Messages.empty());
        std::string source = path;
        if (exception && exception->Expect == PcxSample::PaletteAfterPadding) {
            std::vector<std::uint8_t> bytes = ReadFileBytes(path);
            const auto block = bytes.end() - 769;
            ASSERT_TRUE(std::all_of(block - 20, block, [](std::uint8_t b) { return b == 0; }));
            bytes.erase(block - 20, block);
            source = WriteTempFile("unpadded.pcx", bytes);
        }
        ReferenceImage reference;
        ASSERT_TRUE(corpus_pixels::ConvertToPpm(source, TempPath("reference.ppm"), reference));
        if (exception && exception->Expect == PcxSample::InvertedReference)
            for (std::uint8_t& sample : reference.Rgb)
                sample = static_cast<std::uint8_t>(255 - sample);
        EXPECT_TRUE(corpus_pixels::SamePixels(reference, 0));
    }
}

} // namespace
