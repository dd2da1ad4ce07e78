// The TIFF reader: the shared TIFF samples against reference decodings (or refused with the
// named message), damaged samples, and the depth, photometric and palette cases.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tiffio.h>

#include "collections/batch.h"
#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/reference_image.h"

namespace {

// Corpus root from the build-time macro, with a trailing slash so that manifest paths such as
// "libtiff/quad-tile.jpg.tiff" can be appended directly.
const std::string CorpusDir = std::string(QOB_CORPUS_DIR) + "/";

// Keeps the manifest entries under "libtiff/" or "image-tiff/" whose Class is one of the given
// classes, in manifest order. Each rfind(prefix, 0) == 0 is a starts-with test. An empty class
// list gives an empty result.
std::vector<CorpusEntry> TiffSamples(const std::vector<std::string>& classes)
{
    std::vector<CorpusEntry> entries;
    for (const CorpusEntry& entry : ReadCorpusManifest())
        if ((entry.Path.rfind("libtiff/", 0) == 0 || entry.Path.rfind("image-tiff/", 0) == 0) &&
            std::find(classes.begin(), classes.end(), entry.Class) != classes.end())
            entries.push_back(entry);
    return entries;
}

// ---- References -----------------------------------------------------------------------

// The library's own RGBA renderer (TIFFReadRGBAImage). `opaque` marks the pixels whose
// alpha is full: the renderer composes unassociated alpha, which the program ignores, so
// only those are compared.
bool RendererReference(const std::string& path, ReferenceImage& out, std::vector<bool>& opaque)
{
    // Both handlers are set to null so that the library's complaints about a sample stay out of
    // standard error and out of any handlers installed by the program. The two handlers are
    // global, so the single exit below restores them on every path.
    TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
    bool ok = false;
    if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
        // Absent size tags leave 0 here. That gives an empty raster, and the function returns
        // false, which the caller treats as a reason to fall back to the converter.
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        // The product is taken in size_t, so a large width times height does not wrap in 32 bits.
        std::vector<std::uint32_t> raster(std::size_t{width} * height);
        // ORIENTATION_TOPLEFT yields rows top first, as the program shows them. The final 1 (stop
        // on error) makes any decoding error fail the whole reference instead of leaving a partly
        // filled raster.
        if (!raster.empty() && TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
            out.Width = width;
            out.Height = height;
            out.Rgb.resize(raster.size() * 3);
            opaque.resize(raster.size());
            for (std::size_t k = 0; k < raster.size(); ++k) {
                // Each raster word packs one pixel. TIFFGetR, TIFFGetG and TIFFGetB pull out its
                // 8-bit channels in the order the program's RGB buffer uses.
                out.Rgb[3 * k] = static_cast<std::uint8_t>(TIFFGetR(raster[k]));
                out.Rgb[3 * k + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[k]));
                out.Rgb[3 * k + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[k]));
                // Only pixels whose alpha is exactly 255 are marked for comparison. A pixel with
                // alpha 254 is skipped.
                opaque[k] = TIFFGetA(raster[k]) == 255;
            }
            ok = true;
        }
        TIFFClose(tiff);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    return ok;
}

// The converter of the machine (Debian's ImageMagick), to an 8-bit PPM.
bool ConverterReference(const std::string& path, const std::string& ppm, ReferenceImage& out)
{
    // "[0]" makes the converter read only the first image of the file, and "-depth 8" forces 8-bit
    // PPM samples. Its standard error is thrown away, so the converter's complaints do not show in
    // the test output.
    const std::string command = "/usr/bin/convert '" + path + "[0]' -depth 8 ppm:'" + ppm + "' 2>/dev/null";
    // The PPM is read only when the command exits with 0. Either failure makes the reference
    // unavailable.
    return std::system(command.c_str()) == 0 && ReadReferencePnm(ppm, out);
}

// The high byte of every 24- or 32-bit sample, read raw through the library (grey or RGB,
// contiguous or planar; WhiteIsZero turned round), for files neither reference decoder
// reads right.
bool RawHighByteReference(const std::string& path, ReferenceImage& out)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return false;
    std::uint32_t width = 0, height = 0;
    // These defaults stand when a tag is absent: one sample, contiguous planes, BlackIsZero. bits
    // starts at 0, so a file without BitsPerSample fails the depth check below.
    std::uint16_t samples = 1, planar = 1, photometric = 1, bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    out.Width = width;
    out.Height = height;
    // Zero-filled, so pixels never reached after a failed read stay black.
    out.Rgb.assign(std::size_t{width} * height * 3, 0);
    // One scanline of the file. With separate planes a scanline holds a single sample per pixel,
    // so the buffer is smaller than with contiguous planes.
    std::vector<std::uint8_t> line(TIFFScanlineSize64(tiff));
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    // 3 or 4 bytes per sample, the only depths accepted on the next line. Any other depth leaves
    // ok false, skips the loop and returns false.
    const unsigned bytes = bits / 8;
    bool ok = bits == 24 || bits == 32;
    for (std::uint32_t y = 0; ok && y < height; ++y) {
        // A contiguous file needs one read per row, holding every sample. A separate file needs
        // one read per plane per row, and the plane number is passed to TIFFReadScanline. A failed
        // read stops every loop through ok.
        for (std::uint16_t plane = 0; plane < (separate ? samples : 1); ++plane) {
            ok = ok && TIFFReadScanline(tiff, line.data(), y, plane) >= 0;
            for (std::uint32_t x = 0; ok && x < width; ++x) {
                for (std::uint16_t s = 0; s < samples; ++s) {
                    // In separate mode the buffer holds only the current plane's sample, so the
                    // other samples wait for their own plane's read.
                    if (separate && s != plane)
                        continue;
                    // Example: a contiguous 24-bit RGB file, x = 2, s = 1 gives index 7. Its high
                    // byte lies at 3 * 7 + 2 = 23.
                    const std::size_t index = separate ? x : std::size_t{x} * samples + s;
                    std::uint8_t value = line[bytes * index + bytes - 1]; // samples arrive little-endian
                    // WhiteIsZero is turned round on the high byte: 0x10 becomes 0xEF.
                    if (photometric == PHOTOMETRIC_MINISWHITE)
                        value = static_cast<std::uint8_t>(255 - value);
                    std::uint8_t* pixel = &out.Rgb[(std::size_t{y} * width + x) * 3];
                    // A grey sample is copied to all three channels. For colour, sample s fills
                    // channel s of the pixel.
                    if (samples == 1)
                        pixel[0] = pixel[1] = pixel[2] = value;
                    else
                        pixel[s] = value;
                }
            }
        }
    }
    TIFFClose(tiff);
    return ok;
}

// ---- Expectations for the shared samples -----------------------------------------------

// Files the program does not read, with the messages it gives ("%s" is the path) and why.
struct Refusal {
    // One pair per message box, in the order the boxes appear. "%s" stands for the path. An empty
    // text means only the caption is compared.
    std::vector<std::pair<std::string, std::string>> Messages; // caption, text
    // Shown as a trace when a comparison for the file fails.
    const char* Reason;
};

// Two boxes. The first is the library's error, captioned with the path plus " Error". Its text is
// left empty, so it is not compared. The second is the program's open message.
const Refusal NotTiff{{{"%s Error", ""}, {"QOB", "Could not open TIFF file %s. Path greater than 128 bytes?"}},
                      "a raw fax stream, not a TIFF file: the library names the bad magic number"};
const Refusal Tiled{{{"QOB", "Can't read tiled images in TIFF file: %s"}}, "tiled: the reader reads strips by scanline"};
const Refusal Float{{{"QOB", "Can't read floating-point samples in TIFF file: %s"}},
                    "floating-point samples have no high byte to show"};
const Refusal Signed{{{"QOB", "Can't read signed integer samples in TIFF file: %s"}},
                     "signed samples would show negative values as bright ones"};
const Refusal YCbCr{{{"QOB", "Can't read photometric type 6 in TIFF file: %s"}},
                    "YCbCr that is not new-style JPEG: the library gives no RGB scanlines for it"};
// The palette refusals each raise two boxes: the depth message, then the missing-palette message.
const Refusal Palette2{{{"QOB", "Unknown palette type: 2 bits per pixel in TIFF file: %s"},
                        {"QOB", "Can't find palette?? or create in file: %s."}},
                       "2 bits per pixel: the program has no palette for it"};
const Refusal Palette3{{{"QOB", "Unknown palette type: 3 bits per pixel in TIFF file: %s"},
                        {"QOB", "Can't find palette?? or create in file: %s."}},
                       "3 bits per pixel: the program has no palette for it"};
const Refusal Palette6{{{"QOB", "Unknown palette type: 6 bits per pixel in TIFF file: %s"},
                        {"QOB", "Can't find palette?? or create in file: %s."}},
                       "6 bits per pixel (6-bit grey or 2-bit RGB): no palette for it"};
const Refusal Palette7{{{"QOB", "Unknown palette type: 7 bits per pixel in TIFF file: %s"},
                        {"QOB", "Can't find palette?? or create in file: %s."}},
                       "7 bits per pixel: the program has no palette for it"};
const Refusal NoColourMap{{{"QOB", "Can't find palette?? or create in file: %s."}},
                          "5-bit grey: the program takes 5-bit pictures from a colour map the file lacks"};

// Keys are manifest paths relative to CorpusDir. The table is built once, on first call. The
// shared-samples test expects exactly as many refusals as entries here, so each key must name a
// sample listed once under the "good" or "questionable" class.
const std::map<std::string, Refusal>& Refused()
{
    static const std::map<std::string, Refusal> table = {
        {"image-tiff/libtiffpic/g3test.g3", NotTiff},
        {"libtiff/miniswhite-1c-1b.g3", NotTiff},
        {"image-tiff/images/minisblack-1c-5b.tiff", NoColourMap},
        {"image-tiff/images/seq/seq-1c-5b-73098d17.tiff", NoColourMap},
        {"image-tiff/images/seq/seq-1c-5b-miniswhite-73098d17.tiff", NoColourMap},
        {"image-tiff/images/gradient-1c-64b.tiff",
         {{{"QOB", "Can't read 1 samples of 64 bits in TIFF file: %s"}}, "64-bit samples"}},
        {"image-tiff/images/gradient-3c-64b.tiff",
         {{{"QOB", "Can't read 3 samples of 64 bits in TIFF file: %s"}}, "64-bit samples"}},
        {"image-tiff/images/cmyk-3c-32b-float.tiff", Float},
        {"image-tiff/images/gradient-1c-32b-float.tiff", Float},
        {"image-tiff/images/gradient-1c-64b-float.tiff", Float},
        {"image-tiff/images/gradient-3c-32b-float.tiff", Float},
        {"image-tiff/images/predictor-3-gray-f32.tif", Float},
        {"image-tiff/images/predictor-3-rgb-f32.tif", Float},
        {"image-tiff/images/random-fp16-pred2.tiff", Float},
        {"image-tiff/images/random-fp16-pred3.tiff", Float},
        {"image-tiff/images/random-fp16.tiff", Float},
        {"image-tiff/images/seq/seq-1c-32f-390fe673.tiff", Float},
        {"image-tiff/images/seq/seq-1c-32f-deflate-fpredict-390fe673.tiff", Float},
        {"image-tiff/images/seq/seq-1c-64f-afa8560e.tiff", Float},
        {"image-tiff/images/seq/seq-1c-64f-deflate-fpredict-afa8560e.tiff", Float},
        {"image-tiff/images/seq/seq-3c-32f-9a471c2b.tiff", Float},
        {"image-tiff/images/seq/seq-3c-64f-9fff098a.tiff", Float},
        {"image-tiff/images/single-black-fp16.tiff", Float},
        {"image-tiff/images/white-fp16-pred2.tiff", Float},
        {"image-tiff/images/white-fp16-pred3.tiff", Float},
        {"image-tiff/images/white-fp16.tiff", Float},
        {"image-tiff/libtiffpic/caspian.tif", Float},
        {"libtiff/test_float64_predictor2_be_lzw.tif", Float},
        {"libtiff/test_float64_predictor2_le_lzw.tif", Float},
        {"image-tiff/libtiffpic/dscf0013.tif", YCbCr},
        {"image-tiff/libtiffpic/smallliz.tif", YCbCr},
        {"image-tiff/libtiffpic/ycbcr-cat.tif", YCbCr},
        {"libtiff/ojpeg_chewey_subsamp21_multi_strip.tiff", YCbCr},
        {"libtiff/ojpeg_single_strip_no_rowsperstrip.tiff", YCbCr},
        {"image-tiff/images/int16.tif", Signed},
        {"image-tiff/images/int16_rgb.tif", Signed},
        {"image-tiff/images/int16_zstd.tif", Signed},
        {"image-tiff/images/int8.tif", Signed},
        {"image-tiff/images/int8_rgb.tif", Signed},
        {"image-tiff/images/minisblack-1c-i16b.tiff", Signed},
        {"image-tiff/images/minisblack-1c-i8b.tiff", Signed},
        {"image-tiff/images/seq/seq-1c-i16-63af2488.tiff", Signed},
        {"image-tiff/images/seq/seq-1c-i32-99fddec2.tiff", Signed},
        {"image-tiff/images/seq/seq-1c-i8-f8446bbe.tiff", Signed},
        {"image-tiff/images/seq/seq-3c-i16-f7fcf423.tiff", Signed},
        {"image-tiff/images/seq/seq-3c-i8-d7550ce4.tiff", Signed},
        {"image-tiff/images/seq/seq-1c-16b-tiled-68f373a0.tiff", Tiled},
        {"image-tiff/images/seq/seq-1c-8b-tiled-20f3db0c.tiff", Tiled},
        {"image-tiff/images/seq/seq-1c-8b-tiled-bigtiff-20f3db0c.tiff", Tiled},
        {"image-tiff/images/seq/seq-1c-8b-tiled-deflate-20f3db0c.tiff", Tiled},
        {"image-tiff/images/seq/seq-1c-8b-tiled-lzw-20f3db0c.tiff", Tiled},
        {"image-tiff/images/seq/seq-3c-8b-tiled-8743c999.tiff", Tiled},
        {"image-tiff/images/tiled-gray-i1.tif", Tiled},
        {"image-tiff/images/tiled-jpeg-rgb-u8.tif", Tiled},
        {"image-tiff/images/tiled-oversize-gray-i8.tif", Tiled},
        {"image-tiff/libtiffpic/cramps-tile.tif", Tiled},
        {"image-tiff/libtiffpic/quad-tile.tif", Tiled},
        {"libtiff/ojpeg_zackthecat_subsamp22_single_strip.tiff", Tiled},
        {"libtiff/quad-tile.jpg.tiff", Tiled},
        {"libtiff/tiff_with_subifd_chain.tif", Tiled},
        {"image-tiff/images/big_g4.tif",
         {{{"QOB", "Image size 1x65537 not supported in TIFF file: %s"}}, "65537 rows: more than a picture may have"}},
        {"libtiff/testfax3_bug54_1dnoEOL.tif",
         {{{"QOB", "Row fault. Leaving TIFF decoder() at row 0 in file: %s"}},
          "the fax decoder fails on the first row with only warnings (no end-of-line codes)"}},
        {"image-tiff/images/seq/seq-1c-2b-58b25f76.tiff", Palette2},
        {"image-tiff/libtiffpic/depth/flower-minisblack-02.tif", Palette2},
        {"image-tiff/libtiffpic/depth/flower-palette-02.tif", Palette2},
        {"image-tiff/images/minisblack-1c-3b.tiff", Palette3},
        {"image-tiff/images/miniswhite-1c-3b.tiff", Palette3},
        {"image-tiff/images/seq/seq-1c-3b-ef237c07.tiff", Palette3},
        {"image-tiff/images/seq/seq-1c-3b-miniswhite-ef237c07.tiff", Palette3},
        {"image-tiff/images/miniswhite-1c-6b.tiff", Palette6},
        {"image-tiff/images/seq/seq-1c-6b-miniswhite-79cafbb6.tiff", Palette6},
        {"image-tiff/libtiffpic/depth/flower-minisblack-06.tif", Palette6},
        {"image-tiff/libtiffpic/depth/flower-rgb-contig-02.tif", Palette6},
        {"image-tiff/libtiffpic/depth/flower-rgb-planar-02.tif", Palette6},
        {"image-tiff/images/minisblack-1c-7b.tiff", Palette7},
        {"image-tiff/images/seq/seq-1c-7b-9c61ba70.tiff", Palette7},
        {"image-tiff/images/seq/seq-1c-7b-miniswhite-9c61ba70.tiff", Palette7},
        {"image-tiff/libtiffpic/text.tif",
         {{{"ThunderDecode Error", "Not enough data at scanline 356 (0 != 1512)"}},
          "the ThunderScan data ends early: the library's error ends the load after 356 rows"}},
    };
    return table;
}

// Files whose reference is not the renderer or the converter as they stand.
enum class Special { InvertedConverter, Twin, RawHighByte };
struct SpecialReference {
    Special Kind;
    // Path of the other file, relative to CorpusDir. It is set only for Special::Twin, and is null
    // otherwise.
    const char* Twin;
    const char* Reason;
};

// Looked up before the usual references. A file listed here is never compared against the
// renderer's own output.
const std::map<std::string, SpecialReference>& SpecialReferences()
{
    // The reason strings are shared by several entries, so each is written once.
    static const char* const WhiteAboveEight = "the converter ignores WhiteIsZero above 8 bits: its output turned round";
    static const char* const TwentyFour = "no reference decoder reads 24-bit samples: the 8-bit file of the same picture";
    static const char* const Raw = "no reference decoder reads these samples: the high bytes of the raw samples";
    static const std::map<std::string, SpecialReference> table = {
        {"image-tiff/images/miniswhite-1c-12b.tiff", {Special::InvertedConverter, nullptr, WhiteAboveEight}},
        {"image-tiff/images/seq/seq-1c-10b-miniswhite-6d739fa2.tiff", {Special::InvertedConverter, nullptr, WhiteAboveEight}},
        {"image-tiff/images/seq/seq-1c-12b-miniswhite-47c39b31.tiff", {Special::InvertedConverter, nullptr, WhiteAboveEight}},
        {"image-tiff/images/seq/seq-1c-14b-miniswhite-e883657f.tiff", {Special::InvertedConverter, nullptr, WhiteAboveEight}},
        {"image-tiff/libtiffpic/depth/flower-minisblack-24.tif",
         {Special::Twin, "image-tiff/libtiffpic/depth/flower-minisblack-08.tif", TwentyFour}},
        {"image-tiff/libtiffpic/depth/flower-rgb-contig-24.tif",
         {Special::Twin, "image-tiff/libtiffpic/depth/flower-rgb-contig-08.tif", TwentyFour}},
        {"image-tiff/libtiffpic/depth/flower-rgb-planar-24.tif",
         {Special::Twin, "image-tiff/libtiffpic/depth/flower-rgb-contig-08.tif", TwentyFour}},
        {"image-tiff/images/gradient-1c-32b.tiff", {Special::RawHighByte, nullptr, Raw}},
        {"image-tiff/images/seq/seq-1c-24b-072a9dc9.tiff", {Special::RawHighByte, nullptr, Raw}},
        {"image-tiff/images/seq/seq-1c-24b-hpredict-072a9dc9.tiff", {Special::RawHighByte, nullptr, Raw}},
        {"image-tiff/images/seq/seq-1c-24b-miniswhite-072a9dc9.tiff", {Special::RawHighByte, nullptr, Raw}},
        {"image-tiff/images/seq/seq-3c-24b-contig-27b9f8ce.tiff", {Special::RawHighByte, nullptr, Raw}},
        {"image-tiff/images/seq/seq-3c-24b-planar-6296c0c9.tiff", {Special::RawHighByte, nullptr, Raw}},
    };
    return table;
}

// Replaces "%s" with the path: "%s Error" with path "/c/a.tif" gives "/c/a.tif Error". A text
// without "%s" comes back unchanged.
std::string Substitute(const std::string& text, const std::string& path)
{
    std::string result = text;
    for (std::size_t at; (at = result.find("%s")) != std::string::npos;)
        result.replace(at, 2, path);
    return result;
}

// ---- Small TIFF files written through the library --------------------------------------

struct TiffFixture {
    // With these defaults the fixture describes a 2 x 1, 8-bit BlackIsZero, uncompressed,
    // contiguous picture, so each test sets only what it varies.
    std::uint32_t Width = 2;
    std::uint32_t Height = 1;
    std::uint16_t BitsPerSample = 8;
    std::uint16_t SamplesPerPixel = 1;
    std::uint16_t Photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t Planar = PLANARCONFIG_CONTIG;
    std::uint16_t ExtraSamples = 0; // unassociated alpha samples at the end
    std::uint16_t Compression = COMPRESSION_NONE;
    std::uint32_t RowsPerStrip = 0; // 0: the whole picture in one strip
    const char* Mode = "w";         // "wb" writes a big-endian file
    std::vector<std::uint16_t> Map; // red, green, blue entries one after the other
    std::vector<std::uint8_t> Data; // scanlines (or planes of scanlines), top first

    // Sets the tags, then writes every scanline. The gtest ASSERT macros in this void method
    // return from Write only, while the failure is still recorded for the test.
    void Write(const std::string& path) const
    {
        TIFF* tiff = TIFFOpen(path.c_str(), Mode);
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, Width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, Height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, BitsPerSample);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, SamplesPerPixel);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, Photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, Planar);
        // 0 becomes the full height, so the picture lies in one strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, RowsPerStrip ? RowsPerStrip : Height);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, Compression);
        if (ExtraSamples) {
            // Every extra sample is declared unassociated alpha.
            std::vector<std::uint16_t> kinds(ExtraSamples, EXTRASAMPLE_UNASSALPHA);
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, ExtraSamples, kinds.data());
        }
        if (!Map.empty()) {
            // Map is split into three equal runs. 768 values give 256 entries per channel. The
            // tests size it to 1 << BitsPerSample entries per channel.
            const std::size_t entries = Map.size() / 3;
            // A copy gives non-const pointers for the variadic call from this const method.
            std::vector<std::uint16_t> map = Map;
            TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
        }
        const bool separate = Planar == PLANARCONFIG_SEPARATE;
        // Bytes per scanline, rounded up to whole bytes. Five 2-bit samples give (10 + 7) / 8 = 2.
        // Two 12-bit samples give 3. One contiguous 8-bit RGB pixel gives 3.
        const std::size_t line = (std::size_t{Width} * BitsPerSample * (separate ? 1 : SamplesPerPixel) + 7) / 8;
        std::vector<std::uint8_t> data = Data;
        // Data must hold every row of every plane. Extra bytes are ignored.
        ASSERT_GE(data.size(), line * Height * (separate ? SamplesPerPixel : 1));
        std::size_t at = 0;
        // Planes are outer and rows inner, matching Data's layout of all of plane 0's rows, then
        // plane 1's, and so on.
        for (std::uint16_t plane = 0; plane < (separate ? SamplesPerPixel : 1); ++plane)
            for (std::uint32_t y = 0; y < Height; ++y, at += line)
                ASSERT_EQ(TIFFWriteScanline(tiff, data.data() + at, y, plane), 1);
        // Closing writes the directory. The file is complete only after this.
        TIFFClose(tiff);
    }
};

// Test fixture over the headless program. Each load first clears the recorded message boxes, so
// Boxes() reports only that load.
class TiffTest : public HeadlessTest {
protected:
    int Load(const std::string& path)
    {
        Desk().Messages.clear();
        // LoadPicture is given only the path, so the format is chosen the program's usual way.
        return LoadPicture(path);
    }
    // Loads a file as a TIFF whatever its name says (quad-tile.jpg.tiff would be a JPEG by
    // the program's name patterns, the raw fax streams have none).
    int LoadAsTiff(const std::string& path)
    {
        Desk().Messages.clear();
        CurrentImage.FileKind = 6;
        // LoadImageFile takes a non-const string, so the path is copied.
        std::string editable = path;
        return LoadImageFile(nullptr, editable);
    }
    // Writes the fixture to a temporary file named name and returns its path for loading.
    std::string Fixture(const std::string& name, const TiffFixture& fixture)
    {
        const std::string path = TempPath(name);
        fixture.Write(path);
        return path;
    }
    // Caption and text of each recorded box, in order. Desk() is reached through const_cast so
    // that Boxes can stay const.
    std::vector<std::pair<std::string, std::string>> Boxes() const
    {
        std::vector<std::pair<std::string, std::string>> boxes;
        for (const auto& message : const_cast<TiffTest*>(this)->Desk().Messages)
            boxes.emplace_back(message.Caption, message.Text);
        return boxes;
    }
};

// Expands grey levels into RGB triples: {0, 255} gives {0, 0, 0, 255, 255, 255}.
std::vector<std::uint8_t> Grey(std::initializer_list<int> levels)
{
    std::vector<std::uint8_t> rgb;
    for (int level : levels)
        rgb.insert(rgb.end(), 3, static_cast<std::uint8_t>(level));
    return rgb;
}

} // namespace

// Each shared sample is either refused (result -1 with exactly the listed boxes) or loaded (result
// 0, no boxes) and compared pixel by pixel against its reference.
TEST_F(TiffTest, SharedSamplesDecodeToTheirReferenceOrAreRefusedAsNamed)
{
    const auto samples = TiffSamples({"good", "questionable"});
    // Guards against an empty or misread manifest, which would otherwise let the loop pass with
    // nothing checked.
    ASSERT_GT(samples.size(), 200u);
    std::size_t refused = 0, compared = 0;
    for (const CorpusEntry& sample : samples) {
        SCOPED_TRACE(sample.Path);
        const std::string path = CorpusDir + sample.Path;
        // Loaded as a TIFF whatever its name, so that raw fax streams and oddly named samples
        // reach the TIFF reader.
        const int result = LoadAsTiff(path);
        const auto refusal = Refused().find(sample.Path);
        if (refusal != Refused().end()) {
            SCOPED_TRACE(refusal->second.Reason);
            EXPECT_EQ(result, -1);
            const auto boxes = Boxes();
            // The box count must match before the loop below indexes both lists with the same k.
            ASSERT_EQ(boxes.size(), refusal->second.Messages.size());
            for (std::size_t k = 0; k < boxes.size(); ++k) {
                EXPECT_EQ(boxes[k].first, Substitute(refusal->second.Messages[k].first, path));
                // An empty expected text leaves the library's wording unchecked.
                if (!refusal->second.Messages[k].second.empty()) {
                    EXPECT_EQ(boxes[k].second, Substitute(refusal->second.Messages[k].second, path));
                }
            }
            ++refused;
            continue;
        }
        // ASSERT stops the whole test at the first sample that fails unexpectedly, so the counts
        // below are never checked on partial runs.
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(Desk().Messages.empty());

        // Samples wider than 8 bits are shown by their high byte, while the references
        // round: within 1 (2 for CMYK, which the references work out at 16 bits).
        std::uint16_t bits = 8, photometric = 0;
        // The depth and photometric are read here only to pick the tolerance. If the open fails,
        // the defaults give tolerance 0.
        if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
            TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFClose(tiff);
        }
        // Example: 8-bit grey gives 0, 16-bit RGB gives 1, 16-bit CMYK gives 2.
        const int tolerance = bits <= 8 ? 0 : photometric == PHOTOMETRIC_SEPARATED ? 2 : 1;

        ReferenceImage reference;
        std::vector<bool> opaque;
        const auto special = SpecialReferences().find(sample.Path);
        if (special != SpecialReferences().end()) {
            SCOPED_TRACE(special->second.Reason);
            switch (special->second.Kind) {
            case Special::InvertedConverter:
                // The converter drops WhiteIsZero above 8 bits, so 255 - v turns its output round:
                // 200 becomes 55.
                ASSERT_TRUE(ConverterReference(path, TempPath("ref.ppm"), reference));
                for (auto& value : reference.Rgb)
                    value = static_cast<std::uint8_t>(255 - value);
                break;
            case Special::Twin:
                // The twin's renderer output also fills opaque, so its transparent pixels are
                // skipped as well.
                ASSERT_TRUE(RendererReference(CorpusDir + special->second.Twin, reference, opaque));
                break;
            case Special::RawHighByte:
                ASSERT_TRUE(RawHighByteReference(path, reference));
                break;
            }
        } else if (!RendererReference(path, reference, opaque)) {
            ASSERT_TRUE(ConverterReference(path, TempPath("ref.ppm"), reference));
        }
        ASSERT_EQ(CurrentImage.Width, reference.Width);
        ASSERT_EQ(CurrentImage.Height, reference.Height);
        // Three bytes per pixel, like the reference, so sizes match once width and height do.
        const auto shown = CurrentImageRgb();
        ASSERT_EQ(shown.size(), reference.Rgb.size());
        int most = 0;
        // k / 3 turns a byte index into its pixel: bytes 6 to 8 belong to pixel 2.
        for (std::size_t k = 0; k < shown.size(); ++k)
            if (opaque.empty() || opaque[k / 3])
                most = std::max(most, std::abs(int{shown[k]} - int{reference.Rgb[k]}));
        EXPECT_LE(most, tolerance);
        ++compared;
    }
    // Every table entry must have been met, so a stale key or a sample that stopped being refused
    // fails here.
    EXPECT_EQ(refused, Refused().size());
    EXPECT_GT(compared, 120u);
}

// Each damaged sample must either be refused with at least one box or be repaired into a shown
// picture. Nothing may reach standard error across the whole run.
TEST_F(TiffTest, DamagedSamplesEndWithAMessageAndNothingOnStandardError)
{
    const auto samples = TiffSamples({"bad"});
    ASSERT_GT(samples.size(), 100u);
    std::size_t failed = 0;
    // Capture begins before the loop, so output from any load counts.
    testing::internal::CaptureStderr();
    for (const CorpusEntry& sample : samples) {
        SCOPED_TRACE(sample.Path);
        if (LoadAsTiff(CorpusDir + sample.Path) < 0) {
            EXPECT_FALSE(Desk().Messages.empty());
            ++failed;
        } else {
            EXPECT_GT(CurrentImage.Width, 0); // the library repaired it: a picture is shown
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // failed > n - 10 lets at most 9 damaged samples load.
    EXPECT_GT(failed, samples.size() - 10);
}

TEST_F(TiffTest, NotATiffFileShowsTheLibraryErrorThenTheOpenMessage)
{
    // Eleven bytes of text under a TIFF name, so the library rejects the header.
    const std::string path = WriteTempFile("text.tif", {'h', 'e', 'l', 'l', 'o', ' ', 't', 'h', 'e', 'r', 'e'});
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(path), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first, path + " Error");
    // rfind(..., 0) == 0 checks that the library's text starts with "Not a TIFF".
    EXPECT_EQ(boxes[0].second.rfind("Not a TIFF", 0), 0u);
    EXPECT_EQ(boxes[1], (std::pair<std::string, std::string>{
                            "QOB", "Could not open TIFF file " + path + ". Path greater than 128 bytes?"}));
}

TEST_F(TiffTest, GreyFilesFollowTheirPhotometricInterpretation)
{
    TiffFixture fixture;
    // Two pixels, levels 0 and 255. WhiteIsZero shows them as 255 and 0.
    fixture.Data = {0, 255};
    fixture.Photometric = PHOTOMETRIC_MINISWHITE;
    ASSERT_EQ(Load(Fixture("white.tif", fixture)), 0);
    EXPECT_EQ(CurrentImageRgb(), Grey({255, 0}));
    EXPECT_EQ(CurrentImage.FileTypeText, "TIFF\nmonochrome stored reversed");
    // With WhiteIsZero, palette entry 0 is white.
    EXPECT_EQ(CurrentImage.Palette[0], (std::array<std::uint8_t, 3>{255, 255, 255}));

    fixture.Photometric = PHOTOMETRIC_MINISBLACK;
    ASSERT_EQ(Load(Fixture("black.tif", fixture)), 0);
    EXPECT_EQ(CurrentImageRgb(), Grey({0, 255}));
    EXPECT_EQ(CurrentImage.FileTypeText, "TIFF\nmonochrome stored normal");

    // 1 bit: WhiteIsZero makes entry 0 white.
    fixture.BitsPerSample = 1;
    fixture.Width = 8;
    // 0x0F is read most significant bit first: four 0 bits, then four 1 bits. With WhiteIsZero
    // these show as four white pixels, then four black ones.
    fixture.Data = {0x0F};
    fixture.Photometric = PHOTOMETRIC_MINISWHITE;
    ASSERT_EQ(Load(Fixture("white1.tif", fixture)), 0);
    EXPECT_EQ(CurrentImageRgb(), Grey({255, 255, 255, 255, 0, 0, 0, 0}));

    // 4 bits: a 16-level ramp, turned round for WhiteIsZero.
    fixture.BitsPerSample = 4;
    fixture.Width = 4;
    // The nibbles 0, 1, 14, 15 are scaled by 17 (255 / 15) to 0, 17, 238, 255. WhiteIsZero gives
    // 255 minus each level.
    fixture.Data = {0x01, 0xEF};
    fixture.Photometric = PHOTOMETRIC_MINISBLACK;
    ASSERT_EQ(Load(Fixture("grey4.tif", fixture)), 0);
    EXPECT_EQ(CurrentImageRgb(), Grey({0, 17, 238, 255}));
    fixture.Photometric = PHOTOMETRIC_MINISWHITE;
    ASSERT_EQ(Load(Fixture("white4.tif", fixture)), 0);
    EXPECT_EQ(CurrentImageRgb(), Grey({255, 238, 17, 0}));
}

TEST_F(TiffTest, PaletteTakesTheHighBytesOfTheColourMap)
{
    TiffFixture fixture;
    fixture.Photometric = PHOTOMETRIC_PALETTE;
    fixture.Data = {0, 1};
    // 256 entries per channel for 8-bit indices. Red, green and blue of entry k sit at k, 256 + k
    // and 512 + k.
    fixture.Map.assign(3 * 256, 0);
    fixture.Map[0] = 0xFF00;       // red 0
    fixture.Map[256 + 0] = 0x00FF; // green 0
    fixture.Map[512 + 0] = 0x8000; // blue 0
    fixture.Map[1] = 0x1234;
    ASSERT_EQ(Load(Fixture("palette.tif", fixture)), 0);
    // Each 16-bit entry is shown by its high byte: 0xFF00 gives 255, 0x00FF gives 0, 0x8000 gives
    // 128, and red 0x1234 gives 0x12.
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{255, 0, 128, 0x12, 0, 0}));
    EXPECT_EQ(CurrentImage.FileTypeText, "TIFF\nPalette Colour");
}

TEST_F(TiffTest, CmykBecomesRgb)
{
    TiffFixture fixture;
    fixture.Width = 3;
    fixture.Photometric = PHOTOMETRIC_SEPARATED;
    fixture.SamplesPerPixel = 4;
    // Three C, M, Y, K pixels: full black, nothing, and C = 100, Y = 255, K = 50.
    fixture.Data = {0, 0, 0, 255, 0, 0, 0, 0, 100, 0, 255, 50};
    ASSERT_EQ(Load(Fixture("cmyk.tif", fixture)), 0);
    // (255 - C) x (255 - K) / 255 rounded down: 155 x 205 / 255 = 124.6.
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 124, 205, 0}));
    EXPECT_EQ(CurrentImage.FileTypeText, "TIFF\nC/M/Y/K Colour");
    EXPECT_EQ(CurrentImage.Title, "QOB (cmyk.tif 3x1x32 RGB)");
}

TEST_F(TiffTest, CommentNamesTheByteOrder)
{
    TiffFixture fixture;
    fixture.Data = {1, 2};
    // "b" in the mode makes the library write a big-endian file, and "l" on the second load makes
    // a little-endian one.
    fixture.Mode = "wb";
    ASSERT_EQ(Load(Fixture("motorola.tif", fixture)), 0);
    EXPECT_EQ(CurrentImage.CommentText, "File stored in Motorola format\n");
    fixture.Mode = "wl";
    ASSERT_EQ(Load(Fixture("intel.tif", fixture)), 0);
    EXPECT_EQ(CurrentImage.CommentText, "File stored in Intel format\n");
}

TEST_F(TiffTest, TwoBitGreyIsRefusedAndThePreviousDescriptionKept)
{
    TiffFixture fixture;
    fixture.Data = {1, 2};
    // The first load sets the description that the refused load must leave untouched.
    ASSERT_EQ(Load(Fixture("first.tif", fixture)), 0);
    fixture.BitsPerSample = 2;
    fixture.Width = 5;
    // Five 2-bit samples take (10 + 7) / 8 = 2 bytes.
    fixture.Data = {0x1B, 0x00};
    const std::string path = Fixture("grey2.tif", fixture);
    EXPECT_EQ(Load(path), -1);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{
                                  "Unknown palette type: 2 bits per pixel in TIFF file: " + path,
                                  "Can't find palette?? or create in file: " + path + "."}));
    // Width 2 and the monochrome text are still those of first.tif.
    EXPECT_EQ(CurrentImage.Width, 2);
    EXPECT_EQ(CurrentImage.FileTypeText, "TIFF\nmonochrome stored normal");
}

TEST_F(TiffTest, FaxFilesAreOneBit)
{
    ASSERT_EQ(Load(CorpusDir + "image-tiff/images/fax4.tiff"), 0);
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 1);
    // Only the end of the title, "x1 RGB)", is checked.
    EXPECT_NE(CurrentImage.Title.find("x1 RGB)"), std::string::npos);
}

TEST_F(TiffTest, WideSamplesAreReadByTheirHighByte)
{
    TiffFixture grey;
    grey.BitsPerSample = 16;
    // 0x12FF shows as 0x12, not 0x13, so the high byte is taken without rounding.
    const std::uint16_t levels[2] = {0x12FF, 0xAB00};
    grey.Data.resize(4);
    std::memcpy(grey.Data.data(), levels, 4); // the library writes samples in the machine's order
    grey.Mode = "wb";                         // and swaps them for a big-endian file
    ASSERT_EQ(Load(Fixture("grey16.tif", grey)), 0);
    EXPECT_EQ(CurrentImageRgb(), Grey({0x12, 0xAB}));
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 16);
    // FileBitsPerPixel keeps the file's 16 bits, while the title's last figure is 8.
    EXPECT_EQ(CurrentImage.Title, "QOB (grey16.tif 2x1x8 RGB)");

    TiffFixture rgb;
    rgb.Width = 1;
    rgb.BitsPerSample = 16;
    rgb.SamplesPerPixel = 3;
    rgb.Photometric = PHOTOMETRIC_RGB;
    // The high bytes are 0x01, 0x80 and 0xFF. FileBitsPerPixel is 3 x 16 = 48.
    const std::uint16_t colour[3] = {0x0102, 0x8081, 0xFFFE};
    rgb.Data.resize(6);
    std::memcpy(rgb.Data.data(), colour, 6);
    ASSERT_EQ(Load(Fixture("rgb16.tif", rgb)), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{0x01, 0x80, 0xFF}));
    EXPECT_EQ(CurrentImage.FileBitsPerPixel, 48);

    // 12-bit samples are packed: 0xABC and 0x123 read as 0xAB and 0x12.
    grey.BitsPerSample = 12;
    grey.Mode = "w";
    // Two 12-bit samples packed in three bytes, written as they stand. Width is still 2 from
    // above.
    grey.Data = {0xAB, 0xC1, 0x23};
    ASSERT_EQ(Load(Fixture("grey12.tif", grey)), 0);
    EXPECT_EQ(CurrentImageRgb(), Grey({0xAB, 0x12}));
}

TEST_F(TiffTest, ExtraSamplesOfGreyAndRgbAreIgnored)
{
    TiffFixture grey;
    grey.SamplesPerPixel = 2;
    grey.ExtraSamples = 1;
    // Pairs of grey and alpha: (10, 0) and (200, 255). Only the grey shows, even where alpha is 0.
    grey.Data = {10, 0, 200, 255};
    ASSERT_EQ(Load(Fixture("grey-alpha.tif", grey)), 0);
    EXPECT_EQ(CurrentImageRgb(), Grey({10, 200}));

    TiffFixture rgba;
    rgba.Width = 1;
    rgba.SamplesPerPixel = 4;
    rgba.ExtraSamples = 1;
    rgba.Photometric = PHOTOMETRIC_RGB;
    // Alpha 0 still shows the colour 10, 20, 30 unchanged.
    rgba.Data = {10, 20, 30, 0};
    ASSERT_EQ(Load(Fixture("rgba.tif", rgba)), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{10, 20, 30}));
}

TEST_F(TiffTest, PalettesOfFiveAndSixteenBits)
{
    TiffFixture five;
    five.Width = 3;
    five.BitsPerSample = 5;
    five.Photometric = PHOTOMETRIC_PALETTE;
    // 32 entries per channel for 5-bit indices. Only red is set.
    five.Map.assign(3 * 32, 0);
    for (int k = 0; k < 32; ++k)
        five.Map[k] = static_cast<std::uint16_t>(k * 8 << 8);
    // Bits 00000, 00010 and 11111 give indices 0, 2 and 31. The last bit is padding.
    five.Data = {0b00000'000, 0b10'11111'0}; // indices 0, 2, 31 packed at 5 bits
    ASSERT_EQ(Load(Fixture("palette5.tif", five)), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{0, 0, 0, 16, 0, 0, 248, 0, 0}));

    TiffFixture sixteen;
    sixteen.BitsPerSample = 16;
    sixteen.Photometric = PHOTOMETRIC_PALETTE;
    // 65536 entries per channel. Red and green are set at index 40000, and blue at index 1.
    sixteen.Map.assign(3 * 65536, 0);
    sixteen.Map[40000] = 0x7700;
    sixteen.Map[65536 + 40000] = 0x6600;
    sixteen.Map[2 * 65536 + 1] = 0x5500;
    const std::uint16_t indices[2] = {40000, 1};
    sixteen.Data.resize(4);
    // The indices are in the machine's order. Mode stays "w", so the file is written in that order
    // too.
    std::memcpy(sixteen.Data.data(), indices, 4);
    ASSERT_EQ(Load(Fixture("palette16.tif", sixteen)), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{0x77, 0x66, 0, 0, 0, 0x55}));
}

TEST_F(TiffTest, SeparatePlanesArePutTogether)
{
    // Three rows in LZW strips of two rows: a band of two rows, then one of one row.
    TiffFixture fixture;
    fixture.Height = 3;
    fixture.Photometric = PHOTOMETRIC_RGB;
    fixture.SamplesPerPixel = 3;
    fixture.Planar = PLANARCONFIG_SEPARATE;
    fixture.Compression = COMPRESSION_LZW;
    fixture.RowsPerStrip = 2;
    // Width 2, height 3: each six-value plane holds three rows of two. The loader must interleave
    // the planes into 1, 11, 21, then 2, 12, 22, and so on.
    fixture.Data = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26}; // red, green, blue planes
    ASSERT_EQ(Load(Fixture("planar.tif", fixture)), 0);
    EXPECT_EQ(CurrentImageRgb(), (std::vector<std::uint8_t>{1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24, 5, 15, 25,
                                                            6, 16, 26}));
}

TEST_F(TiffTest, SizesAbove65535AreRefused)
{
    TiffFixture fixture;
    fixture.Width = 70000;
    fixture.BitsPerSample = 1;
    // 70000 one-bit pixels fill exactly 8750 bytes.
    fixture.Data.assign(70000 / 8, 0);
    const std::string path = Fixture("wide.tif", fixture);
    EXPECT_EQ(Load(path), -1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Image size 70000x1 not supported in TIFF file: " + path});
}

TEST_F(TiffTest, MissingStripEndsTheLoadWithTheLibraryErrorAndKeepsTheRowsRead)
{
    // A 4 x 4 8-bit grey file by hand, in two strips of two rows; the second strip lies
    // past the end of the file.
    std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0}; // header, IFD at 8
    // Writes 16 bits little-endian, matching the "II" header.
    auto put16 = [&file](unsigned value) {
        file.push_back(static_cast<std::uint8_t>(value));
        file.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    auto put32 = [&](unsigned value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    // A single SHORT sits in the first two bytes of the four-byte value field, with two bytes of
    // padding. Any other value is written as 32 bits, which for two LONGs is the offset of the
    // array.
    auto entry = [&](unsigned tag, unsigned type, unsigned count, unsigned value) {
        put16(tag);
        put16(type);
        put32(count);
        if (type == 3 && count == 1) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    };
    const unsigned entries = 9;
    // 8 header bytes, 2 for the entry count, 9 x 12 for the entries and 4 for the next-directory
    // offset give 122. The two offsets and two counts then take 16 bytes, so pixels start at 138.
    const unsigned arrays = 8 + 2 + entries * 12 + 4; // after the IFD: offsets, then counts
    const unsigned pixels = arrays + 16;
    put16(entries);
    // Tags go in ascending order, as TIFF directories require.
    entry(256, 3, 1, 4);          // ImageWidth
    entry(257, 3, 1, 4);          // ImageLength
    entry(258, 3, 1, 8);          // BitsPerSample
    entry(259, 3, 1, 1);          // Compression: none
    entry(262, 3, 1, 1);          // PhotometricInterpretation: BlackIsZero
    entry(273, 4, 2, arrays);     // StripOffsets
    entry(277, 3, 1, 1);          // SamplesPerPixel
    entry(278, 3, 1, 2);          // RowsPerStrip
    entry(279, 4, 2, arrays + 8); // StripByteCounts
    put32(0);                     // no next IFD
    put32(pixels);                // strip 0
    put32(pixels + 1000);         // strip 1: past the end
    put32(8);
    put32(8);
    // Only strip 0's eight bytes exist: rows 0 and 1 with levels 10 to 80.
    for (int k = 0; k < 8; ++k)
        file.push_back(static_cast<std::uint8_t>(10 * (k + 1)));
    const std::string path = WriteTempFile("cut.tif", file);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(path), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first.substr(boxes[0].first.size() - 6), " Error");
    // The shown picture is 4 x 4 x 3 = 48 bytes. The first 24 hold the two rows read, and the
    // missing rows stay zero.
    ASSERT_EQ(CurrentImage.BitsPerPixel, 24);
    const auto shown = CurrentImageRgb();
    EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.begin() + 24),
              Grey({10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(std::vector<std::uint8_t>(shown.begin() + 24, shown.end()), std::vector<std::uint8_t>(24, 0));
}

TEST_F(TiffTest, LibraryWarningsAreOptionalInformationBoxesShownOnceAndLoggedInBatchRuns)
{
    // A 2 x 2 8-bit grey file by hand with a private tag 65000 the library does not know,
    // which it reads past with a warning.
    std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Like the writer above, but each entry writes the count and value as 16-bit halves, which
    // holds because every count and value here fits in 16 bits.
    auto put16 = [&file](unsigned value) {
        file.push_back(static_cast<std::uint8_t>(value));
        file.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    auto entry = [&](unsigned tag, unsigned type, unsigned value) {
        put16(tag);
        put16(type);
        put16(1); // count
        put16(0);
        put16(value);
        put16(0);
    };
    const unsigned entries = 10;
    // 8 + 2 + 10 x 12 + 4 = 134: the pixels follow the directory at once.
    const unsigned pixels = 8 + 2 + entries * 12 + 4;
    put16(entries);
    entry(256, 3, 2);      // ImageWidth
    entry(257, 3, 2);      // ImageLength
    entry(258, 3, 8);      // BitsPerSample
    entry(259, 3, 1);      // Compression: none
    entry(262, 3, 1);      // PhotometricInterpretation: BlackIsZero
    entry(273, 4, pixels); // StripOffsets
    entry(277, 3, 1);      // SamplesPerPixel
    entry(278, 3, 2);      // RowsPerStrip
    entry(279, 4, 4);      // StripByteCounts
    // Tag 65000 is last, keeping ascending order.
    entry(65000, 3, 7);    // unknown to the library
    put16(0);              // no next IFD
    put16(0);
    file.insert(file.end(), {10, 20, 30, 40});
    const std::string path = WriteTempFile("private.tif", file);

    // The warning setting off (as it starts): the picture loads and no box is shown.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(path), 0);
    EXPECT_TRUE(Boxes().empty());
    // On: one box, captioned by the library's module, with the information icon; the pixel
    // phase, which opens the file again, does not repeat it.
    Settings.WarningFlag = true;
    EXPECT_EQ(Load(path), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(Desk().Messages.size(), 1u);
    // Copied by value, because the next Load clears Desk().Messages.
    const RecordedMessage warning = Desk().Messages[0];
    EXPECT_EQ(warning.Caption, "TIFFReadDirectory Warning");
    EXPECT_NE(warning.Text.find("65000"), std::string::npos) << warning.Text;
    EXPECT_EQ(warning.Style, static_cast<unsigned>(MB_ICONINFORMATION));
    EXPECT_EQ(CurrentImageRgb(), Grey({10, 20, 30, 40}));

    // A batch run logs it whatever the setting says.
    Settings.WarningFlag = false;
    // The batch route sends the warning to standard output, prefixed by the given name, instead of
    // raising a box.
    RouteMessagesToLog("private.tif");
    EXPECT_EQ(Load(path), 0);
    EndLogRoute();
    EXPECT_TRUE(Boxes().empty());
    // One line: the name, ": ", the same warning text, and a newline.
    EXPECT_EQ(Desk().StandardOutput, "private.tif: " + warning.Text + "\n");
}
