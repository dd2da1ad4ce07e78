// Truevision Targa (TGA) reader and writer.
//
// A TGA file is an 18-byte header, an ID field, an optional colour map and the pixel data,
// uncompressed or run-length encoded in packets that may run on from one row into the next.
//
// Read: colour-mapped 8-bit pixels with a 24-bit colour map of at most 256 entries starting
// at entry 0; 8-bit greyscale; true colour at 15/16 (5-5-5), 24 and 32 bits (alpha dropped);
// each uncompressed or run-length encoded; rows stored bottom first or top first (descriptor
// bit 5) and pixels stored left to right or right to left (descriptor bit 4). Other variants
// are refused with the header messages. A size of 0 is refused as invalid parameters.
//
// Damage: pixels past the end of the data keep the last pixel value read; a run or raw
// packet longer than the picture stops at its last pixel. Palette entries beyond the
// colour map are black, so stray indices show black.
//
// Written: uncompressed, top row first; 24-bit true colour, or at OutputDepth 1, 4 or 8 a
// colour-mapped file of 256 24-bit entries (the reduced copy's colours, then black) and one
// index byte a pixel.
#include "formats/tga.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/byte_order.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/safe_file.h"
#include "core/text.h"
#include "ops/colour_reduction.h"

namespace {

constexpr std::size_t TgaHeaderSize = 18;

// Header fields: byte offsets.
constexpr std::size_t IdLengthAt = 0;
constexpr std::size_t ColourMapTypeAt = 1; // 0 none, 1 present
constexpr std::size_t ImageTypeAt = 2;     // 1 mapped, 2 true colour, 3 grey; +8 run-length
constexpr std::size_t FirstEntryAt = 3;
constexpr std::size_t MapLengthAt = 5;
constexpr std::size_t EntrySizeAt = 7; // bits of one colour-map entry
constexpr std::size_t WidthAt = 12;
constexpr std::size_t HeightAt = 14;
constexpr std::size_t PixelDepthAt = 16;
constexpr std::size_t DescriptorAt = 17;

constexpr std::uint8_t DescriptorTopFirst = 0x20;    // bit 5: rows stored top first
constexpr std::uint8_t DescriptorRightToLeft = 0x10; // bit 4: pixels stored right to left
constexpr std::uint8_t RunPacketFlag = 0x80;
constexpr std::uint8_t PacketCountMask = 0x7F;

enum class TgaPixelKind { Grey = 0, Mapped = 1, Rgb16 = 2, Rgb24 = 3, Rgb32 = 4 };

// What the header phase leaves for the pixel phase, and the run state kept from row to row.
struct TgaReaderState : ReaderState {
    TgaPixelKind Kind = TgaPixelKind::Grey;
    unsigned BytesPerPixel = 1;
    bool BottomUp = true;
    bool RightToLeft = false;
    bool RunLength = false;
    std::uint32_t Repeat = 0; // pixels still to repeat in the current run packet
    std::uint32_t Raw = 0;    // pixels still to read in the current raw packet
    std::array<std::uint8_t, 4> Value{}; // the current pixel as stored in the file
};

// 5-bit to 8-bit levels: i x 255 / 31 rounded down.
constexpr std::array<std::uint8_t, 32> FiveToEight = [] {
    std::array<std::uint8_t, 32> table{};
    for (unsigned i = 0; i < 32; ++i)
        table[i] = static_cast<std::uint8_t>(i * 255 / 31);
    return table;
}();

// Writes `count` copies of the current pixel value.
void FillWithValue(const TgaReaderState& tga, std::uint8_t* out, std::uint32_t count)
{
    const unsigned size = tga.BytesPerPixel;
    if (size == 1) {
        std::memset(out, tga.Value[0], count);
        return;
    }
    for (std::uint32_t k = 0; k < count; ++k, out += size)
        std::memcpy(out, tga.Value.data(), size);
}

// One uncompressed row: a pointer into the FileBuffer when the file holds the whole row,
// else the part it holds copied into `work` and the rest filled with the last value.
const std::uint8_t* ReadStoredRow(TgaReaderState& tga, std::uint8_t* work, std::uint32_t width)
{
    const unsigned size = tga.BytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * size;
    const std::uint8_t* at = FileBuffer.Data() + FileBuffer.ReadPos;
    const std::size_t left = FileBuffer.FileEnd - FileBuffer.ReadPos;
    if (left >= rowBytes) {
        FileBuffer.ReadPos += rowBytes;
        std::memcpy(tga.Value.data(), at + rowBytes - size, size);
        return at;
    }
    const std::uint32_t whole = static_cast<std::uint32_t>(left / size);
    std::memcpy(work, at, static_cast<std::size_t>(whole) * size);
    FileBuffer.ReadPos += static_cast<std::size_t>(whole) * size;
    if (whole > 0)
        std::memcpy(tga.Value.data(), at + (whole - 1) * size, size);
    FillWithValue(tga, work + static_cast<std::size_t>(whole) * size, width - whole);
    return work;
}

// One run-length encoded row into `work`. The packet counts carry on into the next row;
// every loop is bounded by the pixels left in this row, so no count can overrun it.
void DecodeRunLengthRow(TgaReaderState& tga, std::uint8_t* work, std::uint32_t width)
{
    const unsigned size = tga.BytesPerPixel;
    const std::uint8_t* const data = FileBuffer.Data();
    std::size_t pos = FileBuffer.ReadPos;
    const std::size_t end = FileBuffer.FileEnd;
    std::uint32_t x = 0;
    while (x < width) {
        std::uint8_t* out = work + static_cast<std::size_t>(x) * size;
        if (tga.Repeat > 0) {
            const std::uint32_t n = std::min(tga.Repeat, width - x);
            FillWithValue(tga, out, n);
            tga.Repeat -= n;
            x += n;
            continue;
        }
        if (tga.Raw > 0) {
            const std::uint32_t n = std::min(tga.Raw, width - x);
            const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::size_t>(n, (end - pos) / size));
            std::memcpy(out, data + pos, static_cast<std::size_t>(held) * size);
            pos += static_cast<std::size_t>(held) * size;
            if (held > 0)
                std::memcpy(tga.Value.data(), data + pos - size, size);
            FillWithValue(tga, out + static_cast<std::size_t>(held) * size, n - held);
            tga.Raw -= n;
            x += n;
            continue;
        }
        if (pos >= end) {
            // No packet header left: every remaining pixel keeps the current value.
            FillWithValue(tga, out, width - x);
            break;
        }
        const std::uint8_t packet = data[pos++];
        if (packet & RunPacketFlag)
            tga.Repeat = packet & PacketCountMask;
        else
            tga.Raw = packet & PacketCountMask;
        if (end - pos >= size) {
            std::memcpy(tga.Value.data(), data + pos, size);
            pos += size;
        }
        std::memcpy(out, tga.Value.data(), size);
        ++x;
    }
    FileBuffer.ReadPos = pos;
}

// Turns stored pixels into the row StoreImageRow takes: index bytes, or red, green, blue.
void BuildTgaRow(const TgaReaderState& tga, const std::uint8_t* in, std::uint8_t* row, std::uint32_t width)
{
    switch (tga.Kind) {
    case TgaPixelKind::Grey:
    case TgaPixelKind::Mapped: std::memcpy(row, in, width); break;
    case TgaPixelKind::Rgb16:
        for (std::uint32_t x = 0; x < width; ++x, in += 2, row += 3) {
            const std::uint32_t v = Le16(in);
            row[0] = FiveToEight[(v >> 10) & 31];
            row[1] = FiveToEight[(v >> 5) & 31];
            row[2] = FiveToEight[v & 31];
        }
        break;
    case TgaPixelKind::Rgb24:
    case TgaPixelKind::Rgb32: {
        const unsigned size = tga.BytesPerPixel;
        for (std::uint32_t x = 0; x < width; ++x, in += size, row += 3) {
            row[0] = in[2];
            row[1] = in[1];
            row[2] = in[0];
        }
        break;
    }
    }
}

// Puts a row stored right to left into left-to-right order.
void MirrorRow(std::uint8_t* row, std::uint32_t width, bool trueColour)
{
    if (!trueColour) {
        std::reverse(row, row + width);
        return;
    }
    for (std::uint32_t left = 0, right = width - 1; left < right; ++left, --right) {
        std::swap(row[3 * left + 0], row[3 * right + 0]);
        std::swap(row[3 * left + 1], row[3 * right + 1]);
        std::swap(row[3 * left + 2], row[3 * right + 2]);
    }
}

bool TrueColourKind(TgaPixelKind kind)
{
    return kind != TgaPixelKind::Grey && kind != TgaPixelKind::Mapped;
}

} // namespace

int ReadTgaHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    const std::size_t fileEnd = FileBuffer.FileEnd;
    if (fileEnd < TgaHeaderSize) {
        ShowWarning(window, FormatText("File: %s is too short for TARGA header", path.c_str()), caption);
        return -1;
    }
    const std::uint8_t* header = FileBuffer.Data();
    const std::uint32_t idLength = header[IdLengthAt];
    const std::uint32_t mapType = header[ColourMapTypeAt];
    const std::uint32_t imageType = header[ImageTypeAt];
    const std::uint32_t firstEntry = Le16(header + FirstEntryAt);
    const std::uint32_t mapLength = Le16(header + MapLengthAt);
    const std::uint32_t entrySize = header[EntrySizeAt];
    const std::uint32_t width = Le16(header + WidthAt);
    const std::uint32_t height = Le16(header + HeightAt);
    const std::uint32_t descriptor = header[DescriptorAt];
    std::uint32_t pixelDepth = header[PixelDepthAt];
    if (pixelDepth == 15)
        pixelDepth = 16;

    const std::string invalid = FormatText("Screen file: %s has invalid parameters in TARGA header", path.c_str());
    if (mapType > 1 || pixelDepth < 8 || pixelDepth > 32 || pixelDepth % 8 != 0 || descriptor > 63 || width == 0 ||
        height == 0) {
        ShowWarning(window, invalid, caption);
        return -1;
    }
    const bool runLength = imageType >= 9;
    const std::uint32_t kindCode = runLength ? imageType - 8 : imageType;
    const unsigned bytesPerPixel = pixelDepth / 8;
    TgaPixelKind kind{};
    if (kindCode == 1 && pixelDepth == 8 && mapType == 1) {
        kind = TgaPixelKind::Mapped;
    } else if (kindCode == 3 && bytesPerPixel == 1) {
        kind = TgaPixelKind::Grey;
    } else if (kindCode == 2) {
        if (bytesPerPixel < 2) {
            ShowWarning(window,
                        FormatText("Screen file: %s has invalid pixel size %d in TARGA header", path.c_str(),
                                   static_cast<int>(bytesPerPixel)),
                        caption);
            return -1;
        }
        kind = bytesPerPixel == 2 ? TgaPixelKind::Rgb16 : bytesPerPixel == 3 ? TgaPixelKind::Rgb24 : TgaPixelKind::Rgb32;
    } else {
        ShowWarning(window, invalid, caption);
        return -1;
    }

    // Entries past the colour map stay black.
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    const std::size_t idEnd = TgaHeaderSize + idLength;
    if (mapLength == 0) {
        if (mapType == 1) {
            ShowWarning(window, invalid, caption);
            return -1;
        }
        if (kind == TgaPixelKind::Grey)
            for (unsigned i = 0; i < 256; ++i)
                palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
    } else {
        if (mapLength > 256 || firstEntry != 0) {
            ShowWarning(window, FormatText("Screen file: %s has invalid COLOURMAP in TARGA header", path.c_str()),
                        caption);
            return -1;
        }
        if (entrySize != 24) {
            ShowWarning(window,
                        FormatText("Screen file: %s Presently only handles 24-bit BGR format in TARGA header",
                                   path.c_str()),
                        caption);
            return -1;
        }
    }
    if (idEnd > fileEnd) {
        ShowWarning(window, FormatText("File: %s is too short for TARGA ID field", path.c_str()), caption);
        return -1;
    }
    const std::size_t mapEnd = idEnd + static_cast<std::size_t>(mapLength) * 3;
    if (mapEnd > fileEnd) {
        ShowWarning(window, FormatText("File: %s is too short for TARGA colour map", path.c_str()), "");
        return -1;
    }
    for (std::size_t k = 0; k < mapLength; ++k) {
        const std::uint8_t* entry = header + idEnd + 3 * k; // blue, green, red
        palette[k] = {entry[2], entry[1], entry[0]};
    }

    TgaReaderState& tga = load.Make<TgaReaderState>();
    tga.Kind = kind;
    tga.BytesPerPixel = bytesPerPixel;
    tga.BottomUp = (descriptor & DescriptorTopFirst) == 0;
    tga.RightToLeft = (descriptor & DescriptorRightToLeft) != 0;
    tga.RunLength = runLength;

    CurrentImageRecord& image = CurrentImage;
    image.Width = static_cast<std::uint16_t>(width);
    image.Height = static_cast<std::uint16_t>(height);
    image.BitsPerPixel = TrueColourKind(kind) ? 24 : 8;
    image.ColourMapSize = TrueColourKind(kind) ? 0 : 256;
    image.FileBitsPerPixel = static_cast<std::int32_t>(pixelDepth);
    if (mapLength > 0 || kind == TgaPixelKind::Grey)
        image.Palette = palette;
    std::string text = "Targa\n";
    if (runLength)
        text += "RLE runbyte encoded";
    text += kind == TgaPixelKind::Mapped ? ", Colormapped Colour"
            : kind == TgaPixelKind::Grey ? ", Greyscale Image"
                                         : ", RGB Colour";
    image.FileTypeText = text;
    FileBuffer.ReadPos = mapEnd;
    return 0;
}

int ReadTgaRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    TgaReaderState* state = load.Find<TgaReaderState>();
    if (!state)
        return -1;
    TgaReaderState& tga = *state;
    const std::uint32_t width = CurrentImage.Width;
    const std::uint32_t height = CurrentImage.Height;
    const bool trueColour = TrueColourKind(tga.Kind);
    const std::size_t rowBytes = trueColour ? static_cast<std::size_t>(width) * 3 : width;
    const std::size_t rowSize = std::max(rowBytes, RowBufferSize()) + 1024;
    const std::size_t workSize = static_cast<std::size_t>(width) * tga.BytesPerPixel;
    auto row = ZeroedBytes(rowSize);
    auto work = ZeroedBytes(workSize);
    if (!row || !work)
        return ReportLineBufferMemory(window, rowBytes, "Targa", path, caption);
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::uint8_t* pixels = work.get();
        if (tga.RunLength)
            DecodeRunLengthRow(tga, work.get(), width);
        else
            pixels = ReadStoredRow(tga, work.get(), width);
        BuildTgaRow(tga, pixels, row.get(), width);
        if (tga.RightToLeft)
            MirrorRow(row.get(), width, trueColour);
        const std::uint32_t rowNumber = tga.BottomUp ? height - 1 - stored : stored;
        if (StoreImageRow(window, row.get(), width, rowNumber, path, caption) < 0)
            return -1;
    }
    return 0;
}

int WriteTga(WindowHandle window, const std::string& path, const std::string& caption)
{
    const CurrentImageRecord& image = CurrentImage;
    const std::uint32_t width = image.Width;
    const std::uint32_t height = image.Height;
    const std::string dataFailure = FormatText("Can't write Targa file data: %s", path.c_str());
    if (!image.DibBits || image.BitsPerPixel != 24 || image.OneBytePerPixel || width == 0 || height == 0) {
        ShowWarning(window, dataFailure, caption);
        return -1;
    }

    // Everything that can fail before the file is touched: the line buffer, then the
    // reduced copy for a colour-mapped file.
    const std::size_t lineBytes = static_cast<std::size_t>(width) * 3;
    auto line = AllocateLineBuffer(window, lineBytes + 1024, lineBytes, "Targa", path, caption);
    if (!line)
        return -1;
    const bool mapped = OutputDepth <= 8;
    std::unique_ptr<ReducedDib> reduced;
    std::uint64_t reducedStride = 0;
    if (mapped) {
        reduced = QuantiseImage(window, OutputDepth, path, caption);
        if (!reduced)
            return -1; // QuantiseImage has reported
        const unsigned depth = reduced->BitsPerPixel;
        reducedStride = DibStride(width, depth);
        if (reduced->Width != width || reduced->Height != height || (depth != 1 && depth != 4 && depth != 8) ||
            reduced->Bits.size() < reducedStride * height) {
            ShowWarning(window, dataFailure, caption);
            return -1;
        }
    }

    SafeFileWriter file;
    if (!file.Open(path)) {
        ShowWarning(window, FormatText("Can't open TGA file : %s for write", path.c_str()), caption);
        return -1;
    }
    std::uint8_t header[TgaHeaderSize] = {};
    header[ColourMapTypeAt] = mapped ? 1 : 0;
    header[ImageTypeAt] = mapped ? 1 : 2;
    if (mapped) {
        PutLe16(header + MapLengthAt, 256);
        header[EntrySizeAt] = 24;
    }
    PutLe16(header + WidthAt, width);
    PutLe16(header + HeightAt, height);
    header[PixelDepthAt] = mapped ? 8 : 24;
    header[DescriptorAt] = DescriptorTopFirst;
    if (!file.Write(header, sizeof header)) {
        ShowWarning(window, FormatText("Can't write Targa file header: %s", path.c_str()), caption);
        return -1;
    }

    bool written = true;
    if (mapped) {
        // The reduced copy's colours (blue, green, red as both store them), then black.
        std::uint8_t map[256 * 3] = {};
        const std::size_t colours = std::min<std::size_t>(reduced->ColourTable.size(), 256);
        for (std::size_t k = 0; k < colours; ++k)
            std::memcpy(map + 3 * k, reduced->ColourTable[k].data(), 3);
        written = file.Write(map, sizeof map);
        const unsigned depth = reduced->BitsPerPixel;
        std::uint8_t* out = line.get();
        for (std::uint32_t y = 0; y < height && written; ++y) {
            const std::uint8_t* in = reduced->Bits.data() + (height - 1 - y) * reducedStride;
            if (depth == 8) {
                std::memcpy(out, in, width);
            } else {
                UnpackPixels(in, out, width, depth);
            }
            written = file.Write(out, width);
        }
    } else {
        for (std::uint32_t y = 0; y < height && written; ++y)
            written = file.Write(DibRow(height - 1 - y), lineBytes);
    }
    if (!written) {
        ShowWarning(window, dataFailure, caption);
        return -1;
    }
    if (!file.Commit()) {
        ShowWarning(window, FormatText("Can't write Targa file: %s", path.c_str()), caption);
        return -1;
    }
    return 0;
}
