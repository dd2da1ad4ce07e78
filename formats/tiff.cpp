// TIFF reading through libtiff: the first image of a file, strip by strip and row by row
// with the library's decoders (uncompressed, LZW, Deflate, CCITT fax, PackBits, JPEG and
// the others it was built with).
//
// Variants read, by photometric interpretation:
// - WhiteIsZero and BlackIsZero grey of 1, 4 and 8 bits (the palette is a grey ramp, turned
//   round for WhiteIsZero; a 4-bit file gets the 16-level ramp the TIFF standard describes);
//   CCITT Group 3 and 4 files are read as 1 bit whatever BitsPerSample says.
// - Palette files of 1, 4, 5 and 8 bits through the file's ColorMap (the high byte of each
//   16-bit value), and palette files of more than 8 bits through the whole map to 24 bits.
// - RGB of 3 samples (24 bits) or 4 and more (32 bits: the fourth byte is dropped later),
//   and YCbCr JPEG files, which the library converts to RGB.
// - Separated CMYK of 4 samples, turned into RGB.
// - CIE Log2(L) and LogLuv files, which the library turns into 8-bit grey and RGB.
// Samples of more than 8 bits are read as their high byte; samples of fewer than 8 bits in
// true-colour files are scaled to 8 bits. Grey and palette files with extra samples (alpha)
// use their first sample. Separate sample planes are read plane by plane and put together.
//
// Refused, each with its message: depths of 2, 3, 6 and 7 bits and colour maps the file
// lacks (as the program always did); sizes outside 1..65535; tiled images; signed and
// floating-point samples; more than 32 bits or 16 samples; other photometric types.
//
// The library's messages never reach the standard error stream: its error text is kept
// and shown when a call fails, in a box captioned "<module> Error" (or "TIFFLIB Error");
// its warnings are optional warnings captioned "<module> Warning", each shown once for a
// file and at most ten of them (the pixel phase does not repeat those of the header
// phase). Only a regular file is opened. Each phase opens the file itself, so nothing
// stays open between the header phase and the pixel phase; the pixel phase checks that
// the file still describes the picture the header phase announced.
#include "formats/tiff.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/text.h"

namespace {

// No single allocation of the library for one file may pass this.
constexpr tmsize_t TiffSingleAllocationLimit = tmsize_t{512} << 20;
constexpr std::size_t RowBufferSpare = 1024;
constexpr unsigned MaxBitsPerSample = 32;
constexpr unsigned MaxSamplesPerPixel = 16;

// Warnings of one file shown at most: a damaged file can warn once for every row.
constexpr std::size_t MaxWarningsShown = 10;

// The first error the library reported during the session, for the message of a failure,
// and what its warnings need.
struct TiffMessages {
    char Module[520] = {}; // the library names the file as the module of some errors
    char Text[400] = {};
    bool HasError = false;
    WindowHandle Window = nullptr;
    std::vector<std::string> WarningsShown; // caption and text of each warning shown
};

int CaptureTiffError(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    auto* messages = static_cast<TiffMessages*>(user);
    if (!messages->HasError) {
        messages->HasError = true;
        std::snprintf(messages->Module, sizeof messages->Module, "%s", module ? module : "");
        std::vsnprintf(messages->Text, sizeof messages->Text, format, arguments);
    }
    return 1; // handled: the library's own handler stays silent
}

// A warning of the library is shown as its own message handler would have shown it, in a
// box captioned "<module> Warning" (or "TIFFLIB Warning") with the information icon,
// through ShowOptionalWarning: a batch run logs it and the warning setting silences it.
// Each warning is shown once for a file.
int ShowTiffWarning(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages->WarningsShown.size() >= MaxWarningsShown)
        return 1;
    char text[400];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::string caption = FormatText("%s Warning", module && *module ? module : "TIFFLIB");
    const std::string shown = caption + '\n' + text;
    if (std::find(messages->WarningsShown.begin(), messages->WarningsShown.end(), shown) !=
        messages->WarningsShown.end())
        return 1;
    messages->WarningsShown.push_back(shown);
    ShowOptionalWarning(messages->Window, text, caption, MB_ICONINFORMATION);
    return 1; // handled: the library's own handler stays silent
}

// The few messages the library still sends to its process-wide handlers (which write to
// the standard error stream) are dropped.
void SilenceProcessHandlers()
{
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

// How the rows of a file reach StoreImageRow.
enum class PixelForm {
    Packed,       // the scanline as it is: 1, 4 or 8 bits per pixel
    Index,        // the first sample of each pixel as one byte (high byte when wider)
    Rgb,          // three samples as red, green, blue bytes
    Rgba,         // four samples as bytes; the fourth is dropped after the load
    Cmyk,         // four samples C, M, Y, K turned into red, green, blue and a zero byte
    ColourMapped, // a palette index of more than 8 bits turned into red, green, blue
};

struct TiffLayout {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    unsigned BitsPerSample = 1;
    unsigned SamplesPerPixel = 1;
    unsigned Compression = 1;
    int Photometric = -1; // -1 when the file has none
    bool SeparatePlanes = false;
    bool Grey = false; // a grey ramp is the palette (WhiteIsZero, BlackIsZero, Log2(L))
    int FileDepth = 0;  // 1 for CCITT fax, else BitsPerSample x SamplesPerPixel
    int Depth = 0;      // the depth that chooses the palette
    PixelForm Form = PixelForm::Packed;
    unsigned Channels = 1; // samples used per pixel
    unsigned BitsPerPixel = 8;
};

// One open file with its message record and the layout the header phase found, kept in
// the load's context from the header phase to the end of the pixel phase. Closing happens
// on every path.
class TiffSession : public ReaderState {
public:
    TiffSession() = default;
    TiffSession(const TiffSession&) = delete;
    TiffSession& operator=(const TiffSession&) = delete;
    ~TiffSession() override { Close(); }

    // Opens the file; the library's warnings are shown from here on.
    int Open(WindowHandle window, const std::string& path, const std::string& caption)
    {
        SilenceProcessHandlers();
        messages_.Window = window;
        bool notRegular = false;
        const int fd = OpenRegularFile(path, notRegular);
        if (fd < 0 && notRegular) {
            ShowCantOpenFile(window, path);
            return -1;
        }
        TIFFOpenOptions* options = fd >= 0 ? TIFFOpenOptionsAlloc() : nullptr;
        if (options) {
            TIFFOpenOptionsSetMaxSingleMemAlloc(options, TiffSingleAllocationLimit);
            TIFFOpenOptionsSetErrorHandlerExtR(options, CaptureTiffError, &messages_);
            TIFFOpenOptionsSetWarningHandlerExtR(options, ShowTiffWarning, &messages_);
            // The library closes the descriptor with the file; a failed open leaves it open.
            tiff_ = TIFFFdOpenExt(fd, path.c_str(), "r", options);
            TIFFOpenOptionsFree(options);
        }
        if (!tiff_ && fd >= 0)
            ::close(fd);
        if (!tiff_) {
            ShowLibraryError(window);
            ShowWarning(window, FormatText("Could not open TIFF file %s. Path greater than 128 bytes?", path.c_str()),
                        caption);
            return -1;
        }
        return 0;
    }

    void Close()
    {
        if (tiff_)
            TIFFClose(tiff_);
        tiff_ = nullptr;
    }

    // FailTiff: closes the file and shows the text.
    int Fail(WindowHandle window, const std::string& caption, const std::string& text)
    {
        Close();
        ShowWarning(window, text, caption);
        return -1;
    }

    // Shows the library's first error, as its own message handler would have. False when
    // the library reported none.
    bool ShowLibraryError(WindowHandle window)
    {
        if (!messages_.HasError)
            return false;
        const char* module = messages_.Module[0] ? messages_.Module : "TIFFLIB";
        ShowWarning(window, messages_.Text, FormatText("%s Error", module));
        messages_.HasError = false;
        return true;
    }

    TIFF* Handle() const { return tiff_; }

    TiffLayout Layout;

private:
    TIFF* tiff_ = nullptr;
    TiffMessages messages_;
};

std::string SampleFormatReason(unsigned format)
{
    switch (format) {
    case SAMPLEFORMAT_INT: return "signed integer samples";
    case SAMPLEFORMAT_IEEEFP: return "floating-point samples";
    default: return FormatText("samples of format %u", format);
    }
}

// True colour by the depth the program gives a file: more than 8 bits per pixel.
bool TrueColourDepth(int depth)
{
    return depth > 8;
}

// Reads the fields of the first image and works out how its rows are delivered. Returns 0,
// or -1 after the message (the session is then closed).
int DescribeTiff(TiffSession& session, WindowHandle window, const std::string& path, const std::string& caption,
                 TiffLayout& layout)
{
    TIFF* tiff = session.Handle();
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, compression = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
    layout.Photometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ? photometric : -1;
    const unsigned fileBits = bits;
    // CIE Log2(L) and LogLuv files: the codec hands out 8-bit grey or RGB rows when asked.
    bool logGrey = false, logColour = false;
    if ((compression == COMPRESSION_SGILOG || compression == COMPRESSION_SGILOG24) &&
        (layout.Photometric == PHOTOMETRIC_LOGL || layout.Photometric == PHOTOMETRIC_LOGLUV) &&
        TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_8BIT)) {
        logGrey = layout.Photometric == PHOTOMETRIC_LOGL;
        logColour = !logGrey;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    }
    layout.Width = width;
    layout.Height = height;
    layout.BitsPerSample = bits;
    layout.SamplesPerPixel = samples;
    layout.Compression = compression;
    layout.SeparatePlanes = planar == PLANARCONFIG_SEPARATE && samples > 1;

    if (width == 0 || height == 0 || width > MaxPictureSide || height > MaxPictureSide)
        return session.Fail(window, caption,
                            FormatText("Image size %lux%lu not supported in TIFF file: %s",
                                       static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                                       path.c_str()));
    if (TIFFIsTiled(tiff))
        return session.Fail(window, caption, FormatText("Can't read tiled images in TIFF file: %s", path.c_str()));
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        return session.Fail(window, caption,
                            FormatText("Can't read %s in TIFF file: %s", SampleFormatReason(sampleFormat).c_str(),
                                       path.c_str()));
    if (bits == 0 || bits > MaxBitsPerSample || samples == 0 || samples > MaxSamplesPerPixel)
        return session.Fail(window, caption,
                            FormatText("Can't read %u samples of %u bits in TIFF file: %s", unsigned{samples},
                                       unsigned{bits}, path.c_str()));
    // Only now that the samples a pixel are known to be few: the product of two 16-bit
    // fields does not fit an int.
    const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    layout.FileDepth = fax ? 1 : static_cast<int>(fileBits * samples);

    const int photo = layout.Photometric;
    const bool grey = photo == PHOTOMETRIC_MINISWHITE || photo == PHOTOMETRIC_MINISBLACK || logGrey;
    bool rgb = photo == PHOTOMETRIC_RGB || logColour;
    if (photo == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // The JPEG codec hands out RGB rows when asked to.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        rgb = true;
    }
    layout.Grey = grey;
    const bool cmyk = photo == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && samples >= 4;

    if (fax) {
        layout.Depth = 1;
        layout.Form = PixelForm::Packed;
    } else if (grey || (photo == PHOTOMETRIC_PALETTE && bits <= 8)) {
        // One sample decides the pixel; wider samples are read as their high byte.
        layout.Depth = static_cast<int>(std::min(bits, std::uint16_t{8}));
        const bool asStored = samples == 1 && bits <= 8;
        layout.Form = asStored && (bits == 1 || bits == 4 || bits == 8) ? PixelForm::Packed : PixelForm::Index;
    } else if (photo == PHOTOMETRIC_PALETTE) {
        if (bits > 16)
            return session.Fail(window, caption,
                                FormatText("Can't read %u samples of %u bits in TIFF file: %s", unsigned{samples},
                                           unsigned{bits}, path.c_str()));
        layout.Depth = 24;
        layout.Form = PixelForm::ColourMapped;
    } else if ((rgb && samples >= 3) || cmyk || !TrueColourDepth(layout.FileDepth)) {
        layout.Depth = layout.FileDepth;
        if (TrueColourDepth(layout.Depth)) {
            layout.Channels = cmyk ? 4 : std::min<unsigned>(samples, 4);
            layout.Form = cmyk ? PixelForm::Cmyk : layout.Channels == 4 ? PixelForm::Rgba : PixelForm::Rgb;
            layout.Depth = static_cast<int>(8 * layout.Channels);
        } else {
            // A few bits per pixel in a file of another kind: the pixel is an index into
            // the file's colour map, as the program always read such files.
            layout.Form = layout.SeparatePlanes ? PixelForm::Index : PixelForm::Packed;
        }
    } else {
        return session.Fail(window, caption,
                            FormatText("Can't read photometric type %d in TIFF file: %s", photo, path.c_str()));
    }

    if (layout.Form == PixelForm::Packed && layout.Depth != 1 && layout.Depth != 4 && layout.Depth != 8)
        layout.Form = PixelForm::Index;
    layout.BitsPerPixel = layout.Form == PixelForm::Packed ? static_cast<unsigned>(layout.Depth)
                          : layout.Form == PixelForm::Index ? 8u
                          : layout.Form == PixelForm::Rgb || layout.Form == PixelForm::ColourMapped ? 24u
                                                                                                   : 32u;
    return 0;
}

// The Palette of an image of 8 bits or less. Returns 0, or -1 after the messages.
int SetTiffPalette(TiffSession& session, WindowHandle window, const std::string& path, const std::string& caption,
                   const TiffLayout& layout)
{
    auto& palette = CurrentImage.Palette;
    const int depth = layout.Depth;
    const int photo = layout.Photometric;
    const bool whiteIsZero = photo == PHOTOMETRIC_MINISWHITE;
    const bool grey = layout.Grey;
    const std::string lacking = FormatText("Can't find palette?? or create in file: %s.", path.c_str());
    if (depth == 2 || depth == 3 || depth == 6 || depth == 7) {
        ShowWarning(window,
                    FormatText("Unknown palette type: %d bits per pixel in TIFF file: %s", depth, path.c_str()),
                    caption);
        return session.Fail(window, caption, lacking);
    }
    palette = {};
    if (depth == 1) {
        palette[whiteIsZero ? 0 : 1] = {255, 255, 255};
        return 0;
    }
    if (grey && (depth == 4 || depth == 8)) {
        const int entries = 1 << depth;
        for (int k = 0; k < entries; ++k) {
            const int level = k * 255 / (entries - 1);
            const auto value = static_cast<std::uint8_t>(whiteIsZero ? 255 - level : level);
            palette[k] = {value, value, value};
        }
        return 0;
    }
    // Depths 4, 5 and 8 of any other kind, and 5-bit grey: the file's colour map. The
    // library holds 2^BitsPerSample entries of it.
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(session.Handle(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return session.Fail(window, caption, lacking);
    const int entries = std::min(1 << depth, 1 << std::min(layout.BitsPerSample, 8u));
    for (int k = 0; k < entries; ++k)
        palette[k] = {static_cast<std::uint8_t>(red[k] >> 8), static_cast<std::uint8_t>(green[k] >> 8),
                      static_cast<std::uint8_t>(blue[k] >> 8)};
    return 0;
}

// ---------------------------------------------------------------------------------------
// Samples

// The raw value of sample `index` (counted along the row) of `bits` bits. Multiples of 8
// bits arrive from the library in the machine's byte order; other sizes are packed most
// significant bit first. The line holds 8 spare bytes, so the 5-byte window never leaves it.
inline std::uint32_t SampleAt(const std::uint8_t* line, std::uint64_t index, unsigned bits)
{
    switch (bits) {
    case 8: return line[index];
    case 16: {
        std::uint16_t value;
        std::memcpy(&value, line + index * 2, 2);
        return value;
    }
    case 32: {
        std::uint32_t value;
        std::memcpy(&value, line + index * 4, 4);
        return value;
    }
    case 24: {
        const std::uint8_t* at = line + index * 3;
        if constexpr (std::endian::native == std::endian::little)
            return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16);
        else
            return at[2] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[0]} << 16);
    }
    default: {
        const std::uint64_t bit = index * bits;
        const std::uint8_t* at = line + bit / 8;
        std::uint64_t window = 0;
        for (int k = 0; k < 5; ++k)
            window = (window << 8) | at[k];
        const unsigned shift = 40 - static_cast<unsigned>(bit % 8) - bits;
        return static_cast<std::uint32_t>((window >> shift) & ((std::uint64_t{1} << bits) - 1));
    }
    }
}

// A sample as a colour level of 8 bits: the high byte of a wider one, a narrower one
// scaled to the full range.
inline std::uint8_t LevelOf(std::uint32_t value, unsigned bits)
{
    if (bits >= 8)
        return static_cast<std::uint8_t>(value >> (bits - 8));
    return static_cast<std::uint8_t>(value * 255 / ((1u << bits) - 1));
}

// Index values keep their size up to 8 bits; wider ones give their high byte.
inline std::uint8_t IndexOf(std::uint32_t value, unsigned bits)
{
    return static_cast<std::uint8_t>(bits > 8 ? value >> (bits - 8) : value);
}

// Where the samples of a row are: one interleaved line, or one line per plane.
struct RowSamples {
    const std::uint8_t* Planes[4] = {};
    bool Separate = false;
    unsigned SamplesPerPixel = 1;
    unsigned Bits = 8;

    std::uint32_t At(std::uint32_t x, unsigned sample) const
    {
        if (Separate)
            return SampleAt(Planes[sample], x, Bits);
        return SampleAt(Planes[0], std::uint64_t{x} * SamplesPerPixel + sample, Bits);
    }
};

// Builds the delivered row from the samples.
void ConvertRow(const TiffLayout& layout, const RowSamples& samples, const std::uint16_t* const colourMap[3],
                std::uint8_t* out)
{
    const std::uint32_t width = layout.Width;
    const unsigned bits = samples.Bits;
    switch (layout.Form) {
    case PixelForm::Packed:
        break;
    case PixelForm::Index:
        for (std::uint32_t x = 0; x < width; ++x)
            out[x] = IndexOf(samples.At(x, 0), bits);
        break;
    case PixelForm::Rgb:
    case PixelForm::Rgba: {
        const unsigned channels = layout.Channels;
        if (!samples.Separate && bits == 8 && samples.SamplesPerPixel == channels) {
            std::memcpy(out, samples.Planes[0], std::size_t{width} * channels);
            break;
        }
        for (std::uint32_t x = 0; x < width; ++x, out += channels)
            for (unsigned c = 0; c < channels; ++c)
                out[c] = LevelOf(samples.At(x, c), bits);
        break;
    }
    case PixelForm::Cmyk:
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            const unsigned c = LevelOf(samples.At(x, 0), bits);
            const unsigned m = LevelOf(samples.At(x, 1), bits);
            const unsigned y = LevelOf(samples.At(x, 2), bits);
            const unsigned k = LevelOf(samples.At(x, 3), bits);
            out[0] = static_cast<std::uint8_t>((255 - c) * (255 - k) / 255);
            out[1] = static_cast<std::uint8_t>((255 - m) * (255 - k) / 255);
            out[2] = static_cast<std::uint8_t>((255 - y) * (255 - k) / 255);
            out[3] = 0;
        }
        break;
    case PixelForm::ColourMapped:
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            const std::uint32_t index = samples.At(x, 0);
            out[0] = static_cast<std::uint8_t>(colourMap[0][index] >> 8);
            out[1] = static_cast<std::uint8_t>(colourMap[1][index] >> 8);
            out[2] = static_cast<std::uint8_t>(colourMap[2][index] >> 8);
        }
        break;
    }
}

// Reads the 8-byte file header through the library's own input procedures. Returns 0, or
// -1 after the message; `intel` tells the byte order.
int ReadFileType(TiffSession& session, WindowHandle window, const std::string& path, const std::string& caption,
                 bool& intel)
{
    TIFF* tiff = session.Handle();
    const thandle_t client = TIFFClientdata(tiff);
    if (TIFFGetSeekProc(tiff)(client, 0, SEEK_SET) != 0)
        return session.Fail(window, caption, FormatText("Could not seek to beginning of file: %s", path.c_str()));
    char header[8] = {};
    if (TIFFGetReadProc(tiff)(client, header, sizeof header) < static_cast<tmsize_t>(sizeof header))
        return session.Fail(window, caption, FormatText("Could not read File type in file: %s", path.c_str()));
    intel = header[0] == 'I';
    return 0;
}

const char* PhotometricText(int photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return "monochrome stored reversed";
    case PHOTOMETRIC_MINISBLACK: return "monochrome stored normal";
    case PHOTOMETRIC_RGB: return "RGB Colour";
    case PHOTOMETRIC_PALETTE: return "Palette Colour";
    case PHOTOMETRIC_SEPARATED: return "C/M/Y/K Colour";
    default: return "";
    }
}

} // namespace

int ReadTiffHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    TiffSession& session = load.Make<TiffSession>();
    if (session.Open(window, path, caption) < 0)
        return -1;
    TiffLayout& layout = session.Layout;
    if (DescribeTiff(session, window, path, caption, layout) < 0)
        return -1;
    // The palette is set before the file header is read, so a failure there leaves a
    // changed Palette: the load pipeline puts the previous one back.
    if (!TrueColourDepth(layout.Depth) && SetTiffPalette(session, window, path, caption, layout) < 0)
        return -1;
    bool intel = false;
    if (ReadFileType(session, window, path, caption, intel) < 0)
        return -1;

    CurrentImageRecord& image = CurrentImage;
    image.Width = static_cast<std::uint16_t>(layout.Width);
    image.Height = static_cast<std::uint16_t>(layout.Height);
    image.BitsPerPixel = static_cast<std::uint16_t>(layout.BitsPerPixel);
    image.FileBitsPerPixel = layout.FileDepth;
    image.FileTypeText = FormatText("TIFF\n%s", PhotometricText(layout.Photometric));
    image.CommentText = FormatText("File stored in %s format\n", intel ? "Intel" : "Motorola");
    return 0;
}

int ReadTiffRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    TiffSession* open = load.Find<TiffSession>();
    if (!open || !open->Handle())
        return -1;
    TiffSession& session = *open;
    const TiffLayout& layout = session.Layout;
    TIFF* tiff = session.Handle();

    const std::uint64_t partSize = layout.BitsPerPixel <= 8 ? std::uint64_t{layout.Width}
                                                            : DibStride(layout.Width, layout.BitsPerPixel);
    const std::uint64_t rowSize = std::max<std::uint64_t>(partSize, RowBufferSize());
    auto row = ZeroedBytes(rowSize + RowBufferSpare);

    // The library's lines. Interleaved samples need one line. Separate planes are read a
    // strip band at a time, each plane's rows of the band in order: going back and forth
    // between the planes' strips row by row would make the library decode every strip
    // again from its start for each row. 8 spare bytes after each line let SampleAt read a
    // whole window at its end.
    const std::uint64_t lineSize = TIFFScanlineSize64(tiff);
    const std::uint64_t lineStride = lineSize + 8;
    const unsigned planes = layout.SeparatePlanes ? std::max(layout.Channels, 1u) : 1u;
    std::uint32_t bandRows = 1;
    if (layout.SeparatePlanes) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        bandRows = std::clamp<std::uint32_t>(rowsPerStrip, 1, layout.Height);
    }
    const bool direct = layout.Form == PixelForm::Packed && !layout.SeparatePlanes && lineSize <= rowSize;
    const std::uint64_t linesBytes = lineStride * planes * bandRows;
    std::unique_ptr<std::uint8_t[]> lines;
    if (!direct && lineSize > 0)
        lines = ZeroedBytes(linesBytes);
    if (!row || lineSize == 0 || (!direct && !lines)) {
        if (lineSize == 0)
            session.ShowLibraryError(window);
        session.Close();
        return ReportLineBufferMemory(window, std::max(rowSize, linesBytes), "TIFF", path, caption);
    }
    // Where row r of a band of plane p is read to.
    auto lineOf = [&](unsigned plane, std::uint32_t bandRow) {
        return lines ? lines.get() + (std::uint64_t{plane} * bandRows + bandRow) * lineStride : row.get();
    };

    const std::uint16_t* colourMap[3] = {};
    if (layout.Form == PixelForm::ColourMapped) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return session.Fail(window, caption, FormatText("Can't find palette?? or create in file: %s.", path.c_str()));
        colourMap[0] = red;
        colourMap[1] = green;
        colourMap[2] = blue;
    }

    RowSamples samples;
    samples.Separate = layout.SeparatePlanes;
    samples.SamplesPerPixel = layout.SamplesPerPixel;
    samples.Bits = layout.BitsPerSample;

    const std::uint64_t packedBytes = (std::uint64_t{layout.Width} * layout.BitsPerPixel + 7) / 8;
    for (std::uint32_t bandStart = 0; bandStart < layout.Height; bandStart += bandRows) {
        const std::uint32_t rows = std::min(bandRows, layout.Height - bandStart);
        for (unsigned plane = 0; plane < planes; ++plane) {
            for (std::uint32_t k = 0; k < rows; ++k) {
                if (TIFFReadScanline(tiff, lineOf(plane, k), bandStart + k, static_cast<std::uint16_t>(plane)) < 0) {
                    if (!session.ShowLibraryError(window))
                        ShowWarning(window,
                                    FormatText("Row fault. Leaving TIFF decoder() at row %d in file: %s",
                                               static_cast<int>(bandStart + k), path.c_str()),
                                    caption);
                    return -1;
                }
            }
        }
        for (std::uint32_t k = 0; k < rows; ++k) {
            for (unsigned plane = 0; plane < planes; ++plane)
                samples.Planes[plane] = lineOf(plane, k);
            if (layout.Form == PixelForm::Packed) {
                if (!direct)
                    std::memcpy(row.get(), samples.Planes[0],
                                static_cast<std::size_t>(std::min(packedBytes, lineSize)));
            } else {
                ConvertRow(layout, samples, colourMap, row.get());
            }
            const std::uint32_t y = bandStart + k;
            if (StoreImageRow(window, row.get(), layout.Width, y, path, caption) < 0)
                return session.Fail(window, caption,
                                    FormatText("Row fault. Leaving TIFF decoder() at row %d in file: %s",
                                               static_cast<int>(y), path.c_str()));
        }
    }
    return 0;
}
