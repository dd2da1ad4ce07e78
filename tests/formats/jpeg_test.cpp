// The JPEG reader against the library's own decoder tool, the writer against its encoder
// tool, the Exif and database hand-overs, and the quality dialog.
#include "formats/jpeg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <map>
#include <set>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "core/text.h"
#include "tests/formats/jpeg_tools.h"
#include "formats/format_table.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/reference_image.h"

namespace {

using jpegtest::RunTool;

// Each test below reads the corpus directly through these absolute paths, so moving or removing
// one of these files breaks the tests that use it.
const std::string Corpus = QOB_CORPUS_DIR;
// The tests below load this file as a picture with no APP1 segment: JpegExifFlag stays false and
// the Exif hook is not called for it.
const std::string ColourJpeg = Corpus + "/libjpeg-turbo/testorig.jpg";           // YCbCr 4:2:0, 227 x 149
const std::string GreyJpeg = Corpus + "/jpeg-decoder/reftest/images/mozilla/jpg-gray.jpg";
const std::string CmykJpeg = Corpus + "/jpeg-decoder/reftest/images/mozilla/jpg-cmyk-1.jpg";
// This is the file with an APP1 segment: the Exif tests keep its block through KeepApp1, and the
// hook sees it as JCS_RGB.
const std::string CameraJpeg = Corpus + "/exif-samples/jpg/Canon_40D.jpg";

// The fixture clears the JPEG reader's shared state on both sides of every test, so hooks, a kept
// Exif block or flags set in one test cannot reach the next. Set-up runs the base first, and
// tear-down runs the base last.
class JpegTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ResetJpegState();
    }
    void TearDown() override
    {
        ResetJpegState();
        HeadlessTest::TearDown();
    }
    static void ResetJpegState() { ResetFormatsState(); }

    // djpeg's rendering of a file (with extra options), or false when it wrote none.
    bool Reference(const std::string& path, ReferenceImage& out, const std::vector<std::string>& options = {})
    {
        // The output path is the same on every call, so the old file is removed first. Otherwise a
        // run in which djpeg writes nothing would read the previous call's picture and return
        // true.
        const std::string ppm = TempPath("reference.ppm");
        std::remove(ppm.c_str());
        std::vector<std::string> command = {"/usr/bin/djpeg"};
        command.insert(command.end(), options.begin(), options.end());
        // Extra options go before the output choice, and the input path comes last, the order
        // djpeg takes them in.
        command.insert(command.end(), {"-ppm", "-outfile", ppm, path});
        // The tool's exit status is ignored here. Success means only that a readable PPM exists,
        // and djpeg can leave a partial one behind after a fatal error, which the corpus test
        // handles separately.
        RunTool(command);
        return ReadReferencePnm(ppm, out);
    }

    int Load(const std::string& path) { return LoadPicture(path); }
};

// Raw CMYK samples of a file from the TurboJPEG decoder, turned into red, green, blue by
// C x K / 255 rounded down.
bool CmykExpectation(const std::string& path, ReferenceImage& out)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    // The header is read first for the size. If that read fails, width and height stay 0, the
    // buffer is empty and the && skips the decode.
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, space = 0;
    bool done = tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &space) == 0;
    // A pitch of 0 in tjDecompress2 means width × 4 bytes, which is exactly this buffer's row
    // length, with no padding.
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(width) * height * 4);
    // A warning (damaged data the decoder patched up) still gives the whole picture.
    done = done && (tjDecompress2(handle, bytes.data(), bytes.size(), cmyk.data(), width, 0, height, TJPF_CMYK, 0) == 0 ||
                    tjGetErrorCode(handle) == TJERR_WARNING);
    // The handle is destroyed on both paths before the early return.
    tjDestroy(handle);
    if (!done)
        return false;
    out.Width = width;
    out.Height = height;
    out.Rgb.resize(static_cast<std::size_t>(width) * height * 3);
    // Samples 0–2 of each CMYK pixel become red, green and blue, each scaled by its K. For
    // example, C = 200 and K = 200 gives 40000 / 255 = 156, because integer division drops the
    // .86.
    for (std::size_t k = 0; k < out.Rgb.size() / 3; ++k) {
        const unsigned black = cmyk[4 * k + 3];
        for (int c = 0; c < 3; ++c)
            out.Rgb[3 * k + c] = static_cast<std::uint8_t>(cmyk[4 * k + c] * black / 255);
    }
    return true;
}

// Writes a CMYK JPEG (no colour transform) of flat 8 x 8 blocks at quality 100, so every
// sample decodes exactly.
std::string WriteFlatCmykJpeg(const std::string& path, const std::vector<std::array<std::uint8_t, 4>>& blocks)
{
    // With libjpeg's standard error manager, a library error ends the process rather than
    // returning. The stream is built in memory and written to the file only after
    // jpeg_finish_compress.
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    // Each block is exactly 8 × 8 pixels, one block per colour.
    info.image_width = static_cast<JDIMENSION>(8 * blocks.size());
    info.image_height = 8;
    info.input_components = 4;
    // in_color_space must be set before jpeg_set_defaults, which reads it.
    // jpeg_set_colorspace(JCS_CMYK) then stores the four channels as they are, with no conversion
    // to YCCK.
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(info.image_width * 4);
    // Each block spans 8 pixels × 4 samples = 32 bytes of the row, and k % 4 picks C, M, Y or K.
    // For example, byte 33 is block 1, sample 1.
    for (std::size_t k = 0; k < row.size(); ++k)
        row[k] = blocks[k / 32][k % 4];
    // The same row is written for all 8 scanlines, so every block is flat.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(buffer, 1, size, file);
    std::fclose(file);
    // jpeg_mem_dest allocated the buffer with malloc, so it is released with free once the file
    // holds a copy.
    std::free(buffer);
    return path;
}

// A 24-bit CurrentImage with a smooth pattern, as a load would leave it.
void MakeTestPicture(std::uint16_t width, std::uint16_t height)
{
    // The fields are set before AllocateDib is called. An ASSERT failing inside this void helper
    // returns only from the helper; the calling test carries on.
    CurrentImage.Width = width;
    CurrentImage.Height = height;
    CurrentImage.BitsPerPixel = 24;
    CurrentImage.FileKind = 0;
    CurrentImage.Title = "QOB (test)";
    ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Stored rows run bottom first, so y = 0 is the picture's top row. Each pixel is stored
        // blue, green, red. For example, x = 1, y = 2 gives blue 5, green 10, red 253.
        std::uint8_t* row = DibRow(height - 1 - y);
        for (std::uint32_t x = 0; x < width; ++x) {
            row[3 * x + 0] = static_cast<std::uint8_t>(x * 3 + y);        // blue
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 5);            // green
            row[3 * x + 2] = static_cast<std::uint8_t>(255 - x * 2);      // red
        }
    }
}

// The same picture as a binary PPM for cjpeg.
void WritePpmOfCurrentImage(const std::string& path)
{
    // CurrentImageRgb gives top-down red, green, blue, which is the order a P6 body needs, so
    // cjpeg sees the same pixels the writer saves.
    const std::vector<std::uint8_t> rgb = CurrentImageRgb();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fprintf(file, "P6\n%d %d\n255\n", CurrentImage.Width, CurrentImage.Height);
    std::fwrite(rgb.data(), 1, rgb.size(), file);
    std::fclose(file);
}

// The APP1 segment of a file held in the FileBuffer, as the Exif parser keeps it.
void KeepApp1(WindowHandle, int)
{
    // KeepApp1 stands in for the Exif parser. It skips the start marker at JpegDataStart and walks
    // the marker segments. Each segment is 2 + length bytes, because the big-endian length counts
    // itself but not the marker. For example, FF E0 00 10 moves on 18 bytes.
    const auto bytes = FileBuffer.Whole();
    std::size_t at = JpegDataStart + 2;
    // The walk stops at the end of the bytes or at the first byte that is not a marker, so no
    // block is kept when no APP1 comes first.
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (bytes[at + 1] == 0xE1) {
            KeptExifBlock.assign(bytes.begin() + at, bytes.begin() + at + 2 + length);
            return;
        }
        at += 2 + length;
    }
}

// Every corpus JPEG is decoded both by djpeg and by the loader, and the two must agree on whether
// the file is refused and, when both decode, on every pixel.
TEST_F(JpegTest, CorpusFilesDecodeToTheLibraryToolsPixels)
{
    // Files the suites call valid that are refused (by the tool as well), with the reason.
    // Every other file not classed bad must load.
    const std::map<std::string, std::string> refusedValid = {
        {"jpeg-decoder/reftest/images/mozilla/jpg-size-6x6.jpg", "a PNG file under a JPEG name"},
        {"libjpeg-turbo/monkey12.jpg", "12-bit samples: the library reads 8-bit samples only"},
    };
    // `compared` counts files checked pixel by pixel; `refusedByBoth` counts files the two sides
    // gave up on together. Both are recorded as properties at the end.
    int compared = 0, refusedByBoth = 0;
    for (const jpegtest::CorpusFile& file : jpegtest::CorpusJpegs()) {
        SCOPED_TRACE(file.Name);
        ReferenceImage reference;
        // The tool runs before the load, and the messages are cleared between them, so only the
        // loader's messages are checked.
        const bool toolWrote = Reference(file.Path, reference);
        Desk().Messages.clear();
        const int loaded = Load(file.Path);
        // A file not classed bad must load unless it is listed above. Bad files may either load or
        // be refused.
        if (file.Class != "bad") {
            EXPECT_EQ(loaded < 0, refusedValid.count(file.Name) == 1);
        }
        // A refusal must end with a message that starts with "Error: " under the caption QOB.
        if (loaded < 0) {
            ASSERT_FALSE(Desk().Messages.empty());
            EXPECT_EQ(Desk().Messages.back().Text.rfind("Error: ", 0), 0u) << Desk().Messages.back().Text;
            EXPECT_EQ(Desk().Messages.back().Caption, "QOB");
        }
        if (!toolWrote || loaded < 0) {
            // A fatal error of the library: the tool may still have written the rows it
            // had, but both must give up.
            EXPECT_EQ(loaded < 0, !toolWrote || RunTool({"/usr/bin/djpeg", "-outfile", "/dev/null", file.Path}) == 1);
            ++refusedByBoth;
            continue;
        }
        ASSERT_EQ(CurrentImage.Width, reference.Width);
        ASSERT_EQ(CurrentImage.Height, reference.Height);
        const std::vector<std::uint8_t> rgb = CurrentImageRgb();
        // CMYK files are recognised by the type text the reader set.
        if (CurrentImage.FileTypeText == "JPEG\nC/M/Y/K Colour") {
            // The tool rounds C x K / 255 where the reader rounds down, so each sample is
            // the tool's or one less; where TurboJPEG reads the file (it knows only the
            // usual samplings) its raw samples give the exact expectation.
            std::size_t far = 0;
            for (std::size_t k = 0; k < rgb.size(); ++k)
                far += rgb[k] != reference.Rgb[k] && rgb[k] + 1 != reference.Rgb[k];
            EXPECT_EQ(far, 0u);
            ReferenceImage floor;
            // CmykExpectation returns false for samplings TurboJPEG cannot decode. Those files get
            // only the one-below tolerance check.
            if (CmykExpectation(file.Path, floor)) {
                EXPECT_TRUE(rgb == floor.Rgb);
            }
        } else {
            // Every other file must match djpeg byte for byte.
            EXPECT_TRUE(rgb == reference.Rgb);
        }
        ++compared;
    }
    EXPECT_GT(compared, 150);
    // RecordProperty writes the counts into gtest's XML report.
    RecordProperty("compared", compared);
    RecordProperty("refused", refusedByBoth);
}

TEST_F(JpegTest, HeaderRecordsDepthAndColourSpaceText)
{
    struct Case {
        const std::string* Path;
        const char* Text;
        int FileBits;
    };
    // RGB Colour is expected for the YCbCr file, so the text names the colours the reader outputs
    // rather than how the file stores them.
    const Case cases[] = {
        {&ColourJpeg, "JPEG\nRGB Colour", 24},
        {&GreyJpeg, "JPEG\nGreyscale Colour", 8},
        {&CmykJpeg, "JPEG\nC/M/Y/K Colour", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.Path);
        ASSERT_GE(Load(*c.Path), 0);
        EXPECT_EQ(CurrentImage.FileTypeText, c.Text);
        EXPECT_EQ(CurrentImage.FileBitsPerPixel, c.FileBits);
        EXPECT_EQ(CurrentImage.BitsPerPixel, 24); // every load ends at 24 bits
        // 0xC0, 0xC2 and 0xC9 are the JPEG start-of-frame markers for baseline, progressive and
        // arithmetic-coded sequential frames, as the three loads here check.
        EXPECT_EQ(JpegProcessCode, 0xC0);
    }
    // A greyscale picture gets the grey ramp.
    ASSERT_GE(Load(GreyJpeg), 0);
    // All 256 palette entries must be grey, with index k mapped to (k, k, k).
    for (unsigned k = 0; k < 256; ++k)
        EXPECT_EQ(CurrentImage.Palette[k], (std::array<std::uint8_t, 3>{std::uint8_t(k), std::uint8_t(k), std::uint8_t(k)}));
    ASSERT_GE(Load(Corpus + "/jpeg-decoder/reftest/images/mozilla/jpg-progressive.jpg"), 0);
    EXPECT_EQ(JpegProcessCode, 0xC2);
    ASSERT_GE(Load(Corpus + "/libjpeg-turbo/testimgari.jpg"), 0);
    EXPECT_EQ(JpegProcessCode, 0xC9);
}

TEST_F(JpegTest, CmykPixelsAreScaledByBlackRoundedDown)
{
    // C=255 M=0 Y=128 K=255 becomes 255, 0, 128; C=200 K=200 gives 156 (rounding would
    // give 157).
    const std::string path = WriteFlatCmykJpeg(TempPath("cmyk.jpg"), {{255, 0, 128, 255}, {200, 255, 0, 200}});
    ASSERT_GE(Load(path), 0);
    EXPECT_EQ(CurrentImage.FileTypeText, "JPEG\nC/M/Y/K Colour");
    const std::vector<std::uint8_t> rgb = CurrentImageRgb();
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 3), (std::vector<std::uint8_t>{255, 0, 128}));
    // Pixel 8, at bytes 24–26, is the first pixel of the second 8-pixel block: M = 255 scaled by K
    // = 200 gives 200, and Y = 0 gives 0.
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin() + 24, rgb.begin() + 27), (std::vector<std::uint8_t>{156, 200, 0}));
}

TEST_F(JpegTest, TruncatedFileEndsAsTheLibraryEndsAPrematureStream)
{
    for (const std::string* source : {&ColourJpeg, &GreyJpeg}) {
        std::vector<std::uint8_t> bytes = ReadFileBytes(*source);
        // Two thirds of the bytes cut the scan data short. The library's handling of a premature
        // end lets both djpeg and the loader finish, so the rows must match and no message may be
        // shown.
        bytes.resize(bytes.size() * 2 / 3);
        const std::string path = WriteTempFile("cut.jpg", bytes);
        ReferenceImage reference;
        ASSERT_TRUE(Reference(path, reference));
        ASSERT_GE(Load(path), 0);
        EXPECT_TRUE(Desk().Messages.empty());
        EXPECT_TRUE(CurrentImageRgb() == reference.Rgb);
    }
}

TEST_F(JpegTest, LibraryErrorIsReportedAndThePictureKept)
{
    // The refused loads below must leave this 4 × 3 picture and its "before" text untouched.
    MakeTestPicture(4, 3);
    CurrentImage.FileTypeText = "before";
    struct Case {
        std::vector<std::uint8_t> Bytes;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Not a JPEG file: starts with 0x47 0x49"},
        {{}, "Not a JPEG file: starts with 0xff 0xd9"}, // empty: the source hands the end marker
        {{0xFF, 0xD8, 0xFF, 0xD9}, "JPEG datastream contains no image"},
    };
    for (const Case& c : cases) {
        Desk().Messages.clear();
        const std::string path = WriteTempFile("bad.jpg", c.Bytes);
        // Every case must return exactly -1 with one message that wraps the library's own text and
        // the path.
        EXPECT_EQ(Load(path), -1);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, FormatText("Error: %s in JPEG file: %s", c.Message, path.c_str()));
        EXPECT_EQ(Desk().Messages[0].Caption, "QOB");
        EXPECT_EQ(CurrentImage.Width, 4);
        EXPECT_EQ(CurrentImage.FileTypeText, "before");
    }
}

TEST_F(JpegTest, PixelPhaseErrorKeepsTheRowsReadAndReports)
{
    // A bogus table after the scan: every row decodes, then the library stops at the
    // table while it finishes. The rows stay in the picture (promoted to 24 bits).
    std::vector<std::uint8_t> bytes = ReadFileBytes(ColourJpeg);
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    ASSERT_EQ(bytes.back(), 0xD9);
    // The DQT segment is inserted just before the end marker and names table 15, which the message
    // below reports.
    bytes.insert(bytes.end() - 2, {0xFF, 0xDB, 0x00, 0x03, 0x0F});
    const std::string path = WriteTempFile("badtable.jpg", bytes);
    ReferenceImage reference;
    ASSERT_TRUE(Reference(path, reference));
    // The load fails after every row has been decoded, and the picture keeps those rows, already
    // at 24 bits, equal to djpeg's output for the same file.
    EXPECT_EQ(Load(path), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Error: Bogus DQT index 15 in JPEG file: " + path);
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    EXPECT_TRUE(CurrentImageRgb() == reference.Rgb);
}

TEST_F(JpegTest, PaletteDisplayQuantisesInTwoPassesLikeTheTool)
{
    // Desk().Colours = 256 makes the reader quantise for a palette display. djpeg's -colors 256 is
    // its two-pass quantiser, so the pixels must agree exactly.
    Desk().Colours = 256;
    ReferenceImage reference;
    ASSERT_TRUE(Reference(ColourJpeg, reference, {"-colors", "256"}));
    ASSERT_GE(Load(ColourJpeg), 0);
    EXPECT_NE(std::find(Desk().Titles.begin(), Desk().Titles.end(), "Setting up 256 colour palette - please wait!"),
              Desk().Titles.end());
    EXPECT_EQ(CurrentImage.ColourMapSize, 256);
    // After quantising, the file depth reads 8 and the palette holds 256 entries, while the
    // picture itself is still 24 bits.
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 8);
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    EXPECT_TRUE(CurrentImageRgb() == reference.Rgb);

    // Greyscale and CMYK streams are not quantised.
    ASSERT_TRUE(Reference(GreyJpeg, reference));
    // Titles are cleared before the grey load so the absence of the palette title is checked for
    // that load alone.
    Desk().Titles.clear();
    ASSERT_GE(Load(GreyJpeg), 0);
    EXPECT_TRUE(CurrentImageRgb() == reference.Rgb);
    EXPECT_EQ(std::find(Desk().Titles.begin(), Desk().Titles.end(), "Setting up 256 colour palette - please wait!"),
              Desk().Titles.end());
    ASSERT_GE(Load(CmykJpeg), 0);
    EXPECT_EQ(CurrentImage.FileTypeText, "JPEG\nC/M/Y/K Colour");
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
}

TEST_F(JpegTest, WriterMatchesTheEncoderToolAndReadsBack)
{
    MakeTestPicture(61, 37);
    const std::string ppm = TempPath("in.ppm");
    WritePpmOfCurrentImage(ppm);
    // At each quality the writer's file must be byte-identical to cjpeg -baseline given the same
    // pixels through the PPM.
    for (int quality : {90, 30}) {
        SCOPED_TRACE(quality);
        Settings.DefaultJPEGQuality = quality;
        const std::string ours = TempPath("ours.jpg");
        const std::string tool = TempPath("tool.jpg");
        SaveKind = 4;
        ASSERT_EQ(WriteCurrentImage(nullptr, ours), 0);
        ASSERT_EQ(RunTool({"/usr/bin/cjpeg", "-quality", std::to_string(quality), "-baseline", "-outfile", tool, ppm}), 0);
        EXPECT_TRUE(ReadFileBytes(ours) == ReadFileBytes(tool));
    }
    // Read back at quality 90: close to the picture written.
    const std::vector<std::uint8_t> written = CurrentImageRgb();
    Settings.DefaultJPEGQuality = 90;
    ASSERT_EQ(WriteCurrentImage(nullptr, TempPath("back.jpg")), 0);
    // The window title must return to the picture's own title after the save.
    EXPECT_EQ(Desk().Title, "QOB (test)");
    ASSERT_GE(Load(TempPath("back.jpg")), 0);
    const std::vector<std::uint8_t> read = CurrentImageRgb();
    ASSERT_EQ(read.size(), written.size());
    long total = 0;
    for (std::size_t k = 0; k < read.size(); ++k)
        total += std::abs(int(read[k]) - int(written[k]));
    EXPECT_LT(double(total) / read.size(), 4.0);
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(JpegTest, WriterProgressShowsTheFileNameInTenths)
{
    MakeTestPicture(8, 20);
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("progress.jpg"), "JPG Viewer", false), 0);
    std::vector<std::string> progress;
    for (const std::string& title : Desk().Titles)
        if (title.rfind("Saving file", 0) == 0)
            progress.push_back(title);
    // A 20-row picture gives progress titles at 10% through 90%, nine in all; no 100% title is
    // among them.
    ASSERT_EQ(progress.size(), 9u);
    EXPECT_EQ(progress.front(), "Saving file progress.jpg: 10%");
    EXPECT_EQ(progress.back(), "Saving file progress.jpg: 90%");
    EXPECT_EQ(Desk().Title, "QOB (test)");
}

TEST_F(JpegTest, EightBitGreyPictureOfAJpegIsWrittenAsGreyscale)
{
    MakeTestPicture(16, 16);
    // An 8-bit grey-ramp picture read from a JPEG file: one component.
    CurrentImage.BitsPerPixel = 8;
    // An 8-bit picture of this file kind with a grey-ramp palette is written as one grey
    // component. Its bytes must equal cjpeg's output from a PGM whose values 0…255 run in the same
    // top-down order.
    CurrentImage.FileKind = 4;
    ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
    for (unsigned k = 0; k < 256; ++k)
        CurrentImage.Palette[k] = {std::uint8_t(k), std::uint8_t(k), std::uint8_t(k)};
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            DibRow(15 - y)[x] = static_cast<std::uint8_t>(y * 16 + x);
    const std::string pgm = TempPath("in.pgm");
    {
        std::FILE* file = std::fopen(pgm.c_str(), "wb");
        std::fprintf(file, "P5\n16 16\n255\n");
        for (int k = 0; k < 256; ++k)
            std::fputc(k, file);
        std::fclose(file);
    }
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("grey.jpg"), "JPG Viewer", false), 0);
    // cjpeg runs at quality 75, and the writer's greyscale output must match it byte for byte.
    ASSERT_EQ(RunTool({"/usr/bin/cjpeg", "-quality", "75", "-baseline", "-outfile", TempPath("tool.jpg"), pgm}), 0);
    EXPECT_TRUE(ReadFileBytes(TempPath("grey.jpg")) == ReadFileBytes(TempPath("tool.jpg")));

    // The same indices with a colour palette are written in the palette's colours.
    CurrentImage.Palette[0] = {255, 0, 0};
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("colour.jpg"), "JPG Viewer", false), 0);
    ASSERT_GE(Load(TempPath("colour.jpg")), 0);
    EXPECT_EQ(CurrentImage.FileTypeText, "JPEG\nRGB Colour");
}

TEST_F(JpegTest, WriterFailureLeavesNoFileAndReports)
{
    MakeTestPicture(8, 8);
    const std::string path = TempPath("missing/dir/out.jpg");
    // The folder does not exist, so opening the output fails. The message names the path under the
    // caption passed in, and no file is created.
    EXPECT_EQ(WriteJpeg(nullptr, path, "JPG Viewer", false), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "JPEG can't open output file: " + path);
    EXPECT_EQ(Desk().Messages[0].Caption, "JPG Viewer");
    EXPECT_FALSE(std::filesystem::exists(path));

    // An existing file stays as it was when the save fails before the rename.
    const std::string existing = WriteTempFile("keep.jpg", {1, 2, 3});
    // Without pixel data the save fails before the rename, so the existing file must keep its
    // three bytes.
    CurrentImage.DibBits.reset();
    EXPECT_EQ(WriteJpeg(nullptr, existing, "JPG Viewer", false), -1);
    EXPECT_EQ(ReadFileBytes(existing), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(JpegTest, KeptExifBlockFollowsTheStartMarkerWhenAsked)
{
    ProcessExifHook = KeepApp1;
    ASSERT_GE(Load(CameraJpeg), 0);
    ASSERT_TRUE(JpegExifFlag);
    ASSERT_GT(KeptExifBlock.size(), 16u);
    const std::vector<std::uint8_t> block = KeptExifBlock;

    Settings.SaveExifHeaderToFile = true;
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("with.jpg"), "JPG Viewer", false), 0);
    const std::vector<std::uint8_t> with = ReadFileBytes(TempPath("with.jpg"));
    ASSERT_GT(with.size(), block.size() + 6);
    EXPECT_EQ(with[0], 0xFF);
    EXPECT_EQ(with[1], 0xD8);
    // The kept block goes right after the start marker, ahead of the JFIF APP0, so the file
    // carries the camera's segment unchanged.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), with.begin() + 2));
    EXPECT_EQ(with[2 + block.size()], 0xFF);
    EXPECT_EQ(with[3 + block.size()], 0xE0); // then the JFIF marker

    // Without the setting, after a JPEG without APP1, or once the block is forgotten (a
    // load of another kind): no APP1.
    auto hasApp1 = [this](const std::string& name) {
        const std::vector<std::uint8_t> bytes = ReadFileBytes(TempPath(name));
        return bytes.size() > 3 && bytes[3] == 0xE1;
    };
    Settings.SaveExifHeaderToFile = false;
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("without.jpg"), "JPG Viewer", false), 0);
    EXPECT_FALSE(hasApp1("without.jpg"));
    Settings.SaveExifHeaderToFile = true;
    ASSERT_GE(Load(ColourJpeg), 0);
    EXPECT_FALSE(JpegExifFlag);
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("plain.jpg"), "JPG Viewer", false), 0);
    EXPECT_FALSE(hasApp1("plain.jpg"));
    ASSERT_GE(Load(CameraJpeg), 0);
    // ForgetKeptExif drops the block, so even straight after loading the camera file with the
    // setting on, no APP1 is written.
    ForgetKeptExif();
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("forgotten.jpg"), "JPG Viewer", false), 0);
    EXPECT_FALSE(hasApp1("forgotten.jpg"));
}

TEST_F(JpegTest, App1WithoutExifDoesNotCarryAnEarlierPhotosBlock)
{
    // A camera photo's block is kept; then a file whose only APP1 is XMP (the parser finds
    // no Exif in it and keeps nothing) is loaded and saved: the camera data stays out.
    ProcessExifHook = KeepApp1;
    ASSERT_GE(Load(CameraJpeg), 0);
    ASSERT_GT(KeptExifBlock.size(), 16u);
    // From here the hook does nothing, so a later load keeps no block of its own.
    ProcessExifHook = [](WindowHandle, int) {};

    std::vector<std::uint8_t> bytes = ReadFileBytes(ColourJpeg);
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 0};
    app1.insert(app1.end(), xmp.begin(), xmp.end());
    app1.push_back(0);
    // The length counts itself and the payload but not the two marker bytes. Only the low byte is
    // set, which is enough because the segment is shorter than 256 bytes.
    app1[3] = static_cast<std::uint8_t>(app1.size() - 2);
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
    const std::string withXmp = WriteTempFile("xmp.jpg", bytes);
    ASSERT_GE(Load(withXmp), 0);
    // The flag follows the presence of an APP1 segment, not whether the parser kept anything, so
    // the save below must not reuse the camera's block.
    EXPECT_TRUE(JpegExifFlag);

    Settings.SaveExifHeaderToFile = true;
    ASSERT_EQ(WriteJpeg(nullptr, TempPath("saved.jpg"), "JPG Viewer", false), 0);
    const std::vector<std::uint8_t> saved = ReadFileBytes(TempPath("saved.jpg"));
    ASSERT_GT(saved.size(), 4u);
    EXPECT_NE(saved[3], 0xE1);
}

TEST_F(JpegTest, ExifParserIsCalledOnlyForFilesWithApp1)
{
    // These are static so the captureless lambda can use them. `calls` is reset here because a
    // static keeps its value between runs.
    static int calls;
    static int space;
    calls = 0;
    ProcessExifHook = [](WindowHandle, int colourSpace) {
        ++calls;
        space = colourSpace;
    };
    ASSERT_GE(Load(ColourJpeg), 0);
    EXPECT_EQ(calls, 0);
    ASSERT_GE(Load(CameraJpeg), 0);
    EXPECT_EQ(calls, 1);
    // The hook receives JCS_RGB as the colour space, and JpegDataStart is 0 because a plain file
    // has no header before its stream.
    EXPECT_EQ(space, JCS_RGB);
    EXPECT_EQ(JpegDataStart, 0u);

    // In Exif-thumbnail mode the file's flag stays and the parser is not called.
    ExifThumbnailMode = true;
    // Thumbnail mode decodes straight from FileBuffer through the header call, AllocateDib and the
    // row call, in that order. The flag set by the camera load stays, and the hook is not called
    // again.
    SetFileBuffer(ReadFileBytes(ColourJpeg));
    CurrentImage.DisplayColours = 0;
    LoadContext load;
    EXPECT_EQ(ReadJpegHeader(nullptr, "thumb", "Exif Thumbnail", false, load), 0);
    EXPECT_TRUE(JpegExifFlag);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(AllocateDib(nullptr, "Exif Thumbnail"), 0);
    EXPECT_EQ(ReadJpegRows(nullptr, "thumb", "Exif Thumbnail", load), 0);
    // Its errors carry the Exif caption.
    SetFileBuffer(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
    EXPECT_EQ(ReadJpegHeader(nullptr, "thumb", "Exif Thumbnail", false, load), -1);
    ASSERT_FALSE(Desk().Messages.empty());
    EXPECT_EQ(Desk().Messages.back().Caption, "Show Exif Data");
    // Thumbnail mode is switched off and the buffer freed so that later loads take the normal
    // path.
    ExifThumbnailMode = false;
    FreeFileBuffer();
}

// A database header for the tests: "DB\n" then the JPEG stream.
int SkipTestHeader(WindowHandle, const std::string&)
{
    // The 3-byte header is consumed by moving ReadPos, so the JPEG reader starts at the start
    // marker. Any other start returns -1, which the loader reports.
    const auto rest = FileBuffer.Remaining();
    if (rest.size() < 3 || std::memcmp(rest.data(), "DB\n", 3) != 0)
        return -1;
    FileBuffer.ReadPos += 3;
    return 0;
}

TEST_F(JpegTest, DatabaseModeReadsAndWritesTheStreamAfterTheHeader)
{
    // Static so the captureless ApplyPicture lambda can count its calls.
    static int applied;
    applied = 0;
    MakeTestPicture(24, 16);
    SaveKind = 11;
    // Without the database's hooks nothing is written or read.
    TnsHooks = TnsDatabaseHooks{};
    EXPECT_EQ(WriteCurrentImage(nullptr, TempPath("sheet.tns")), -1);
    EXPECT_EQ(Desk().Messages.back().Caption, "ThumbNails");

    TnsHooks.HeaderText = [] { return std::string("DB\n"); };
    TnsHooks.ReadHeader = SkipTestHeader;
    TnsHooks.ApplyPicture = [] { ++applied; };
    ASSERT_EQ(WriteCurrentImage(nullptr, TempPath("sheet.tns")), 0);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(TempPath("sheet.tns"));
    ASSERT_GT(bytes.size(), 5u);
    // The file is the header text followed directly by the JPEG start marker.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "DB\n\xFF\xD8");

    // Loading it runs ReadHeader and then the JPEG reader, and ApplyPicture is called once.
    ASSERT_GE(Load(TempPath("sheet.tns")), 0);
    EXPECT_EQ(CurrentImage.Width, 24);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(CurrentImage.Title.rfind("QOB ThumbNails (sheet.tns", 0), 0u);

    Desk().Messages.clear();
    const std::string broken = WriteTempFile("broken.tns", {'X', 'Y', '\n'});
    EXPECT_EQ(Load(broken), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    // The refusal text ends with a newline and carries the database caption.
    EXPECT_EQ(Desk().Messages[0].Text, "Can't read database info from file: " + broken + "\n");
    EXPECT_EQ(Desk().Messages[0].Caption, "QOB ThumbNails");
}

TEST_F(JpegTest, QualityDialogTakesOneToHundredElseSeventyFive)
{
    struct Case {
        const char* Typed;
        int Quality;
    };
    // Every case starts from 60, so a typed value outside 1…100 is seen to set 75 rather than
    // leave the old quality.
    for (const Case& c : {Case{"50", 50}, Case{"0", 75}, Case{"101", 75}, Case{"-3", 75}, Case{"100", 100}}) {
        Settings.DefaultJPEGQuality = 60;
        Desk().DialogScripts.push_back({{DialogStep::SetText, JpegQualityEdit, c.Typed}, {DialogStep::Press, IDOK, "", 0}});
        EXPECT_EQ(JpegQualityDialog(nullptr), IDOK);
        EXPECT_EQ(Settings.DefaultJPEGQuality, c.Quality) << c.Typed;
    }
    const RecordedDialog& shown = Desk().DialogsShown.back();
    EXPECT_EQ(shown.ResourceName, "JPEGQualityDlg");

    // The dialog shows the settings; Cancel changes nothing.
    Settings.DefaultJPEGQuality = 42;
    Settings.SaveExifHeaderToFile = true;
    Desk().DialogScripts.push_back({{DialogStep::SetText, JpegQualityEdit, "10"},
                                    {DialogStep::SetChecked, JpegSaveExifCheck, "", 0},
                                    {DialogStep::Press, IDCANCEL, "", 0}});
    // Cancel leaves both settings unchanged, even though the edit box showed the typed "10".
    EXPECT_EQ(JpegQualityDialog(nullptr), IDCANCEL);
    EXPECT_EQ(Settings.DefaultJPEGQuality, 42);
    EXPECT_TRUE(Settings.SaveExifHeaderToFile);
    EXPECT_EQ(Desk().DialogsShown.back().Texts.at(JpegQualityEdit), "10");

    // OK stores the check box, unless the block could not be kept.
    Desk().DialogScripts.push_back({{DialogStep::SetChecked, JpegSaveExifCheck, "", 0}, {DialogStep::Press, IDOK, "", 0}});
    EXPECT_EQ(JpegQualityDialog(nullptr), IDOK);
    EXPECT_FALSE(Settings.SaveExifHeaderToFile);
    // Once the block is unavailable, the check box is disabled and OK stores false even when the
    // box is ticked.
    KeptExifUnavailable = true;
    Desk().DialogScripts.push_back({{DialogStep::SetChecked, JpegSaveExifCheck, "", 1}, {DialogStep::Press, IDOK, "", 0}});
    EXPECT_EQ(JpegQualityDialog(nullptr), IDOK);
    EXPECT_FALSE(Settings.SaveExifHeaderToFile);
    EXPECT_EQ(Desk().DialogsShown.back().Disabled.count(JpegSaveExifCheck), 1u);
}

TEST_F(JpegTest, SaveIsRefusedBelowEightBitsAndNeedsOk)
{
    MakeTestPicture(8, 8);
    // With warnings on, a 4-bit picture is refused with a message and no dialog. At 24 bits the
    // dialog decides: it is cancelled when no script is queued and accepted with OK.
    Settings.WarningFlag = true;
    CurrentImage.BitsPerPixel = 4;
    EXPECT_EQ(ConfirmJpegSave(nullptr, "Viewer"), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "JPEG format is pointless for anything less than true colour or 256 colours!");
    EXPECT_TRUE(Desk().DialogsShown.empty());

    CurrentImage.BitsPerPixel = 24;
    EXPECT_EQ(ConfirmJpegSave(nullptr, "Viewer"), -1); // no script: the dialog is cancelled
    Desk().DialogScripts.push_back({{DialogStep::Press, IDOK, "", 0}});
    EXPECT_EQ(ConfirmJpegSave(nullptr, "Viewer"), 0);
}

} // namespace
