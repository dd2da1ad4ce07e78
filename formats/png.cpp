// PNG reading and writing through libpng.
//
// Reading: every colour type (grey, RGB, palette, grey + alpha, RGB + alpha) at every bit
// depth, interlaced or not. The rows reach StoreImageRow as one byte per pixel (grey and
// palette, bit depths below 8 unpacked by the library), as grey composed over black (grey +
// alpha), or as red, green, blue (and alpha) bytes. 16-bit samples are cut to their high
// byte on every file, so 16-bit grey + alpha and RGB + alpha files read as their 8-bit
// forms. No gamma correction is made: pixels are the stored values. Palette indices past
// the PLTE entries show black.
//
// Each phase opens the file and reads its header itself, so nothing stays open between the
// header phase and the pixel phase; the pixel phase checks that the file still describes
// the picture the header phase announced.
//
// Writing: a picture of more than 8 bits as 8-bit RGB, one of 8 bits or less as a palette
// file of its own depth with 2^depth PLTE entries; no interlacing, no text, the library's
// default compression. The file goes through SafeFileWriter, so a failed save leaves the
// target as it was.
//
// libpng reports fatal errors through a callback that must not return. Every call sequence
// of the library therefore sits in a small bridge function (the *Bridge routines below)
// that arms setjmp and holds only trivially destructible locals; the error callback copies
// the library's message into the session's char array and jumps back there. The C++ callers
// own the file, the buffers and the structures, and report the message.
#include "formats/png.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <png.h>
#include <unistd.h>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/safe_file.h"
#include "core/text.h"

namespace {

constexpr std::size_t PngMessageSize = 200;
constexpr std::size_t CommentLimit = 250; // characters of the first text chunk kept
constexpr std::size_t RowBufferSpare = 1024;
constexpr int PngStructBytes = 2616; // the size named by the writer's memory message

// The largest block the library may have at once while it reads. What it needs for the
// largest picture is far less (a row of 65535 pixels at 64 bits is half a megabyte), and
// it holds a chunk's data to 8 MB itself; but it sets aside and clears the length a chunk
// claims before it finds that the file ends sooner, so without this limit a few bytes
// that claim a text chunk of two gigabytes would cost two gigabytes of memory. A chunk
// refused here is skipped with a warning, as one over the library's own limit is.
constexpr png_alloc_size_t PngSingleAllocationLimit = png_alloc_size_t{16} << 20;

png_voidp PngAllocate(png_structp, png_alloc_size_t size)
{
    return size <= PngSingleAllocationLimit ? std::malloc(size) : nullptr;
}

void PngRelease(png_structp, png_voidp block)
{
    std::free(block);
}

// What the header of a file says, after the reading transformations were chosen.
struct PngLayout {
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    int BitDepth = 0;
    int ColourType = 0;
    int FileChannels = 0;   // samples per pixel in the file
    int OutputChannels = 0; // bytes per pixel in the rows delivered
    int Passes = 1;
    png_size_t RowBytes = 0;
    int PaletteCount = 0;
    png_color PaletteEntries[256] = {};
};

// One reading session: the file and the library's structures, with the message of the
// last library error. Trivially destructible, so bridges may take a pointer to it.
struct PngReader {
    std::FILE* File = nullptr;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Message[PngMessageSize] = {};
};

// Fatal errors: keep the message, then return to the setjmp of the running bridge.
[[noreturn]] void PngErrorExit(png_structp png, png_const_charp message)
{
    char* target = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(target, PngMessageSize, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, an unknown chunk ...) change nothing that is read.
void PngWarningIgnored(png_structp, png_const_charp) {}

// Reads the header and chooses the transformations. 0, or -1 after a library error.
int ReadInfoBridge(PngReader* reader, PngLayout* layout)
{
    png_structp png = reader->Png;
    png_infop info = reader->Info;
    if (setjmp(png_jmpbuf(png)))
        return -1;
    png_init_io(png, reader->File);
    png_set_user_limits(png, MaxPictureSide, MaxPictureSide);
    png_read_info(png, info);

    layout->Width = png_get_image_width(png, info);
    layout->Height = png_get_image_height(png, info);
    layout->BitDepth = png_get_bit_depth(png, info);
    layout->ColourType = png_get_color_type(png, info);
    layout->FileChannels = png_get_channels(png, info);
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) != 0 && palette) {
        layout->PaletteCount = std::min(count, 256);
        for (int k = 0; k < layout->PaletteCount; ++k)
            layout->PaletteEntries[k] = palette[k];
    }

    if (layout->ColourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Composed over black on the stored values: a gamma of 1.0 for file and screen
        // keeps the library from converting through a gAMA chunk first.
        png_color_16 black{};
        png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        png_set_gamma(png, 1.0, 1.0);
    }
    if (layout->BitDepth == 16)
        png_set_strip_16(png);
    if (layout->BitDepth < 8)
        png_set_packing(png);
    layout->Passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->OutputChannels = png_get_channels(png, info);
    layout->RowBytes = png_get_rowbytes(png, info);
    return 0;
}

// Reads the next row of the current pass into `row` (which holds the row's earlier passes).
int ReadRowBridge(PngReader* reader, png_bytep row)
{
    if (setjmp(png_jmpbuf(reader->Png)))
        return -1;
    png_read_row(reader->Png, row, nullptr);
    return 0;
}

// Reads every pass of an interlaced image into the rows.
int ReadImageBridge(PngReader* reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader->Png)))
        return -1;
    png_read_image(reader->Png, rows);
    return 0;
}

// Reads the chunks after the image data (text chunks among them).
int ReadEndBridge(PngReader* reader)
{
    if (setjmp(png_jmpbuf(reader->Png)))
        return -1;
    png_read_end(reader->Png, reader->Info);
    return 0;
}

// Owns one reading session, kept in the load's context from the header phase to the end of
// the pixel phase: closes the file and frees the structures on every path.
class PngReadSession : public ReaderState {
public:
    PngReadSession() = default;
    PngReadSession(const PngReadSession&) = delete;
    PngReadSession& operator=(const PngReadSession&) = delete;
    ~PngReadSession() override
    {
        if (reader_.Png)
            png_destroy_read_struct(&reader_.Png, reader_.Info ? &reader_.Info : nullptr, nullptr);
        if (reader_.File)
            std::fclose(reader_.File);
    }

    // Opens the file and reads its header. Reports its own failures.
    int Open(WindowHandle window, const std::string& path, const std::string& caption, PngLayout& layout)
    {
        bool notRegular = false;
        const int fd = OpenRegularFile(path, notRegular);
        reader_.File = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        if (!reader_.File) {
            if (fd >= 0)
                ::close(fd);
            if (notRegular)
                ShowCantOpenFile(window, path);
            else
                ShowWarning(window, FormatText("Unable to open file: %s", path.c_str()), caption);
            return -1;
        }
        reader_.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, reader_.Message, PngErrorExit,
                                               PngWarningIgnored, nullptr, PngAllocate, PngRelease);
        if (!reader_.Png) {
            ShowWarning(window, FormatText("Unable to get enough memory for PNG structure in file: %s", path.c_str()),
                        caption);
            return -1;
        }
        reader_.Info = png_create_info_struct(reader_.Png);
        if (!reader_.Info) {
            ShowWarning(window, FormatText("Unable to get enough memory for PNG info in file: %s", path.c_str()),
                        caption);
            return -1;
        }
        if (ReadInfoBridge(&reader_, &layout) < 0)
            return ReportLibraryError(window, path, caption);
        return 0;
    }

    int ReportLibraryError(WindowHandle window, const std::string& path, const std::string& caption)
    {
        ShowWarning(window, FormatText("Error: %s in PNG file: %s", reader_.Message, path.c_str()), caption);
        return -1;
    }

    PngReader* Reader() { return &reader_; }

    PngLayout Layout;

private:
    PngReader reader_;
};

// The picture depth of the rows delivered: 8 for one byte per pixel, else 24 or 32.
int DeliveredBitsPerPixel(const PngLayout& layout)
{
    return layout.OutputChannels * 8;
}

const char* ColourTypeText(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return "Greyscale Colour";
    case PNG_COLOR_TYPE_RGB: return "RGB Colour";
    case PNG_COLOR_TYPE_PALETTE: return "Palette Colour";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "Greyscale+Alpha Colour";
    case PNG_COLOR_TYPE_RGB_ALPHA: return "RGB+Alpha Colour";
    default: return "";
    }
}

// The CurrentImage's Palette for the file. Grey files get the ramp of their delivered
// depth (a 16-bit grey file is read at 8 bits, so it gets the 8-bit ramp); entries the
// file does not define are black.
void SetPngPalette(const PngLayout& layout)
{
    auto& palette = CurrentImage.Palette;
    palette = {};
    const int fileDepth = layout.BitDepth * layout.FileChannels;
    if (layout.ColourType == PNG_COLOR_TYPE_GRAY || layout.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (layout.BitDepth == 1) {
            palette[1] = {255, 255, 255};
        } else if (layout.BitDepth == 2) {
            static constexpr std::uint8_t Levels[4] = {0, 84, 168, 255};
            for (int k = 0; k < 4; ++k)
                palette[k] = {Levels[k], Levels[k], Levels[k]};
        } else {
            const int entries = layout.BitDepth == 4 ? 16 : 256;
            for (int k = 0; k < entries; ++k) {
                const auto level = static_cast<std::uint8_t>(k * 255 / (entries - 1));
                palette[k] = {level, level, level};
            }
        }
        return;
    }
    if (fileDepth <= 8 && layout.PaletteCount > 0) {
        for (int k = 0; k < layout.PaletteCount; ++k)
            palette[k] = {layout.PaletteEntries[k].red, layout.PaletteEntries[k].green,
                          layout.PaletteEntries[k].blue};
        return;
    }
    palette = FixedPalette332();
}

} // namespace

int ReadPngHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    PngReadSession& session = load.Make<PngReadSession>();
    PngLayout& layout = session.Layout;
    if (session.Open(window, path, caption, layout) < 0)
        return -1;

    CurrentImageRecord& image = CurrentImage;
    image.Width = static_cast<std::uint16_t>(layout.Width);
    image.Height = static_cast<std::uint16_t>(layout.Height);
    image.BitsPerPixel = static_cast<std::uint16_t>(DeliveredBitsPerPixel(layout));
    image.FileBitsPerPixel = layout.BitDepth * layout.FileChannels;
    image.FileTypeText = FormatText("Portable Network Graphics\n%s", ColourTypeText(layout.ColourType));
    SetPngPalette(layout);
    return 0;
}

int ReadPngRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    PngReadSession* open = load.Find<PngReadSession>();
    if (!open || !open->Reader()->Info)
        return -1;
    PngReadSession& session = *open;
    const PngLayout& layout = session.Layout;
    CurrentImageRecord& image = CurrentImage;

    const std::uint64_t rowSize = std::max<std::uint64_t>(layout.RowBytes, RowBufferSize());
    auto row = AllocateLineBuffer(window, rowSize + RowBufferSpare, rowSize, "PNG", path, caption);
    if (!row)
        return -1;
    if (layout.Passes > 1)
        image.FileTypeText += ", Interlaced Image";
    if ((layout.ColourType & PNG_COLOR_MASK_ALPHA) != 0)
        image.FileTypeText += ", Alpha Channel";
    LimitText(image.FileTypeText, FileTypeTextLimit);

    PngReader* reader = session.Reader();
    const std::uint32_t width = layout.Width;
    const std::uint32_t height = layout.Height;
    if (layout.Passes == 1) {
        for (std::uint32_t y = 0; y < height; ++y) {
            if (ReadRowBridge(reader, row.get()) < 0)
                return session.ReportLibraryError(window, path, caption);
            if (StoreImageRow(window, row.get(), width, y, path, caption) < 0)
                return -1;
        }
    } else {
        // Later passes add pixels to the rows of earlier ones, so the whole image is held
        // until the last pass; the rows are stored even when a pass fails part way, as far
        // as they were read.
        const std::uint64_t imageBytes = std::uint64_t{layout.RowBytes} * height;
        auto pixels = ZeroedBytes(imageBytes);
        std::unique_ptr<png_bytep[]> rows(pixels ? new (std::nothrow) png_bytep[height] : nullptr);
        if (!pixels || !rows)
            return ReportLineBufferMemory(window, imageBytes, "PNG", path, caption);
        for (std::uint32_t y = 0; y < height; ++y)
            rows[y] = pixels.get() + std::uint64_t{y} * layout.RowBytes;
        const int read = ReadImageBridge(reader, rows.get());
        for (std::uint32_t y = 0; y < height; ++y) {
            std::memcpy(row.get(), rows[y], layout.RowBytes);
            StoreImageRow(window, row.get(), width, y, path, caption);
        }
        if (read < 0)
            return session.ReportLibraryError(window, path, caption);
    }

    if (ReadEndBridge(reader) < 0)
        return session.ReportLibraryError(window, path, caption);
    png_textp text = nullptr;
    int textCount = 0;
    if (png_get_text(reader->Png, reader->Info, &text, &textCount) > 0 && text && text[0].text) {
        image.CommentText.assign(text[0].text, strnlen(text[0].text, CommentLimit));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// One writing session. Trivially destructible, so the bridge may take a pointer to it.
struct PngWriter {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    SafeFileWriter* Out = nullptr;
    char Message[PngMessageSize] = {};
};

struct PngWriteLayout {
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    int BitDepth = 8;
    int ColourType = PNG_COLOR_TYPE_RGB;
    bool Filler = false; // rows carry a fourth byte per pixel that is not written
    int PaletteCount = 0;
    png_color PaletteEntries[256] = {};
};

void PngWriteData(png_structp png, png_bytep data, png_size_t length)
{
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (!writer->Out->Write(data, length))
        png_error(png, "Write Error");
}

void PngFlushData(png_structp) {}

int WriteImageBridge(PngWriter* writer, const PngWriteLayout* layout, png_bytepp rows)
{
    png_structp png = writer->Png;
    png_infop info = writer->Info;
    if (setjmp(png_jmpbuf(png)))
        return -1;
    png_set_write_fn(png, writer, PngWriteData, PngFlushData);
    png_set_compression_level(png, -1);
    png_set_IHDR(png, info, layout->Width, layout->Height, layout->BitDepth, layout->ColourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout->ColourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, layout->PaletteEntries, layout->PaletteCount);
    png_write_info(png, info);
    if (layout->ColourType == PNG_COLOR_TYPE_RGB)
        png_set_bgr(png);
    if (layout->Filler)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, info);
    return 0;
}

} // namespace

int WritePng(WindowHandle window, const std::string& path, const std::string& caption)
{
    const CurrentImageRecord& image = CurrentImage;
    const unsigned depth = image.BitsPerPixel;
    PngWriteLayout layout;
    layout.Width = image.Width;
    layout.Height = image.Height;
    if (depth == 24 || depth == 32) {
        layout.Filler = depth == 32;
    } else if (depth == 1 || depth == 4 || depth == 8) {
        // Rows in the one-byte-per-pixel load form are written as 8-bit indices.
        layout.BitDepth = image.OneBytePerPixel ? 8 : static_cast<int>(depth);
        layout.ColourType = PNG_COLOR_TYPE_PALETTE;
        layout.PaletteCount = 1 << depth;
        for (int k = 0; k < layout.PaletteCount; ++k)
            layout.PaletteEntries[k] = {image.Palette[k][0], image.Palette[k][1], image.Palette[k][2]};
    } else {
        layout.Width = 0;
    }
    if (layout.Width == 0 || layout.Height == 0 || !image.DibBits ||
        CurrentStride() * layout.Height > image.DibBitsSize) {
        ShowWarning(window, FormatText("Can't write PNG file: %s", path.c_str()), caption);
        return -1;
    }

    // Row k of the file is the picture's top row k, stored bottom-up in the Dib.
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[layout.Height]);
    if (!rows) {
        ShowWarning(window, FormatText("Error: can't allocate memory for row pointer in PNG file: %s", path.c_str()),
                    caption);
        return -1;
    }
    for (std::uint32_t k = 0; k < layout.Height; ++k)
        rows[k] = DibRow(layout.Height - 1 - k);

    SafeFileWriter out;
    if (!out.Open(path)) {
        ShowWarning(window, FormatText("PNG can't open output file: %s", path.c_str()), caption);
        return -1;
    }
    PngWriter writer;
    writer.Out = &out;
    writer.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, writer.Message, PngErrorExit, PngWarningIgnored);
    if (writer.Png)
        writer.Info = png_create_info_struct(writer.Png);
    if (!writer.Png || !writer.Info) {
        if (writer.Png)
            png_destroy_write_struct(&writer.Png, nullptr);
        ShowWarning(window,
                    FormatText("Not enough memory: %d bytes for png_struct in PNG file: %s", PngStructBytes,
                               path.c_str()),
                    caption);
        return -1;
    }
    const int written = WriteImageBridge(&writer, &layout, rows.get());
    png_destroy_write_struct(&writer.Png, &writer.Info);
    if (written < 0) {
        ShowWarning(window, FormatText("Error: %s in PNG file: %s", writer.Message, path.c_str()), caption);
        return -1;
    }
    if (!out.Commit()) {
        ShowWarning(window, FormatText("Can't write PNG file: %s", path.c_str()), caption);
        return -1;
    }
    return 0;
}
