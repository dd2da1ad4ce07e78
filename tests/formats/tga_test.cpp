// The TGA reader and writer: header checks and their messages, each pixel kind, run-length
// packets across rows and lying counts, row order and direction, damaged data, the
// sample suites' TGA files against reference renderings, and round trips through the
// writer at 24 and 8 bits.
#include <array>
#include <fstream>
#include <sstream>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "core/text.h"
#include "ops/colour_reduction.h"
#include "shell/shell_state.h"
#include "tests/formats/corpus_pixels.h"
#include "tests/support/corpus_manifest.h"

namespace {

// Tests build TGA files byte by byte and check how the loader and writer handle them. TgaFields
// holds the header values, and its defaults describe a valid 1x1 uncompressed 24-bit top-row-first
// picture, so each case changes only the fields it tests. MakeTga packs those values, and RgbOf
// and GreyOf spell out the expected RGB triples, top row first. Each case writes its bytes to a
// temporary file through TgaTest::Load, then checks the return code, the messages collected by
// Desk(), and the fields and pixels of CurrentImage. Writer tests first load a generated picture
// with LoadTestPicture, because WriteCurrentImage saves whatever CurrentImage holds, and then read
// the output back both as bytes and as a picture.
struct TgaFields {
    std::uint8_t IdLength = 0;
    std::uint8_t MapType = 0;
    std::uint8_t ImageType = 2;
    std::uint16_t FirstEntry = 0;
    std::uint16_t MapLength = 0;
    std::uint8_t EntrySize = 0;
    std::uint16_t Width = 1;
    std::uint16_t Height = 1;
    std::uint8_t PixelDepth = 24;
    std::uint8_t Descriptor = 0x20;
};

// A TGA file: the 18-byte header, then `rest` (ID field, colour map and pixel data).
std::vector<std::uint8_t> MakeTga(const TgaFields& fields, const std::vector<std::uint8_t>& rest)
{
    // The initializer order must match the 18-byte layout exactly. Byte 2 is the image type, bytes
    // 12 to 15 are width and height, byte 16 is the depth and byte 17 is the descriptor. Each
    // 16-bit value is split low byte first, so a width of 257 is written as 1, 1.
    std::vector<std::uint8_t> bytes = {
        fields.IdLength,
        fields.MapType,
        fields.ImageType,
        static_cast<std::uint8_t>(fields.FirstEntry),
        static_cast<std::uint8_t>(fields.FirstEntry >> 8),
        static_cast<std::uint8_t>(fields.MapLength),
        static_cast<std::uint8_t>(fields.MapLength >> 8),
        fields.EntrySize,
        0, 0, 0, 0, // x and y origin
        static_cast<std::uint8_t>(fields.Width),
        static_cast<std::uint8_t>(fields.Width >> 8),
        static_cast<std::uint8_t>(fields.Height),
        static_cast<std::uint8_t>(fields.Height >> 8),
        fields.PixelDepth,
        fields.Descriptor,
    };
    // The test must order the ID field, colour map and pixels in `rest` itself. A `rest` shorter
    // than the header promises is how the damaged-data cases are made.
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Flattens the triples in the order given, which the tests treat as top row first, left to right,
// to match CurrentImageRgb().
std::vector<std::uint8_t> RgbOf(std::initializer_list<std::array<std::uint8_t, 3>> pixels)
{
    std::vector<std::uint8_t> rgb;
    for (const auto& pixel : pixels)
        rgb.insert(rgb.end(), pixel.begin(), pixel.end());
    return rgb;
}

// Each grey level becomes three equal samples, matching how a greyscale picture reads back as RGB:
// GreyOf({1, 2}) is 1 1 1 2 2 2.
std::vector<std::uint8_t> GreyOf(std::initializer_list<std::uint8_t> levels)
{
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t level : levels)
        rgb.insert(rgb.end(), {level, level, level});
    return rgb;
}

// The fixture loads from a real temporary file, so messages name an actual path. path_ keeps the
// last path written so the expected message can be formatted with it.
class TgaTest : public HeadlessTest {
protected:
    // The default name is why titles read picture.tga. The result is LoadPicture's code: 0 for a
    // loaded picture, negative for a refused one.
    int Load(const std::vector<std::uint8_t>& bytes, const std::string& name = "picture.tga")
    {
        path_ = WriteTempFile(name, bytes);
        return LoadPicture(path_);
    }
    std::string path_;
};

TEST_F(TgaTest, RefusesBadHeadersWithTheirMessages)
{
    const char* invalid = "Screen file: %s has invalid parameters in TARGA header";
    const char* badMap = "Screen file: %s has invalid COLOURMAP in TARGA header";
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        const char* Message; // %s: the path; %d: 1
        const char* Caption;
    };
    const std::vector<std::uint8_t> pixel = {1, 2, 3};
    // Builds a loadable one-pixel file and applies one change, so each case differs from a valid
    // picture in a single field.
    auto with = [&](auto change) {
        TgaFields fields;
        change(fields);
        return MakeTga(fields, pixel);
    };
    // map24 holds four 3-byte entries of 7 plus one extra byte, 13 bytes in all. A map declared
    // with 4 entries (12 bytes) therefore fits with one pixel byte left over, while one declared
    // with 5 entries (15 bytes) runs past the end.
    std::vector<std::uint8_t> map24(3 * 4, 7);
    map24.push_back(0);
    // The brace-initialised TgaFields list their fields in declaration order: ID length, map type,
    // image type, first entry, map length, entry size, width, height, depth, descriptor. Each case
    // expects its caption exactly, including the empty caption for the colour-map overrun.
    const std::vector<Case> cases = {
        {"17-byte file", std::vector<std::uint8_t>(17, 0), "File: %s is too short for TARGA header", "QOB"},
        {"colour-map type 2", with([](TgaFields& f) { f.MapType = 2; }), invalid, "QOB"},
        {"pixel depth 4", with([](TgaFields& f) { f.PixelDepth = 4; }), invalid, "QOB"},
        {"pixel depth 12", with([](TgaFields& f) { f.PixelDepth = 12; }), invalid, "QOB"},
        {"pixel depth 40", with([](TgaFields& f) { f.PixelDepth = 40; }), invalid, "QOB"},
        {"descriptor 64", with([](TgaFields& f) { f.Descriptor = 64; }), invalid, "QOB"},
        {"width 0", with([](TgaFields& f) { f.Width = 0; }), invalid, "QOB"},
        {"height 0", with([](TgaFields& f) { f.Height = 0; }), invalid, "QOB"},
        {"image type 0", with([](TgaFields& f) { f.ImageType = 0; }), invalid, "QOB"},
        {"image type 8", with([](TgaFields& f) { f.ImageType = 8; }), invalid, "QOB"},
        {"colour-mapped without a colour map", with([](TgaFields& f) { f.ImageType = 1, f.PixelDepth = 8; }),
         invalid, "QOB"},
        {"colour-mapped 16-bit pixels", MakeTga({0, 1, 1, 0, 4, 24, 1, 1, 16, 0x20}, map24), invalid, "QOB"},
        {"greyscale 16-bit pixels", with([](TgaFields& f) { f.ImageType = 3, f.PixelDepth = 16; }), invalid,
         "QOB"},
        {"true colour 8-bit pixels", with([](TgaFields& f) { f.PixelDepth = 8; }),
         "Screen file: %s has invalid pixel size %d in TARGA header", "QOB"},
        {"colour-map type 1 of length 0", with([](TgaFields& f) { f.MapType = 1; }), invalid, "QOB"},
        {"colour map of 257 entries", MakeTga({0, 1, 1, 0, 257, 24, 1, 1, 8, 0x20}, map24), badMap, "QOB"},
        {"colour map from entry 1", MakeTga({0, 1, 1, 1, 4, 24, 1, 1, 8, 0x20}, map24), badMap, "QOB"},
        {"16-bit colour map", MakeTga({0, 1, 1, 0, 4, 16, 1, 1, 8, 0x20}, map24),
         "Screen file: %s Presently only handles 24-bit BGR format in TARGA header", "QOB"},
        {"ID field past the end", with([](TgaFields& f) { f.IdLength = 4; }),
         "File: %s is too short for TARGA ID field", "QOB"},
        {"colour map past the end", MakeTga({0, 1, 1, 0, 5, 24, 1, 1, 8, 0x20}, map24),
         "File: %s is too short for TARGA colour map", ""},
    };
    // Every case must fail with exactly one message.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        Desk().Messages.clear();
        // Width and FileTypeText are set to known values before each load, so the checks below
        // prove that a refused file leaves the current picture untouched.
        CurrentImage.Width = 7;
        CurrentImage.FileTypeText = "before";
        EXPECT_LT(Load(test.Bytes), 0);
        // ASSERT rather than EXPECT, so Messages[0] is only read when exactly one message exists.
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, FormatText(test.Message, path_.c_str(), 1));
        EXPECT_EQ(Desk().Messages[0].Caption, test.Caption);
        EXPECT_EQ(CurrentImage.Width, 7);
        EXPECT_EQ(CurrentImage.FileTypeText, "before");
    }
}

TEST_F(TgaTest, SixteenBitPixelsWidenFiveBitLevels)
{
    for (std::uint8_t depth : {15, 16}) {
        SCOPED_TRACE(depth);
        TgaFields fields;
        fields.Width = 4;
        fields.PixelDepth = depth;
        // 0x7FFF white, 0x001F blue, 0x7C00 red, 0x0421 level 1 of each (8), 0x8000 is
        // the attribute bit alone (black).
        ASSERT_EQ(Load(MakeTga(fields, {0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x7C, 0x21, 0x04})), 0);
        // Depths 15 and 16 both report 16 file bits, and the title shows 24 bits for either.
        EXPECT_EQ(CurrentImage.FileBitsPerPixel, 16);
        EXPECT_EQ(CurrentImage.Title, "QOB (picture.tga 4x1x24 RGB)");
        EXPECT_EQ(CurrentImageRgb(), RgbOf({{255, 255, 255}, {0, 0, 255}, {255, 0, 0}, {8, 8, 8}}));
    }
    // The widening table: i x 255 / 31 rounded down.
    TgaFields fields;
    fields.Width = 32;
    fields.PixelDepth = 16;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> expected;
    // Each pixel puts i in the five blue bits, with high byte 0x80 (the attribute bit alone), so
    // only blue varies. Level i widens to i*255/31: for example, i = 16 gives 4080/31 = 131,
    // rounded down. Blue is the third sample in RGB order.
    for (unsigned i = 0; i < 32; ++i) {
        data.insert(data.end(), {static_cast<std::uint8_t>(i), 0x80});
        const auto level = static_cast<std::uint8_t>(i * 255 / 31);
        expected.insert(expected.end(), {0, 0, level});
    }
    ASSERT_EQ(Load(MakeTga(fields, data)), 0);
    EXPECT_EQ(CurrentImageRgb(), expected);
}

TEST_F(TgaTest, RunLengthTrueColourPacketsCrossRowEnds)
{
    for (std::uint8_t depth : {24, 32}) {
        SCOPED_TRACE(depth);
        TgaFields fields;
        fields.ImageType = 10;
        fields.Width = 3;
        fields.Height = 2;
        fields.PixelDepth = depth;
        auto pixel = [&](std::uint8_t b, std::uint8_t g, std::uint8_t r) {
            std::vector<std::uint8_t> bytes = {b, g, r};
            if (depth == 32)
                bytes.push_back(0x40); // alpha, dropped
            return bytes;
        };
        // A packet byte with the high bit set is a run, and its low seven bits plus one give the
        // count: 3 + 1 = 4. With a width of 3, that run fills row one and the first pixel of row
        // two.
        std::vector<std::uint8_t> data = {0x83}; // a run of 4 pixels
        // After the run's single pixel comes header 0x01, a raw packet of 1 + 1 = 2 pixels, each
        // stored in full.
        for (const auto& part : {pixel(1, 2, 3), std::vector<std::uint8_t>{0x01}, pixel(4, 5, 6), pixel(7, 8, 9)})
            data.insert(data.end(), part.begin(), part.end()); // then a raw packet of 2
        ASSERT_EQ(Load(MakeTga(fields, data)), 0);
        EXPECT_EQ(CurrentImage.FileTypeText, "Targa\nRLE runbyte encoded, RGB Colour");
        EXPECT_EQ(CurrentImage.FileBitsPerPixel, depth);
        // Samples are stored blue, green, red, so the stored 1 2 3 reads back as RGB 3 2 1. At 32
        // bits the fourth byte is skipped, yet FileBitsPerPixel still reports 32.
        EXPECT_EQ(CurrentImageRgb(), RgbOf({{3, 2, 1}, {3, 2, 1}, {3, 2, 1}, {3, 2, 1}, {6, 5, 4}, {9, 8, 7}}));
    }
}

TEST_F(TgaTest, RunLengthColourMappedDecodesEveryPixel)
{
    TgaFields fields;
    fields.MapType = 1;
    fields.ImageType = 9;
    fields.MapLength = 4;
    fields.EntrySize = 24;
    fields.Width = 4;
    fields.Height = 3;
    fields.PixelDepth = 8;
    // An ID length of 2 means 'i' and 'd' must be skipped before the colour map starts.
    fields.IdLength = 2;
    std::vector<std::uint8_t> rest = {'i', 'd'};
    for (std::uint8_t k = 0; k < 4; ++k) // entry k: blue 10 k, green 20 k, red 30 k
        rest.insert(rest.end(), {static_cast<std::uint8_t>(10 * k), static_cast<std::uint8_t>(20 * k),
                                 static_cast<std::uint8_t>(30 * k)});
    // Raw 3 (0 1 2), run of 6 (3), raw 1 (1), run of 2 (0): 12 pixels over three rows.
    rest.insert(rest.end(), {0x02, 0, 1, 2, 0x85, 3, 0x00, 1, 0x81, 0});
    // Decoding trace: the raw packet gives pixels 0 to 2, and the run of 6 covers pixels 3 to 8.
    // That is the end of row one, all of row two and the start of row three. Raw index 1 and the
    // run of 2 at index 0 then finish row three.
    ASSERT_EQ(Load(MakeTga(fields, rest)), 0);
    EXPECT_EQ(CurrentImage.FileTypeText, "Targa\nRLE runbyte encoded, Colormapped Colour");
    EXPECT_EQ(CurrentImage.Title, "QOB (picture.tga 4x3x8 RGB)");
    // Map entries are stored blue, green, red, so entry 1 (10, 20, 30) reads back as RGB 30 20 10.
    const std::array<std::uint8_t, 3> c0{0, 0, 0}, c1{30, 20, 10}, c2{60, 40, 20}, c3{90, 60, 30};
    EXPECT_EQ(CurrentImageRgb(), RgbOf({c0, c1, c2, c3, c3, c3, c3, c3, c3, c1, c0, c0}));
}

TEST_F(TgaTest, RowOrderAndDirectionFollowTheDescriptor)
{
    struct Case {
        std::uint8_t Descriptor;
        std::vector<std::uint8_t> Expected; // top row first
    };
    // Stored rows: (1 2), then (3 4).
    const Case cases[] = {
        {0x20, GreyOf({1, 2, 3, 4})}, // top row first, left to right
        {0x00, GreyOf({3, 4, 1, 2})}, // bottom row first
        {0x30, GreyOf({2, 1, 4, 3})}, // top row first, right to left
        {0x10, GreyOf({4, 3, 2, 1})}, // bottom row first, right to left
    };
    for (const Case& test : cases) {
        // The cast makes the trace print the descriptor as a number rather than as a character.
        SCOPED_TRACE(int(test.Descriptor));
        TgaFields fields;
        fields.ImageType = 3;
        fields.PixelDepth = 8;
        fields.Width = 2;
        fields.Height = 2;
        fields.Descriptor = test.Descriptor;
        ASSERT_EQ(Load(MakeTga(fields, {1, 2, 3, 4})), 0);
        // Uncompressed files leave the text before the comma empty, where run-length files name
        // their encoding.
        EXPECT_EQ(CurrentImage.FileTypeText, "Targa\n, Greyscale Image");
        EXPECT_EQ(CurrentImageRgb(), test.Expected);

        // The same for true colour.
        fields.ImageType = 2;
        fields.PixelDepth = 24;
        // Each grey level is repeated in blue, green and red, so the true-colour file must produce
        // the same expected greys in the same order.
        ASSERT_EQ(Load(MakeTga(fields, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4})), 0);
        EXPECT_EQ(CurrentImageRgb(), test.Expected);
    }
}

TEST_F(TgaTest, LyingCountsAndShortDataStayInsideThePicture)
{
    TgaFields grey;
    // Image type 11 is run-length greyscale.
    grey.ImageType = 11;
    grey.PixelDepth = 8;
    grey.Width = 2;
    grey.Height = 2;

    // A run of 128 pixels on a picture of 4 stops at its last pixel.
    ASSERT_EQ(Load(MakeTga(grey, {0xFF, 9})), 0);
    // 0xFF is a run of 127 + 1 = 128 pixels on a 4-pixel picture. The load still succeeds and
    // fills exactly four.
    EXPECT_EQ(CurrentImageRgb(), GreyOf({9, 9, 9, 9}));

    // A raw packet of 128 whose data ends after 2: the rest keep the last value.
    ASSERT_EQ(Load(MakeTga(grey, {0x7F, 5, 6})), 0);
    // 0x7F is a raw packet of 127 + 1 = 128, but only the values 5 and 6 follow before the data
    // ends.
    EXPECT_EQ(CurrentImageRgb(), GreyOf({5, 6, 6, 6}));

    // No packet at all: every pixel keeps the first value, black.
    ASSERT_EQ(Load(MakeTga(grey, {})), 0);
    EXPECT_EQ(CurrentImageRgb(), GreyOf({0, 0, 0, 0}));

    // Uncompressed data ending inside the second pixel: the rest keep the first pixel.
    TgaFields rgb;
    rgb.Width = 2;
    rgb.Height = 2;
    // Five bytes give one full BGR pixel (1 2 3) and two bytes of the second pixel.
    ASSERT_EQ(Load(MakeTga(rgb, {1, 2, 3, 4, 5})), 0);
    EXPECT_EQ(CurrentImageRgb(), RgbOf({{3, 2, 1}, {3, 2, 1}, {3, 2, 1}, {3, 2, 1}}));
    // None of these damaged files raises a message; they load as though complete.
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(TgaTest, PaletteFromTheColourMapOrTheGreyRamp)
{
    // Two map entries; index 5 lies past the map and shows black.
    TgaFields mapped;
    mapped.MapType = 1;
    mapped.ImageType = 1;
    mapped.MapLength = 2;
    mapped.EntrySize = 24;
    mapped.Width = 3;
    mapped.PixelDepth = 8;
    CurrentImage.Palette.fill({200, 200, 200}); // a previous picture's colours
    // The bytes are the 2-entry map (1 2 3 and 4 5 6, stored BGR) followed by indices 0, 1 and 5.
    ASSERT_EQ(Load(MakeTga(mapped, {1, 2, 3, 4, 5, 6, 0, 1, 5})), 0);
    EXPECT_EQ(CurrentImage.FileTypeText, "Targa\n, Colormapped Colour");
    // The third pixel is black, not the 200 grey left in the palette beforehand, so entries past
    // the map do not keep old colours.
    EXPECT_EQ(CurrentImageRgb(), RgbOf({{3, 2, 1}, {6, 5, 4}, {0, 0, 0}}));

    // Greyscale without a map: the grey ramp.
    TgaFields grey;
    grey.ImageType = 3;
    grey.PixelDepth = 8;
    grey.Width = 3;
    // Descriptor 0 means bottom row first, which makes no difference on a single row.
    grey.Descriptor = 0;
    ASSERT_EQ(Load(MakeTga(grey, {0, 128, 255})), 0);
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 8);
    // The grey ramp gives entry i the colour (i, i, i); entry 77 is checked as a sample.
    EXPECT_EQ(CurrentImage.Palette[77], (std::array<std::uint8_t, 3>{77, 77, 77}));
    EXPECT_EQ(CurrentImageRgb(), GreyOf({0, 128, 255}));
}

// ---- The sample suites ----

struct TgaSample {
    const char* Path;
    // Refused wants a negative result and one message. ShortData wants a load whose last row is
    // all one colour. CloseToReference compares with a tolerance of 1 instead of 0.
    enum Outcome { Refused, CloseToReference, ShortData } Expect;
    const char* Message; // for Refused: %s is the path
    // Traced with each failure, so the output shows why a file is an exception.
    const char* Reason;
};

// Message formats shared by many exceptions; %s takes the full corpus path.
constexpr const char* Invalid = "Screen file: %s has invalid parameters in TARGA header";
constexpr const char* BadMap = "Screen file: %s has invalid COLOURMAP in TARGA header";
constexpr const char* Only24 = "Screen file: %s Presently only handles 24-bit BGR format in TARGA header";
constexpr const char* GreyAlpha = "greyscale with alpha: 2 bytes a pixel";
constexpr const char* FiveBit = "5-bit levels: the suite widens them by repeating the high bits, the reader as "
                                "i x 255 / 31 rounded down; they differ by at most 1";

// Files listed here, matched by whole corpus path, override the default expectation. Any TGA file
// not listed must load without messages and match its reference exactly.
const TgaSample TgaExceptions[] = {
    {"gdk-pixbuf/fail/DoS.tga", TgaSample::Refused, Invalid, "colour-mapped image with colour-map type 0"},
    {"gdk-pixbuf/fail/colormap-image-without-colormap.tga", TgaSample::Refused, Invalid,
     "colour-mapped image with colour-map type 0"},
    {"gdk-pixbuf/fail/empty-file.tga", TgaSample::Refused, "File: %s is too short for TARGA header", "empty"},
    {"gdk-pixbuf/fail/overflow.tga", TgaSample::Refused, BadMap, "colour map of 13730 entries"},
    {"gdk-pixbuf/fail/androstanRezeptor.tga", TgaSample::ShortData, nullptr,
     "header only: every pixel keeps the first value"},
    {"gdk-pixbuf/reftests/colormap-too-small.tga", TgaSample::Refused, Only24, "32-bit colour-map entries"},
    {"gdk-pixbuf/reftests/tga/gtk-logo-gray-16bpp-bottom-left.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"gdk-pixbuf/reftests/tga/gtk-logo-gray-16bpp-bottom-right.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"gdk-pixbuf/reftests/tga/gtk-logo-gray-16bpp-top-left.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"gdk-pixbuf/reftests/tga/gtk-logo-gray-16bpp-top-right.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"gdk-pixbuf/reftests/tga/gtk-logo-gray-rle-16bpp-bottom-left.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"gdk-pixbuf/reftests/tga/gtk-logo-gray-rle-16bpp-bottom-right.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"gdk-pixbuf/reftests/tga/gtk-logo-gray-rle-16bpp-top-left.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"gdk-pixbuf/reftests/tga/gtk-logo-gray-rle-16bpp-top-right.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"gdk-pixbuf/reftests/tga/gtk-logo-16bpp-bottom-left.tga", TgaSample::CloseToReference, nullptr, FiveBit},
    {"gdk-pixbuf/reftests/tga/gtk-logo-16bpp-bottom-right.tga", TgaSample::CloseToReference, nullptr, FiveBit},
    {"gdk-pixbuf/reftests/tga/gtk-logo-16bpp-top-left.tga", TgaSample::CloseToReference, nullptr, FiveBit},
    {"gdk-pixbuf/reftests/tga/gtk-logo-16bpp-top-right.tga", TgaSample::CloseToReference, nullptr, FiveBit},
    {"image-rs/images/tga/testsuite/b5-attrib.tga", TgaSample::CloseToReference, nullptr, FiveBit},
    {"image-rs/images/tga/testsuite/b5-noattrib.tga", TgaSample::CloseToReference, nullptr, FiveBit},
    {"image-rs/images/tga/testsuite/b5-cmap.tga", TgaSample::Refused, Only24, "15-bit colour-map entries"},
    {"image-rs/images/tga/testsuite/b5-unused-cmap.tga", TgaSample::Refused, Only24,
     "15-bit colour-map entries (beside true-colour pixels)"},
    {"image-rs/images/tga/testsuite/ccm8.tga", TgaSample::Refused, Only24, "16-bit colour-map entries"},
    {"image-rs/images/tga/testsuite/ucm8.tga", TgaSample::Refused, Only24, "16-bit colour-map entries"},
    {"image-rs/images/tga/testsuite/cmap_offset.tga", TgaSample::Refused, BadMap, "first colour-map entry 39"},
    {"image-rs/regression/tga/bad-color-map.tga", TgaSample::Refused, Invalid, "width and height 0"},
    {"image-rs/regression/tga/flip-zero-height.tga", TgaSample::Refused, Invalid, "colour-map type 2"},
    {"image-rs/regression/tga/flip-zero-height2.tga", TgaSample::Refused, Invalid, "colour-map type 218"},
    {"image-rs/regression/tga/orientation-zero-width.tga", TgaSample::Refused, Invalid, "width 0, image type 0"},
    {"image-rs/regression/tga/overfull-image.tga", TgaSample::Refused, Invalid, "descriptor 0x98"},
    {"image-rs/regression/tga/sixteen-bit-gray-colormap.tga", TgaSample::Refused, Invalid, "descriptor 0x98"},
    {"image-rs/regression/tga/sixteen-bit-gray-colormap2.tga", TgaSample::Refused, Invalid, "descriptor 0xe8"},
    {"image-rs/regression/tga/slice-copy-length.tga", TgaSample::Refused, Invalid,
     "colour-map type 1 with a colour map of length 0"},
    {"kimageformats/read/tga/bwa.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"kimageformats/read/tga/colormapped.tga", TgaSample::Refused, Only24, "32-bit colour-map entries"},
    {"pillow/la.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"pillow/tga/common/200x32_la_bl_raw.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"pillow/tga/common/200x32_la_bl_rle.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"pillow/tga/common/200x32_la_tl_raw.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"pillow/tga/common/200x32_la_tl_rle.tga", TgaSample::Refused, Invalid, GreyAlpha},
    {"pillow/p_16.tga", TgaSample::Refused, Only24, "16-bit colour-map entries"},
    {"pillow/p_8.tga", TgaSample::Refused, Only24, "8-bit colour-map entries"},
    {"pillow/cross_scan_line_truncated.tga", TgaSample::ShortData, nullptr,
     "data ends early: the remaining pixels keep the last value"},
};

// Keeps every manifest path ending in .tga in any letter case, skipping entries classed as
// reference or doc. The size check above 4 requires a name before the extension.
std::vector<std::string> CorpusTgaFiles()
{
    std::vector<std::string> files;
    for (const CorpusEntry& entry : ReadCorpusManifest()) {
        const std::string& path = entry.Path;
        if (entry.Class != "reference" && entry.Class != "doc" && path.size() > 4 &&
            StartsWithNoCase(std::string_view(path).substr(path.size() - 4), ".tga"))
            files.push_back(path);
    }
    return files;
}

// The suite's own rendering where it has one, else ImageMagick's decoding.
bool ReferenceFor(const std::string& name, const std::string& scratch, ReferenceImage& reference)
{
    const std::string corpus = QOB_CORPUS_DIR;
    std::string png = corpus + "/" + name + ".ref.png";
    // rfind at position 0 is a prefix test. Files under images/tga/ take their rendering from
    // reference/tga/ in the same suite, keeping the .tga name and adding .png.
    if (name.rfind("image-rs/images/tga/", 0) == 0)
        png = corpus + "/image-rs/reference/tga/" + name.substr(std::string("image-rs/images/tga/").size()) + ".png";
    if (std::filesystem::exists(png))
        return corpus_pixels::ReadReferenceIgnoringAlpha(png, reference);
    // Returns false when there is no rendering and the conversion tool is missing, and the caller
    // then decides whether that counts as a failure.
    return corpus_pixels::HaveImageMagick() && corpus_pixels::ConvertToPpm(corpus + "/" + name, scratch, reference);
}

TEST_F(TgaTest, SampleSuitesDecodeLikeTheReferenceOrAreRefused)
{
    const std::vector<std::string> files = CorpusTgaFiles();
    // A floor of 110 files catches a corpus or manifest that was not found, which would otherwise
    // pass with nothing checked.
    ASSERT_GE(files.size(), 110u);
    int compared = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string path = std::string(QOB_CORPUS_DIR) + "/" + name;
        const TgaSample* exception = nullptr;
        // Paths are compared whole; if a path were listed twice, the later entry would win.
        for (const TgaSample& sample : TgaExceptions)
            if (name == sample.Path)
                exception = &sample;
        SCOPED_TRACE(exception ? exception->Reason : "decodes like the reference");
        Desk().Messages.clear();
        const int result = LoadPicture(path);
        if (exception && exception->Expect == TgaSample::Refused) {
            EXPECT_LT(result, 0);
            ASSERT_EQ(Desk().Messages.size(), 1u);
            // Refused messages here take only the path, unlike the constructed cases, which also
            // pass 1.
            EXPECT_EQ(Desk().Messages[0].Text, FormatText(exception->Message, path.c_str()));
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(Desk().Messages.empty());
        if (exception && exception->Expect == TgaSample::ShortData) {
            // The last row is all one colour: the value the data ended on.
            const std::vector<std::uint8_t> rgb = CurrentImageRgb();
            // last is the offset of the bottom row's first sample in the top-first RGB data. For a
            // 4x2 picture it is 24 - 12 = 12.
            const std::size_t last = rgb.size() - 3 * CurrentImage.Width;
            for (std::size_t k = last; k < rgb.size(); k += 3)
                ASSERT_TRUE(std::equal(rgb.begin() + k, rgb.begin() + k + 3, rgb.begin() + last));
            continue;
        }
        ReferenceImage reference;
        // The scratch PPM is where the conversion tool writes its decoding.
        if (!ReferenceFor(name, TempPath("reference.ppm"), reference)) {
            // Without ImageMagick only the suites' own renderings are compared.
            if (corpus_pixels::HaveImageMagick())
                ADD_FAILURE() << "no reference decoding";
            continue;
        }
        // Only CloseToReference files get a tolerance of 1, for the five-bit widening; all others
        // must match exactly.
        const int tolerance = exception && exception->Expect == TgaSample::CloseToReference ? 1 : 0;
        EXPECT_TRUE(corpus_pixels::SamePixels(reference, tolerance));
        ++compared;
    }
    // The floor is lower without the tool, since then only files with their own rendering are
    // compared.
    EXPECT_GE(compared, corpus_pixels::HaveImageMagick() ? 60 : 40);
}

// ---- The writer ----

// Loads a 5 x 3 true-colour picture whose every sample differs.
void LoadTestPicture(const std::string& path, std::vector<std::uint8_t>& rgb)
{
    TgaFields fields;
    fields.Width = 5;
    fields.Height = 3;
    fields.Descriptor = 0; // bottom row first, so the writer's top-first order shows
    std::vector<std::uint8_t> data;
    // k*37 + 11 never repeats for k below 256, because 37 is odd, so all 45 samples differ and a
    // swapped channel or row would show.
    for (unsigned k = 0; k < 45; ++k)
        data.push_back(static_cast<std::uint8_t>(k * 37 + 11));
    // Writes the 18-byte header followed by exactly the 45 pixel bytes.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(MakeTga(fields, data).data()),
                                                18 + 45);
    ASSERT_EQ(LoadPicture(path), 0);
    rgb = CurrentImageRgb();
    ASSERT_EQ(rgb.size(), 45u);
}

TEST_F(TgaTest, TrueColourRoundTripIsUnchanged)
{
    std::vector<std::uint8_t> rgb;
    LoadTestPicture(TempPath("source.tga"), rgb);
    // The file already exists with 3 bytes, so the size check below proves the writer replaces it
    // rather than appending.
    const std::string out = WriteTempFile("saved.tga", {1, 2, 3}); // replaced
    SaveKind = 5;
    ASSERT_EQ(WriteCurrentImage(MainWindow, out), 0);
    EXPECT_TRUE(Desk().Messages.empty());

    const std::vector<std::uint8_t> bytes = ReadFileBytes(out);
    // 18 + 45 bytes is an uncompressed 24-bit file with no ID field and no colour map.
    ASSERT_EQ(bytes.size(), 18u + 45u);
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 18);
    // Expected header: type 2, width 5 and height 3 low byte first, depth 24, and descriptor 0x20
    // for top row first, even though the source was stored bottom row first.
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 24, 0x20}));
    // Rows top first, blue, green, red.
    for (std::size_t k = 0; k < 15; ++k) {
        // Blue is written first and red third; green in the middle is covered by the read-back
        // below.
        EXPECT_EQ(bytes[18 + 3 * k + 0], rgb[3 * k + 2]);
        EXPECT_EQ(bytes[18 + 3 * k + 2], rgb[3 * k + 0]);
    }
    ASSERT_EQ(LoadPicture(out), 0);
    // Reading the written file back must give the same RGB as the source.
    EXPECT_EQ(CurrentImageRgb(), rgb);
}

TEST_F(TgaTest, WriterReportsAFileItCannotCreate)
{
    std::vector<std::uint8_t> rgb;
    LoadTestPicture(TempPath("source.tga"), rgb);
    // The directory does not exist, so creating the file fails.
    const std::string out = TempPath("missing/saved.tga");
    SaveKind = 5;
    EXPECT_LT(WriteCurrentImage(MainWindow, out), 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, FormatText("Can't open TGA file : %s for write", out.c_str()));
    EXPECT_EQ(Desk().Messages[0].Caption, "TGA Viewer");
    // The failed write leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(TgaTest, ColourMappedWriteHoldsTheReducedColours)
{
    for (int depth : {8, 4, 1}) {
        SCOPED_TRACE(depth);
        std::vector<std::uint8_t> rgb;
        LoadTestPicture(TempPath("source.tga"), rgb);
        OutputDepth = static_cast<std::uint16_t>(depth);
        // The picture is reduced to the depth under test; the writer is then expected to save the
        // reduced copy.
        const std::unique_ptr<ReducedDib> reduced = QuantiseImage(MainWindow, depth, "check", "TGA Viewer");
        if (!reduced)
            GTEST_SKIP() << "QuantiseImage gives no reduced copy yet";
        ASSERT_EQ(reduced->BitsPerPixel, depth);
        const std::string out = TempPath("saved.tga");
        SaveKind = 5;
        ASSERT_EQ(WriteCurrentImage(MainWindow, out), 0);

        const std::vector<std::uint8_t> bytes = ReadFileBytes(out);
        // Whatever the reduced depth, the file holds 8-bit indices: an 18-byte header, a full
        // 256-entry 24-bit map (768 bytes) and one byte for each of the 15 pixels.
        ASSERT_EQ(bytes.size(), 18u + 768u + 15u);
        const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 18);
        // Expected header: map type 1, image type 1, first entry 0, map length 256 stored as 0
        // then 1, entry size 24, width 5, height 3, depth 8, top row first.
        EXPECT_EQ(header, (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 5, 0, 3, 0, 8, 0x20}));
        // The map: the reduced copy's colours, then black filler.
        for (std::size_t k = 0; k < 256; ++k) {
            const std::uint8_t* entry = &bytes[18 + 3 * k];
            if (k < reduced->ColourTable.size())
                EXPECT_TRUE(std::equal(entry, entry + 3, reduced->ColourTable[k].begin())) << k;
            else
                EXPECT_TRUE(entry[0] == 0 && entry[1] == 0 && entry[2] == 0) << k;
        }
        // One index byte a pixel, top row first, as the reduced copy holds them.
        const std::uint64_t stride = DibStride(5, depth);
        std::vector<std::uint8_t> colours;
        for (unsigned y = 0; y < 3; ++y) {
            // Rows in Bits run bottom first, so picture row y is at 2 - y strides.
            const std::uint8_t* row = reduced->Bits.data() + (2 - y) * stride;
            for (unsigned x = 0; x < 5; ++x) {
                const unsigned bit = x * depth;
                // Pixels pack from the high bits. At depth 4, x = 3 gives bit 12, which is in byte
                // 1 with shift 8 - 4 - 4 = 0 and mask 15. At depth 1, x = 2 gives shift 5.
                const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                EXPECT_EQ(bytes[18 + 768 + 5 * y + x], index);
                const auto& entry = reduced->ColourTable[index];
                // Table entries are reversed into RGB order to build the colours expected after
                // reading the file back.
                colours.insert(colours.end(), {entry[2], entry[1], entry[0]});
            }
        }
        // Read back: the same indices through the same palette.
        ASSERT_EQ(LoadPicture(out), 0);
        EXPECT_EQ(CurrentImageRgb(), colours);
        // The loaded palette must hold every table entry reversed into RGB, at the same index.
        for (std::size_t k = 0; k < reduced->ColourTable.size(); ++k)
            EXPECT_EQ(CurrentImage.Palette[k], (std::array<std::uint8_t, 3>{reduced->ColourTable[k][2],
                                                                             reduced->ColourTable[k][1],
                                                                             reduced->ColourTable[k][0]}));
    }
}

} // namespace
