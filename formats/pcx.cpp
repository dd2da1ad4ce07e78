// ZSoft paintbrush (PCX) reader.
//
// A PCX file is a 128-byte header, run-length encoded scan lines (each line holds every
// plane in turn, bytes-per-line bytes a plane), and for 256-colour files a palette block
// of 769 bytes at the very end (the marker byte 0x0C and 256 red, green, blue triples).
//
// Layouts read (planes x bits per pixel of a plane): 1x1 monochrome (black and white),
// 1x4 packed 16-colour and 4x1 planar 16-colour (header palette), 1x8 256-colour (end
// palette) and 3x8 true colour. Any other layout, a size outside 1..65535, or a
// bytes-per-line value too small for the width is refused as not a valid ZSoft file.
//
// Damage: a line whose data ends early keeps what the line buffer held before (no
// message); a run that passes the end of a line's last plane carries on into the next
// line, as the encoded lines form one stream of runs.
#include "formats/pcx.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/byte_order.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/text.h"

namespace {

constexpr std::size_t PcxHeaderSize = 128;
constexpr std::size_t PaletteBlockSize = 769; // marker byte and 256 triples
constexpr std::uint8_t PaletteMarker = 0x0C;
constexpr std::uint8_t ZSoftManufacturer = 0x0A;

// Header fields: byte offsets.
constexpr std::size_t ManufacturerAt = 0;
constexpr std::size_t BitsPerPixelAt = 3; // bits per pixel of one plane
constexpr std::size_t XMinAt = 4;
constexpr std::size_t YMinAt = 6;
constexpr std::size_t XMaxAt = 8;
constexpr std::size_t YMaxAt = 10;
constexpr std::size_t HeaderPaletteAt = 16; // 16 red, green, blue triples
constexpr std::size_t PlanesAt = 65;
constexpr std::size_t BytesPerLineAt = 66; // bytes of one plane of one line

// A run byte has its two high bits set; its low six bits are the count.
constexpr std::uint8_t RunFlag = 0xC0;
constexpr std::uint8_t RunCountMask = 0x3F;

enum class PcxLayout { Mono, Packed4, Indexed8, Planar4, Rgb24 };

// What the header phase leaves for the pixel phase, and the run carried from line to line.
struct PcxReaderState : ReaderState {
    PcxLayout Layout = PcxLayout::Mono;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t Planes = 0;
    std::uint32_t BytesPerLine = 0;
    std::uint32_t RunLeft = 0;
    std::uint8_t RunValue = 0;
};

bool LayoutFor(std::uint32_t planes, std::uint32_t bits, PcxLayout& layout)
{
    if (planes == 1 && bits == 1)
        layout = PcxLayout::Mono;
    else if (planes == 1 && bits == 4)
        layout = PcxLayout::Packed4;
    else if (planes == 1 && bits == 8)
        layout = PcxLayout::Indexed8;
    else if (planes == 4 && bits == 1)
        layout = PcxLayout::Planar4;
    else if (planes == 3 && bits == 8)
        layout = PcxLayout::Rgb24;
    else
        return false;
    return true;
}

// Fills the plane buffer (planes x bytes-per-line bytes) with one decoded line, reading
// from ReadPos. A run goes on across planes and, if it passes the end of the last plane,
// into the next line. When the data ends the rest of the buffer keeps what it held.
void DecodePcxLine(PcxReaderState& pcx, std::uint8_t* work)
{
    std::uint8_t* out = work;
    std::uint8_t* const end = work + static_cast<std::size_t>(pcx.Planes) * pcx.BytesPerLine;
    const std::uint8_t* const data = FileBuffer.Data();
    const std::uint8_t* in = data + FileBuffer.ReadPos;
    const std::uint8_t* const stop = data + FileBuffer.FileEnd;
    while (out < end) {
        if (pcx.RunLeft > 0) {
            const std::size_t n = std::min<std::size_t>(pcx.RunLeft, static_cast<std::size_t>(end - out));
            std::memset(out, pcx.RunValue, n);
            out += n;
            pcx.RunLeft -= static_cast<std::uint32_t>(n);
            continue;
        }
        if (in >= stop)
            break;
        const std::uint8_t b = *in++;
        if (b < RunFlag) {
            *out++ = b;
            continue;
        }
        if (in >= stop)
            break;
        pcx.RunLeft = b & RunCountMask; // a count of 0 adds nothing
        pcx.RunValue = *in++;
    }
    FileBuffer.ReadPos = static_cast<std::size_t>(in - data);
}

// Builds the row StoreImageRow takes from a decoded line: packed 1-, 4- or 8-bit pixels,
// or red, green, blue triples.
void BuildPcxRow(const PcxReaderState& pcx, const std::uint8_t* work, std::uint8_t* row)
{
    const std::uint32_t width = pcx.Width;
    const std::size_t plane = pcx.BytesPerLine;
    switch (pcx.Layout) {
    case PcxLayout::Mono: std::memcpy(row, work, (width + 7) / 8); break;
    case PcxLayout::Packed4: std::memcpy(row, work, (width + 1) / 2); break;
    case PcxLayout::Indexed8: std::memcpy(row, work, width); break;
    case PcxLayout::Rgb24: {
        const std::uint8_t* red = work;
        const std::uint8_t* green = work + plane;
        const std::uint8_t* blue = work + 2 * plane;
        for (std::uint32_t x = 0; x < width; ++x) {
            row[3 * x + 0] = red[x];
            row[3 * x + 1] = green[x];
            row[3 * x + 2] = blue[x];
        }
        break;
    }
    case PcxLayout::Planar4: {
        // Plane k gives bit k of the index; indices are packed two to a byte, the first
        // pixel in the high nibble (the low nibble of an odd width's last byte is 0).
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t byte = x / 8;
            const unsigned shift = 7 - (x & 7);
            const unsigned index = ((work[byte] >> shift) & 1) | ((work[plane + byte] >> shift) & 1) << 1 |
                                   ((work[2 * plane + byte] >> shift) & 1) << 2 |
                                   ((work[3 * plane + byte] >> shift) & 1) << 3;
            if (x & 1)
                row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | index);
            else
                row[x / 2] = static_cast<std::uint8_t>(index << 4);
        }
        break;
    }
    }
}

} // namespace

int ReadPcxHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    if (FileBuffer.FileEnd < PcxHeaderSize) {
        ShowWarning(window, FormatText("File: %s is too short for PCX header", path.c_str()), "");
        return -1;
    }
    const std::uint8_t* header = FileBuffer.Data();
    const std::uint32_t bits = header[BitsPerPixelAt];
    const std::uint32_t planes = header[PlanesAt];
    const std::uint32_t bytesPerLine = Le16(header + BytesPerLineAt);
    const std::int64_t width = static_cast<std::int64_t>(Le16(header + XMaxAt)) - Le16(header + XMinAt) + 1;
    const std::int64_t height = static_cast<std::int64_t>(Le16(header + YMaxAt)) - Le16(header + YMinAt) + 1;
    PcxLayout layout{};
    if (header[ManufacturerAt] != ZSoftManufacturer || width < 1 || width > MaxPictureSide || height < 1 ||
        height > MaxPictureSide || !LayoutFor(planes, bits, layout) ||
        static_cast<std::uint64_t>(bytesPerLine) * 8 < static_cast<std::uint64_t>(width) * bits) {
        ShowWarning(window, FormatText("Screen file: %s is not a valid ZSoft file", path.c_str()), caption);
        return -1;
    }

    const std::uint32_t depth = planes * bits;
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    std::uint16_t colourMapSize = 0;
    switch (depth) {
    case 8: {
        // The palette block must follow the header; a file too short for it is reported
        // as the marker missing.
        const std::size_t end = FileBuffer.FileEnd;
        const unsigned marker = end >= PcxHeaderSize + PaletteBlockSize ? FileBuffer.Data()[end - PaletteBlockSize] : 0;
        if (end < PcxHeaderSize + PaletteBlockSize || marker != PaletteMarker) {
            ShowWarning(window,
                        FormatText("File %s not a 256 colour PCX file. C = <%0x>, should be <0x0c>", path.c_str(),
                                   marker),
                        caption);
            return -1;
        }
        const std::uint8_t* triples = FileBuffer.Data() + end - PaletteBlockSize + 1;
        for (std::size_t k = 0; k < 256; ++k)
            palette[k] = {triples[3 * k], triples[3 * k + 1], triples[3 * k + 2]};
        colourMapSize = 256;
        break;
    }
    case 4:
        for (std::size_t k = 0; k < 16; ++k) {
            const std::uint8_t* triple = header + HeaderPaletteAt + 3 * k;
            palette[k] = {triple[0], triple[1], triple[2]};
        }
        colourMapSize = 16;
        break;
    case 1:
        palette[1] = {255, 255, 255};
        colourMapSize = 2;
        break;
    default: break; // 24: true colour, no palette
    }

    PcxReaderState& pcx = load.Make<PcxReaderState>();
    pcx.Layout = layout;
    pcx.Width = static_cast<std::uint32_t>(width);
    pcx.Height = static_cast<std::uint32_t>(height);
    pcx.Planes = planes;
    pcx.BytesPerLine = bytesPerLine;
    CurrentImageRecord& image = CurrentImage;
    image.Width = static_cast<std::uint16_t>(width);
    image.Height = static_cast<std::uint16_t>(height);
    image.BitsPerPixel = static_cast<std::uint16_t>(depth);
    image.FileBitsPerPixel = static_cast<std::int32_t>(depth);
    image.ColourMapSize = colourMapSize;
    image.Palette = palette;
    image.FileTypeText = "PCX\n";
    FileBuffer.ReadPos = PcxHeaderSize;
    return 0;
}

int ReadPcxRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    PcxReaderState* state = load.Find<PcxReaderState>();
    if (!state)
        return -1;
    PcxReaderState& pcx = *state;
    const std::uint32_t width = pcx.Width;
    const std::size_t rowBytes = pcx.Layout == PcxLayout::Rgb24 ? static_cast<std::size_t>(width) * 3 : width;
    const std::size_t rowSize = std::max(rowBytes, RowBufferSize()) + 1024;
    const std::size_t workSize = static_cast<std::size_t>(pcx.Planes) * pcx.BytesPerLine;
    auto row = ZeroedBytes(rowSize);
    auto work = ZeroedBytes(workSize);
    if (!row || !work)
        return ReportLineBufferMemory(window, rowBytes, "PCX", path, caption);
    for (std::uint32_t y = 0; y < pcx.Height; ++y) {
        DecodePcxLine(pcx, work.get());
        BuildPcxRow(pcx, work.get(), row.get());
        if (StoreImageRow(window, row.get(), width, y, path, caption) < 0)
            return -1;
    }
    return 0;
}
