// Icon (ICO) and cursor (CUR) files.
//
// A file is a 6-byte header (reserved, type, count), count 16-byte directory entries and
// the images. Only the first entry's image is read: a 40-byte (or longer) bitmap info
// header, a colour table of blue, green, red, reserved entries, the XOR bitmap rows bottom
// up, then the AND mask rows (1 bit a pixel). An image that starts with the PNG signature
// is a PNG stream and is decoded as one.
//
// The image is read where the entry's offset points when that lies inside the file, else
// directly after the directory. Rows the file does not hold read as zero.
#include "formats/ico.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <png.h>
#include <vector>

#include "core/byte_order.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/safe_file.h"
#include "core/settings_record.h"
#include "core/text.h"
#include "formats/bmp.h"
#include "ops/colour_reduction.h"

namespace {

constexpr std::size_t DirectoryHeaderSize = 6;
constexpr std::size_t EntrySize = 16;
constexpr std::size_t InfoHeaderSize = 40;
constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// True when the chunks before the first image data chunk of a PNG stream in memory (those
// the library reads for the header) lie inside it. The library sets aside and clears a
// chunk's whole claimed length before it finds that the stream ends sooner, so a few bytes
// that claim a chunk of a gigabyte would cost a gigabyte; a stream with such a chunk fails
// to decode in any case. (The chunks after the image data are not read.)
bool PngHeaderChunksInside(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = sizeof PngSignature;
    while (at <= size && size - at >= 8) {
        const std::uint64_t length = std::uint64_t{data[at]} << 24 | std::uint64_t{data[at + 1]} << 16 |
                                     std::uint64_t{data[at + 2]} << 8 | data[at + 3];
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            return true;
        if (length + 12 > size - at)
            return false;
        at += static_cast<std::size_t>(length + 12);
    }
    return true;
}

// Where the pixel phase finds the first image, and how to read it.
struct IconReaderState : ReaderState {
    bool Cursor = false;
    bool Png = false;          // the image is a PNG stream
    std::size_t ImageAt = 0;   // offset of the image (its PNG stream, or its info header)
    std::size_t XorAt = 0;     // offset of the first XOR row
    unsigned FileDepth = 0;    // bits a pixel of the XOR rows
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t HotX = 0;
    std::uint32_t HotY = 0;
};

std::string Text(const char* format, const std::string& path)
{
    return FormatText(format, path.c_str());
}

// Copies `size` bytes of the file from `at`; what lies past the file's end reads as zero.
void CopyFileBytes(std::size_t at, std::uint8_t* out, std::size_t size)
{
    const std::size_t end = FileBuffer.FileEnd;
    const std::size_t have = at < end ? std::min(size, end - at) : 0;
    if (have > 0)
        std::memcpy(out, FileBuffer.Data() + at, have);
    std::memset(out + have, 0, size - have);
}

bool StartsWithPng(std::size_t at)
{
    return FileBuffer.FileEnd >= at + sizeof PngSignature &&
           std::memcmp(FileBuffer.Data() + at, PngSignature, sizeof PngSignature) == 0;
}

// Where the first image starts: its entry's offset when that lies inside the file (past
// the header), else directly after the directory.
std::size_t ImageStart(std::size_t afterDirectory)
{
    const std::size_t offset = Le32(FileBuffer.Data() + DirectoryHeaderSize + 12);
    return offset >= DirectoryHeaderSize && offset < FileBuffer.FileEnd ? offset : afterDirectory;
}

// The shared palette step: depth 1 is black and white (the file's entries are skipped);
// other paletted depths take ColourMapSize entries. Moves ReadPos past the table.
int ReadIconPalette(WindowHandle window, const std::string& path)
{
    CurrentImageRecord& image = CurrentImage;
    const std::size_t tableBytes = static_cast<std::size_t>(image.ColourMapSize) * 4;
    image.Palette = {};
    if (image.BitsPerPixel == 1) {
        image.Palette[1] = {255, 255, 255};
        FileBuffer.ReadPos += tableBytes;
        return 0;
    }
    if (FileBuffer.ReadPos + tableBytes > FileBuffer.FileEnd) {
        ShowWarning(window, Text("File: %s is too short for ICON palette", path), "");
        return -1;
    }
    const std::uint8_t* table = FileBuffer.Data() + FileBuffer.ReadPos;
    for (std::size_t k = 0; k < image.ColourMapSize && k < 256; ++k)
        image.Palette[k] = {table[4 * k + 2], table[4 * k + 1], table[4 * k]};
    FileBuffer.ReadPos += tableBytes;
    return 0;
}

// A PNG image: size from its header; it is decoded at 24 bits in the pixel phase.
int ReadPngImageHeader(WindowHandle window, const std::string& path, const char* invalid, IconReaderState& icon)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    const std::size_t size = FileBuffer.FileEnd - icon.ImageAt;
    const bool ok = PngHeaderChunksInside(FileBuffer.Data() + icon.ImageAt, size) &&
                    png_image_begin_read_from_memory(&png, FileBuffer.Data() + icon.ImageAt, size) != 0;
    const std::uint32_t width = png.width, height = png.height;
    png_image_free(&png);
    if (!ok || width == 0 || height == 0 || width > MaxPictureSide || height > MaxPictureSide) {
        ShowWarning(window, Text(invalid, path), "");
        return -1;
    }
    icon.Png = true;
    icon.Width = width;
    icon.Height = height;
    CurrentImageRecord& image = CurrentImage;
    image.Width = static_cast<std::uint16_t>(width);
    image.Height = static_cast<std::uint16_t>(height);
    image.BitsPerPixel = 24;
    image.FileBitsPerPixel = 24;
    image.ColourMapSize = 0;
    return 0;
}

// The directory checks shared by both kinds: the further entries must be in the file.
// Returns the offset just past the directory, or 0 after the message.
std::size_t CheckDirectory(WindowHandle window, const std::string& path, const char* tooShort, std::uint32_t count)
{
    for (std::uint32_t i = 1; i < count; ++i) {
        if (FileBuffer.FileEnd < 28 + EntrySize * i) {
            ShowWarning(window, FormatText(tooShort, path.c_str(), static_cast<int>(i)), "");
            return 0;
        }
    }
    return DirectoryHeaderSize + EntrySize * count;
}

// The info header at ImageAt: present (else the message), and the offset of what follows
// it (a longer header than 40 bytes is passed over whole).
bool ReadInfoHeader(WindowHandle window, const std::string& path, const char* tooShort, IconReaderState& icon,
                    unsigned& bitCount)
{
    if (icon.ImageAt + InfoHeaderSize > FileBuffer.FileEnd) {
        ShowWarning(window, Text(tooShort, path), "");
        return false;
    }
    const std::uint8_t* info = FileBuffer.Data() + icon.ImageAt;
    const std::size_t infoSize = Le32(info);
    bitCount = Le16(info + 14);
    const bool longer = infoSize > InfoHeaderSize && infoSize <= 124 && icon.ImageAt + infoSize <= FileBuffer.FileEnd;
    FileBuffer.ReadPos = icon.ImageAt + (longer ? infoSize : InfoHeaderSize);
    return true;
}

// Depths the picture can hold: 1, 4, 8, 24, and 32 read as 24 with its alpha dropped.
bool ReadableDepth(unsigned depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 24 || depth == 32;
}

std::uint32_t EntrySide(std::uint8_t value)
{
    return value == 0 ? 256 : value; // a side of 256 is stored as 0
}

// Reads the XOR rows of a bitmap image, bottom row first, and stores them. A 1-bit cursor
// combines each XOR byte with its AND-mask byte by exclusive or.
int ReadIconBitmapRows(WindowHandle window, const std::string& path, const std::string& caption,
                       IconReaderState& icon, const char* kindName)
{
    const std::uint32_t width = icon.Width;
    const std::uint32_t height = icon.Height;
    const std::size_t stride = static_cast<std::size_t>(DibStride(width, icon.FileDepth));
    const std::size_t maskAt = icon.XorAt + stride * height;
    const std::size_t rowSize = std::max<std::size_t>(std::max<std::size_t>(stride, width * 3), RowBufferSize());
    auto row = AllocateLineBuffer(window, rowSize + 1024, width, kindName, path, caption);
    if (!row)
        return -1;
    std::vector<std::uint8_t> file(stride), mask;
    const bool combine = icon.Cursor && icon.FileDepth == 1;
    if (combine)
        mask.resize(stride);
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        CopyFileBytes(icon.XorAt + stride * stored, file.data(), stride);
        if (combine) {
            CopyFileBytes(maskAt + stride * stored, mask.data(), stride);
            for (std::size_t k = 0; k < stride; ++k)
                file[k] ^= mask[k];
        }
        std::uint8_t* out = row.get();
        if (icon.FileDepth >= 24) {
            // Blue, green, red (and alpha, dropped) to the red, green, blue StoreImageRow takes.
            const unsigned step = icon.FileDepth / 8;
            for (std::uint32_t x = 0; x < width; ++x) {
                out[3 * x + 0] = file[step * x + 2];
                out[3 * x + 1] = file[step * x + 1];
                out[3 * x + 2] = file[step * x + 0];
            }
        } else {
            std::memcpy(out, file.data(), stride);
        }
        if (StoreImageRow(window, out, width, height - 1 - stored, path, caption) < 0)
            return -1;
    }
    return 0;
}

// Decodes a PNG image to red, green, blue rows (alpha dropped) and stores them top down.
int ReadIconPngRows(WindowHandle window, const std::string& path, const std::string& caption,
                    IconReaderState& icon, const char* invalid)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    const std::uint8_t* stream = FileBuffer.Data() + icon.ImageAt;
    const std::size_t size = FileBuffer.FileEnd - icon.ImageAt;
    if (!PngHeaderChunksInside(stream, size) || !png_image_begin_read_from_memory(&png, stream, size) ||
        png.width != icon.Width || png.height != icon.Height) {
        png_image_free(&png);
        ShowWarning(window, Text(invalid, path), "");
        return -1;
    }
    png.format = PNG_FORMAT_RGBA; // alpha kept aside so the colour samples stay as stored
    const std::size_t rgbaStride = static_cast<std::size_t>(icon.Width) * 4;
    std::unique_ptr<std::uint8_t[]> rgba = ZeroedBytes(static_cast<std::uint64_t>(rgbaStride) * icon.Height);
    if (!rgba) {
        png_image_free(&png);
        return ReportLineBufferMemory(window, icon.Width, icon.Cursor ? "Cursor" : "ICO", path, caption);
    }
    if (!png_image_finish_read(&png, nullptr, rgba.get(), static_cast<png_int_32>(rgbaStride), nullptr)) {
        png_image_free(&png);
        ShowWarning(window, Text(invalid, path), "");
        return -1;
    }
    auto row = AllocateLineBuffer(window, std::max<std::size_t>(icon.Width * 3, RowBufferSize()) + 1024, icon.Width,
                                  icon.Cursor ? "Cursor" : "ICO", path, caption);
    if (!row)
        return -1;
    for (std::uint32_t y = 0; y < icon.Height; ++y) {
        const std::uint8_t* in = rgba.get() + rgbaStride * y;
        for (std::uint32_t x = 0; x < icon.Width; ++x)
            std::memcpy(row.get() + 3 * x, in + 4 * x, 3);
        if (StoreImageRow(window, row.get(), icon.Width, y, path, caption) < 0)
            return -1;
    }
    return 0;
}

// The picture a directory entry of `depth` bits describes, with `colours` palette entries.
void TakeEntryPicture(IconReaderState& icon, const std::uint8_t* entry, unsigned depth, unsigned colours)
{
    icon.FileDepth = depth;
    icon.Width = EntrySide(entry[0]);
    icon.Height = EntrySide(entry[1]);
    CurrentImageRecord& image = CurrentImage;
    image.Width = static_cast<std::uint16_t>(icon.Width);
    image.Height = static_cast<std::uint16_t>(icon.Height);
    image.BitsPerPixel = static_cast<std::uint16_t>(depth == 32 ? 24 : depth);
    image.FileBitsPerPixel = static_cast<std::int32_t>(depth);
    image.ColourMapSize = static_cast<std::uint16_t>(colours);
}

} // namespace

IconChoiceRecord IconChoice;

bool IsPngImage(const std::uint8_t* data, std::size_t size)
{
    return size >= sizeof PngSignature && std::memcmp(data, PngSignature, sizeof PngSignature) == 0;
}

bool DecodeIconPng(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide, std::uint32_t& width,
                   std::uint32_t& height, std::vector<std::uint8_t>& rgba)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!PngHeaderChunksInside(data, size) || !png_image_begin_read_from_memory(&png, data, size))
        return false;
    if (png.width == 0 || png.height == 0 || png.width > maxSide || png.height > maxSide) {
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    width = png.width;
    height = png.height;
    rgba.assign(std::size_t{width} * height * 4, 0);
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

int ReadIcoHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    const std::uint8_t* data = FileBuffer.Data();
    if (FileBuffer.FileEnd >= 2 && data[0] == 'B' && data[1] == 'M')
        return ReadBmpHeader(window, path, caption, load);
    if (FileBuffer.FileEnd < 22) {
        ShowWarning(window, Text("File: %s is too short for ICON header", path), "");
        return -1;
    }
    const char* invalid = "Screen file: %s is not a valid ICON file";
    if (Le16(data) != 0 && Le16(data + 2) != 1) {
        ShowWarning(window, Text(invalid, path), "");
        return -1;
    }
    const std::uint32_t count = Le16(data + 4);
    const std::uint8_t* entry = data + DirectoryHeaderSize;
    const std::size_t afterDirectory = CheckDirectory(window, path, "File: %s is too short for ICON header[%d]", count);
    if (afterDirectory == 0 && count > 1)
        return -1;

    IconReaderState& icon = load.Make<IconReaderState>();
    icon.ImageAt = ImageStart(std::max(afterDirectory, DirectoryHeaderSize));
    CurrentImageRecord& image = CurrentImage;
    if (StartsWithPng(icon.ImageAt)) {
        if (ReadPngImageHeader(window, path, invalid, icon) < 0)
            return -1;
    } else {
        unsigned bitCount = 0;
        if (!ReadInfoHeader(window, path, "File: %s is too short for ICON BITMAPINFOHEADER header", icon, bitCount))
            return -1;
        const unsigned colours = entry[2] == 0 ? 256 : entry[2];
        const unsigned entryBits = Le16(entry + 6);
        unsigned depth;
        if (entryBits == 24 || entryBits == 32 || bitCount == 32)
            depth = entryBits == 24 ? 24 : 32;
        else if (colours == 2)
            depth = 1;
        else if (colours == 256)
            depth = 8;
        else if (colours == 4 || colours == 8)
            depth = 0; // 2 or 3 bits a pixel: not a depth a picture holds
        else
            depth = 4;
        if (!ReadableDepth(depth)) {
            ShowWarning(window, Text(invalid, path), "");
            return -1;
        }
        TakeEntryPicture(icon, entry, depth, depth >= 24 ? 0 : colours);
        if (depth < 24 && ReadIconPalette(window, path) < 0)
            return -1;
        icon.XorAt = FileBuffer.ReadPos;
    }
    image.FileTypeText = FormatText("ICON containing %d %s", static_cast<int>(count), count > 1 ? "icons" : "icon");
    return 0;
}

int ReadCurHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    (void)caption;
    const std::uint8_t* data = FileBuffer.Data();
    if (FileBuffer.FileEnd < 22) {
        ShowWarning(window, Text("File: %s is too short for Cursor header", path), "");
        return -1;
    }
    const char* invalid = "Screen file: %s is not a valid Cursor file";
    if (Le16(data) != 0 && Le16(data + 2) != 1)
        ShowOptionalWarning(window, Text(invalid, path), "");
    const std::uint32_t count = Le16(data + 4);
    const std::uint8_t* entry = data + DirectoryHeaderSize;
    const std::size_t afterDirectory =
        CheckDirectory(window, path, "File: %s is too short for Cursor header[%d]", count);
    if (afterDirectory == 0 && count > 1)
        return -1;

    IconReaderState& icon = load.Make<IconReaderState>();
    icon.Cursor = true;
    icon.HotX = Le16(entry + 4);
    icon.HotY = Le16(entry + 6);
    icon.ImageAt = ImageStart(std::max(afterDirectory, DirectoryHeaderSize));
    CurrentImageRecord& image = CurrentImage;
    if (StartsWithPng(icon.ImageAt)) {
        if (ReadPngImageHeader(window, path, invalid, icon) < 0)
            return -1;
    } else {
        unsigned depth = 0;
        if (!ReadInfoHeader(window, path, "File: %s is too short for Cursor BITMAPINFOHEADER header", icon, depth))
            return -1;
        if (!ReadableDepth(depth)) {
            ShowWarning(window, Text(invalid, path), "");
            return -1;
        }
        TakeEntryPicture(icon, entry, depth, depth == 1 ? 2 : depth == 8 ? 256 : depth >= 24 ? 0 : 16);
        if (ReadIconPalette(window, path) < 0)
            return -1;
        icon.XorAt = FileBuffer.ReadPos;
    }
    image.FileTypeText =
        FormatText("Cursor with a hot spot at %d, %d", static_cast<int>(icon.HotX), static_cast<int>(icon.HotY));
    return 0;
}

int ReadIcoRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    IconReaderState* icon = load.Find<IconReaderState>();
    if (!icon)
        return ReadBmpPixels(window, path, caption, load); // the file was a bitmap
    if (icon->Png)
        return ReadIconPngRows(window, path, caption, *icon, "Screen file: %s is not a valid ICON file");
    return ReadIconBitmapRows(window, path, caption, *icon, "ICO");
}

int ReadCurRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    IconReaderState* icon = load.Find<IconReaderState>();
    if (!icon)
        return -1;
    if (icon->Png)
        return ReadIconPngRows(window, path, caption, *icon, "Screen file: %s is not a valid Cursor file");
    return ReadIconBitmapRows(window, path, caption, *icon, "Cursor");
}

void MarkHotSpot(WindowHandle, LoadContext& load)
{
    const IconReaderState* icon = load.Find<IconReaderState>();
    CurrentImageRecord& image = CurrentImage;
    if (!icon || !icon->Cursor || !Settings.CursorHotSpot || image.BitsPerPixel != 24 || !image.DibBits)
        return;
    if (icon->HotX >= image.Width || icon->HotY >= image.Height)
        return;
    std::uint8_t* pixel = DibRow(image.Height - 1 - icon->HotY) + 3 * static_cast<std::size_t>(icon->HotX);
    pixel[0] = 0;   // blue
    pixel[1] = 0;   // green
    pixel[2] = 255; // red
}

namespace {

constexpr std::size_t IconDirectorySize = 22;

// One Le16/Le32 record into bytes.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

} // namespace

int ScaleToSquare(WindowHandle window, int side)
{
    CurrentImageRecord& image = CurrentImage;
    if (side <= 0 || side > 256 || !image.DibBits || image.Width == 0 || image.Height == 0)
        return -1;
    if (image.BitsPerPixel <= 8 && PromoteTo24Bits(window, "Setting Up 24 Bit Image for Crop") < 0)
        return -1;
    if (image.BitsPerPixel != 24)
        return -1;
    // The old pixels stay in their own block while the square one is filled.
    const std::uint32_t oldWidth = image.Width;
    const std::uint32_t oldHeight = image.Height;
    const std::uint64_t oldStride = DibStride(oldWidth, 24);
    const std::string title = image.Title;
    PixelBlock old;
    if (AllocateDibKeepingOld(window, static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side),
                              "Resizing Image", old) < 0)
        return -1;
    const std::uint64_t stride = DibStride(static_cast<std::uint32_t>(side), 24);
    int shown = 0;
    for (int j = 0; j < side; ++j) {
        const std::uint64_t from = static_cast<std::uint64_t>(j) * oldHeight / static_cast<std::uint32_t>(side);
        const std::uint8_t* in = old.get() + from * oldStride;
        std::uint8_t* out = image.DibBits.get() + static_cast<std::uint64_t>(j) * stride;
        for (int i = 0; i < side; ++i) {
            const std::uint64_t column = static_cast<std::uint64_t>(i) * oldWidth / static_cast<std::uint32_t>(side);
            std::memcpy(out + 3 * i, in + 3 * column, 3);
        }
        const int percent = (j + 1) * 10 / side * 10;
        if (percent > shown) {
            shown = percent;
            ThePlatform().SetWindowTitle(window, FormatText("Reducing Image: %d%%", percent));
        }
    }
    image.Title = title;
    UpdateTitleSize(window);
    return 0;
}

int WriteIcon(WindowHandle window, const std::string& path, const std::string& caption)
{
    SafeFileWriter file;
    if (!file.Open(path)) {
        ShowWarning(window, FormatText("Can't open ICO file : %s for write", path.c_str()), caption);
        return -1;
    }
    const int colours = IconChoice.Colours == 256 ? 256 : 16;
    const int depth = colours == 256 ? 8 : 4;
    const int side = IconChoice.Size;
    OutputDepth = static_cast<std::uint16_t>(depth);
    if (ScaleToSquare(window, side) < 0) {
        ShowWarning(window, FormatText("Can't write ICO file due to resize fail: %s", path.c_str()), caption);
        return -1;
    }
    std::unique_ptr<ReducedDib> reduced = QuantiseImage(window, depth, path, caption);
    const std::size_t xorStride = static_cast<std::size_t>(DibStride(side, depth));
    if (!reduced || reduced->BitsPerPixel != depth || reduced->Width != static_cast<std::uint32_t>(side) ||
        reduced->Height != static_cast<std::uint32_t>(side) || reduced->Bits.size() < xorStride * side) {
        ShowWarning(window, FormatText("Can't write ICO file due to dither fail: %s", path.c_str()), caption);
        return -1;
    }
    const std::size_t xorSize = xorStride * side;
    const std::size_t andStride = static_cast<std::size_t>(DibStride(side, 1));
    const std::size_t andSize = andStride * side;

    std::vector<std::uint8_t> directory;
    Put16(directory, 0);
    Put16(directory, 1);
    Put16(directory, 1);
    directory.push_back(static_cast<std::uint8_t>(side));
    directory.push_back(static_cast<std::uint8_t>(side));
    directory.push_back(colours == 16 ? 16 : 0);
    directory.push_back(0);
    Put16(directory, colours == 16 ? 0 : 1); // planes
    Put16(directory, 0);                     // bit count
    Put32(directory, static_cast<std::uint32_t>(InfoHeaderSize + 4 * colours + xorSize + andSize));
    Put32(directory, IconDirectorySize);
    if (!file.Write(directory.data(), directory.size())) {
        ShowWarning(window, FormatText("Can't write ICO file header: %s", path.c_str()), caption);
        return -1;
    }
    std::vector<std::uint8_t> info;
    Put32(info, InfoHeaderSize);
    Put32(info, static_cast<std::uint32_t>(side));
    Put32(info, static_cast<std::uint32_t>(2 * side));
    Put16(info, 1);
    Put16(info, static_cast<std::uint32_t>(depth));
    Put32(info, 0);
    Put32(info, static_cast<std::uint32_t>(xorSize + andSize));
    info.resize(InfoHeaderSize, 0);
    if (!file.Write(info.data(), info.size())) {
        ShowWarning(window, FormatText("Can't write ICO image header: %s", path.c_str()), caption);
        return -1;
    }
    std::vector<std::uint8_t> table(4 * static_cast<std::size_t>(colours), 0);
    for (std::size_t k = 0; k < reduced->ColourTable.size() && k < static_cast<std::size_t>(colours); ++k)
        std::memcpy(&table[4 * k], reduced->ColourTable[k].data(), 3);
    const std::string dataFailure = FormatText("Can't write ICO file: %s", path.c_str());
    if (!file.Write(table.data(), table.size()) || !file.Write(reduced->Bits.data(), xorSize)) {
        ShowWarning(window, dataFailure, caption);
        return -1;
    }
    std::unique_ptr<std::uint8_t[]> filler = ZeroedBytes(std::max(andSize, static_cast<std::size_t>(side) + 1024));
    if (!filler) {
        ShowWarning(window,
                    FormatText("Not enough memory: %d bytes Filler Buffer in file: %s", side + 1024, path.c_str()),
                    caption);
        return -1;
    }
    if (!file.Write(filler.get(), andSize)) {
        ShowWarning(window, FormatText("Can't write ICO 'AND Mask' filler: %s", path.c_str()), caption);
        return -1;
    }
    if (!file.Commit()) {
        ShowWarning(window, dataFailure, caption);
        return -1;
    }
    return 0;
}
