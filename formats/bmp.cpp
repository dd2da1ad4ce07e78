// Windows and OS/2 bitmaps (FileKind 0): the reader's two phases and the writer.
//
// Read: the 14-byte BITMAPFILEHEADER, then an info header of 12 bytes (OS/2
// BITMAPCOREHEADER: 16-bit sizes, 3-byte colour map entries), 40 bytes (Windows
// BITMAPINFOHEADER, 4-byte entries) or 64 bytes (OS/2 version 2, read like 40); 1, 4, 8,
// 16 and 24 bits per pixel, uncompressed, RLE8, RLE4, and 16-bit BI_BITFIELDS.
//
// - 8- and 24-bit rows are already in the Dib layout: they are copied straight into the
//   pixel memory (a top-down file, one with a negative biHeight, row by row in reverse).
// - 16-bit pixels become 24-bit rows as they are read: 5-5-5 for BI_RGB, the file's own
//   three masks for BI_BITFIELDS. Each channel keeps its top eight bits, placed high
//   (a 5-bit channel is multiplied by 8, a 6-bit one by 4).
// - 1- and 4-bit rows and RLE rows go row by row through StoreImageRow.
//
// Damage and how it is handled:
// - Uncompressed rows cut short by the end of the file read as 0 (black, or palette
//   entry 0); the load succeeds. BI_BITFIELDS rows cut short fail the load with the line
//   number, keeping the rows stored so far.
// - RLE8 data that ends early, or an end-of-bitmap code inside a row, fails the load with
//   the line number; the rows stored so far are kept. RLE4 data that ends early gives an
//   optional warning and the load succeeds with the rows stored so far; an RLE4
//   end-of-bitmap code before the row is full is passed over.
// - RLE delta codes move the position right and down; the pixels passed over are 0. Runs
//   past the right edge are counted, never stored.
// - A compression the reader does not know, or one that does not fit the bit count (RLE8
//   other than 8 bits, RLE4 other than 4, bit fields other than 16), is reported and the
//   pixels are read as uncompressed rows.
// - Widths and heights outside 1..65535, 32 bits and every other unusual bit count are
//   refused.
//
// Written: an uncompressed Windows bitmap of 24 bits, or of 8, 4 or 1 bits from the
// reduced copy that colour reduction makes, with its colour table. The file is written
// through SafeFileWriter: a failure leaves the old file as it was.
#include "formats/bmp.h"

#include <algorithm>
#include <array>
#include <bit>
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

// BITMAPFILEHEADER, 14 bytes.
constexpr std::size_t BfTypeAt = 0;     // "BM"
constexpr std::size_t BfOffBitsAt = 10; // start of the pixel data from the start of the file
constexpr std::size_t FileHeaderBytes = 14;
// First four bytes of every info header: its size.
constexpr std::size_t HeaderSizeAt = 14;
// BITMAPCOREHEADER (size 12).
constexpr std::size_t BcWidthAt = 18, BcHeightAt = 20, BcPlanesAt = 22, BcBitCountAt = 24;
// BITMAPINFOHEADER (size 40, and the first 40 bytes of the OS/2 version 2 header).
constexpr std::size_t BiWidthAt = 18, BiHeightAt = 22, BiPlanesAt = 26, BiBitCountAt = 28;
constexpr std::size_t BiCompressionAt = 30, BiClrUsedAt = 46;
constexpr std::size_t InfoHeaderBytes = 40;

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

// NextBmpByte's end marker.
constexpr unsigned EndOfData = 0xFFFF;

// Writer: blocks of WriteBlocks.
constexpr std::size_t WriteBlockBytes = 32768;

// How the pixel phase turns the file's rows into the picture.
enum class PixelForm {
    Direct,   // 8- or 24-bit rows copied straight into the pixel memory
    Packed,   // uncompressed 1- or 4-bit rows through StoreImageRow
    Rle8,
    Rle4,
    Masked16, // 16-bit pixels turned into 24-bit rows
};

// One colour channel of a 16-bit pixel: its mask, the position of the mask's lowest bit
// and the number of bits from there to its highest.
struct Channel {
    std::uint32_t Mask = 0;
    unsigned Shift = 0;
    unsigned Bits = 0;

    static Channel FromMask(std::uint32_t mask)
    {
        Channel channel;
        channel.Mask = mask;
        if (mask != 0) {
            channel.Shift = static_cast<unsigned>(std::countr_zero(mask));
            channel.Bits = 32 - static_cast<unsigned>(std::countl_zero(mask)) - channel.Shift;
        }
        return channel;
    }

    // The channel's value as eight bits, its top bits placed high.
    std::uint8_t Value(std::uint32_t pixel) const
    {
        const std::uint32_t value = (pixel & Mask) >> Shift;
        if (Bits >= 8)
            return static_cast<std::uint8_t>(value >> (Bits - 8));
        return static_cast<std::uint8_t>(value << (8 - Bits));
    }
};

// What the header phase learnt for the pixel phase, kept in the load's context.
struct PixelLayout : ReaderState {
    PixelForm Form = PixelForm::Direct;
    bool TopDown = false;
    unsigned BitCount = 0;
    std::array<Channel, 3> Masks{}; // red, green, blue for Masked16
};

const char* CompressionText(std::uint32_t compression)
{
    switch (compression) {
    case BI_RLE8: return ", Compression = RLE8";
    case BI_RLE4: return ", Compression = RLE4";
    case BI_BITFIELDS: return ", Compression = BitFields";
    default: return ", No Compression";
    }
}

// The byte at ReadPos, advancing it, or EndOfData once ReadPos has reached FileEnd.
inline unsigned NextBmpByte()
{
    if (FileBuffer.ReadPos >= FileBuffer.FileEnd)
        return EndOfData;
    return FileBuffer.Data()[FileBuffer.ReadPos++];
}

// Where an RLE row ends.
enum class RleResult { RowDone, Failed };

// The position that a delta code carries into the rows after the current one.
struct RleCarry {
    std::uint64_t StartX = 0;    // first pixel of the next decoded row
    std::uint64_t BlankRows = 0; // rows passed over entirely before it
};

// Reads a delta code's two bytes and moves the position: dx pixels right, dy rows on.
// Returns false at the end of the data; `rowDone` is set when the move leaves the row.
bool ApplyDelta(std::uint64_t& x, RleCarry& carry, bool& rowDone)
{
    const unsigned dx = NextBmpByte();
    const unsigned dy = NextBmpByte();
    if (dx == EndOfData || dy == EndOfData)
        return false;
    x += dx;
    rowDone = dy > 0;
    if (rowDone) {
        carry.StartX = x;
        carry.BlankRows = dy - 1;
    }
    return true;
}

// Decodes one RLE8 row into `buffer` (one byte a pixel, `width` pixels stored).
RleResult DecodeRle8Row(std::uint8_t* buffer, std::uint32_t width, RleCarry& carry)
{
    std::uint64_t x = carry.StartX;
    carry.StartX = 0;
    for (;;) {
        const unsigned count = NextBmpByte();
        if (count == EndOfData)
            return RleResult::Failed;
        if (count != 0) {
            // Encoded run: the next byte `count` times.
            const unsigned value = NextBmpByte();
            if (value == EndOfData)
                return RleResult::Failed;
            if (x < width)
                std::memset(buffer + x, static_cast<int>(value), std::min<std::uint64_t>(count, width - x));
            x += count;
            continue;
        }
        const unsigned escape = NextBmpByte();
        switch (escape) {
        case EndOfData: return RleResult::Failed;
        case 0: return RleResult::RowDone; // end of line
        case 1:                            // end of bitmap: only a full row may end there
            return x == width ? RleResult::RowDone : RleResult::Failed;
        case 2: {
            bool rowDone = false;
            if (!ApplyDelta(x, carry, rowDone))
                return RleResult::Failed;
            if (rowDone)
                return RleResult::RowDone;
            break;
        }
        default:
            // Absolute run: `escape` bytes, then a pad byte to end on a 16-bit boundary.
            for (unsigned k = 0; k < escape; ++k, ++x) {
                const unsigned value = NextBmpByte();
                if (value == EndOfData)
                    return RleResult::Failed;
                if (x < width)
                    buffer[x] = static_cast<std::uint8_t>(value);
            }
            if (escape & 1)
                NextBmpByte();
            break;
        }
    }
}

inline void PutNibble(std::uint8_t* buffer, std::uint64_t index, unsigned value)
{
    std::uint8_t& byte = buffer[index / 2];
    if (index & 1)
        byte = static_cast<std::uint8_t>((byte & 0xF0) | (value & 0x0F));
    else
        byte = static_cast<std::uint8_t>((byte & 0x0F) | (value << 4));
}

// Decodes one RLE4 row of `width` pixels into `buffer` as packed nibbles, high nibble
// first, storing at most `limit` pixels. Failed means the data ended.
RleResult DecodeRle4Row(std::uint8_t* buffer, std::uint32_t width, std::uint64_t limit, RleCarry& carry)
{
    std::uint64_t i = carry.StartX;
    carry.StartX = 0;
    for (;;) {
        const unsigned count = NextBmpByte();
        if (count == EndOfData)
            return RleResult::Failed;
        if (count != 0) {
            // Encoded run: the value's two nibbles in turn, high first.
            const unsigned value = NextBmpByte();
            if (value == EndOfData)
                return RleResult::Failed;
            const std::uint64_t stored = i < limit ? std::min<std::uint64_t>(count, limit - i) : 0;
            for (std::uint64_t k = 0; k < stored; ++k)
                PutNibble(buffer, i + k, (k & 1) ? (value & 0x0F) : (value >> 4));
            i += count;
            continue;
        }
        const unsigned escape = NextBmpByte();
        switch (escape) {
        case EndOfData: return RleResult::Failed;
        case 0: return RleResult::RowDone;
        case 1:
            // End of bitmap ends the row once all its pixels are there (a last run may
            // also fill the padding nibble of an odd width); otherwise it is passed over.
            if (i >= width)
                return RleResult::RowDone;
            break;
        case 2: {
            bool rowDone = false;
            if (!ApplyDelta(i, carry, rowDone))
                return RleResult::Failed;
            if (rowDone)
                return RleResult::RowDone;
            break;
        }
        default: {
            // Absolute run: ceil(escape / 2) bytes, then a pad byte when that count is odd.
            const unsigned bytes = (escape + 1) / 2;
            for (unsigned k = 0; k < bytes; ++k) {
                const unsigned value = NextBmpByte();
                if (value == EndOfData)
                    return RleResult::Failed;
                if (i < limit)
                    PutNibble(buffer, i, value >> 4);
                ++i;
                if (2 * k + 1 < escape) {
                    if (i < limit)
                        PutNibble(buffer, i, value & 0x0F);
                    ++i;
                }
            }
            if (bytes & 1)
                NextBmpByte();
            break;
        }
        }
    }
}

// Reads one row of `width` 16-bit pixels (low byte first) and the row's padding, and
// writes it to `rgb` as red, green, blue. Pixels missing at the end of the file are 0.
// Returns false when the file ended before the row's last pixel.
bool ReadBitfieldsRow(std::uint8_t* rgb, std::uint32_t width, const std::array<Channel, 3>& masks)
{
    const std::uint64_t rowBytes = 2 * std::uint64_t{width} + ((width & 1) ? 2 : 0);
    const std::uint64_t available = FileBuffer.FileEnd - std::min(FileBuffer.ReadPos, FileBuffer.FileEnd);
    const std::uint64_t pixels = std::min<std::uint64_t>(width, available / 2);
    const std::uint8_t* in = FileBuffer.Data() + FileBuffer.ReadPos;
    const Channel red = masks[0], green = masks[1], blue = masks[2];
    for (std::uint64_t x = 0; x < pixels; ++x, in += 2, rgb += 3) {
        const std::uint32_t pixel = Le16(in);
        rgb[0] = red.Value(pixel);
        rgb[1] = green.Value(pixel);
        rgb[2] = blue.Value(pixel);
    }
    std::memset(rgb, 0, static_cast<std::size_t>(3 * (width - pixels)));
    FileBuffer.ReadPos += static_cast<std::size_t>(std::min(rowBytes, available));
    return pixels == width;
}

// Copies one uncompressed row of `bytes` bytes; bytes past the end of the file are 0.
// Returns the number of bytes the file still had for it.
std::uint64_t ReadPackedRow(std::uint8_t* row, std::uint64_t bytes)
{
    const std::uint64_t available = FileBuffer.FileEnd - std::min(FileBuffer.ReadPos, FileBuffer.FileEnd);
    const std::uint64_t copied = std::min(bytes, available);
    std::memcpy(row, FileBuffer.Data() + FileBuffer.ReadPos, static_cast<std::size_t>(copied));
    std::memset(row + copied, 0, static_cast<std::size_t>(bytes - copied));
    FileBuffer.ReadPos += static_cast<std::size_t>(copied);
    return copied;
}

// 8- and 24-bit rows are the Dib's own rows: copy them, bounded by the file and by the
// picture's rows in the pixel memory. Rows missing at the end of the file stay black.
void CopyDirectRows(const PixelLayout& layout)
{
    CurrentImageRecord& image = CurrentImage;
    const std::uint64_t stride = DibStride(image.Width, layout.BitCount);
    const std::uint64_t pictureBytes = std::min<std::uint64_t>(stride * image.Height, image.DibBitsSize);
    const std::uint64_t available = FileBuffer.FileEnd - std::min(FileBuffer.ReadPos, FileBuffer.FileEnd);
    const std::uint8_t* in = FileBuffer.Data() + FileBuffer.ReadPos;
    std::uint8_t* out = image.DibBits.get();
    if (!out)
        return;
    if (!layout.TopDown) {
        std::memcpy(out, in, static_cast<std::size_t>(std::min(available, pictureBytes)));
        return;
    }
    // The file's first row is the top row: memory row Height - 1.
    for (std::uint64_t k = 0; k < image.Height && k * stride < available; ++k) {
        const std::uint64_t offset = (image.Height - 1 - k) * stride;
        const std::uint64_t bytes = std::min(stride, available - k * stride);
        if (offset + bytes <= pictureBytes)
            std::memcpy(out + offset, in + k * stride, static_cast<std::size_t>(bytes));
    }
}

// Writes `size` bytes in blocks of WriteBlockBytes. False on a short write.
bool WriteBlocks(SafeFileWriter& out, const std::uint8_t* data, std::uint64_t size)
{
    while (size > 0) {
        const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(size, WriteBlockBytes));
        if (!out.Write(data, block))
            return false;
        data += block;
        size -= block;
    }
    return true;
}

} // namespace

int ReadBmpHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    const char* name = path.c_str();
    const std::uint8_t* file = FileBuffer.Data();
    const std::uint64_t fileEnd = FileBuffer.FileEnd;
    if (!file || fileEnd < 18) {
        ShowWarning(window, FormatText("File: %s is too short for bitmap header", name), "");
        return -1;
    }
    if (file[BfTypeAt] != 'B' || file[BfTypeAt + 1] != 'M') {
        ShowWarning(window, FormatText("\nIs this a genuine *.BMP file: %s", name), caption);
        return -1;
    }
    const std::uint32_t headerSize = Le32(file + HeaderSizeAt);
    if (headerSize < 12 || headerSize > 64) {
        ShowWarning(window, FormatText("\nCan't read file: %s bad header", name), caption);
        return -1;
    }
    if (FileHeaderBytes + headerSize > fileEnd) {
        ShowWarning(window, FormatText("File: %s is too short for bitmap header", name), "");
        return -1;
    }
    if (headerSize != 12 && headerSize != 40 && headerSize != 64) {
        ShowWarning(window, FormatText("\nInvalid BMP file: bad header length in file: %s", name), caption);
        return -1;
    }

    const bool os2 = headerSize == 12;
    std::int64_t width, height;
    std::uint32_t planes, bitCount, compression = BI_RGB, clrUsed = 0;
    if (os2) {
        width = Le16(file + BcWidthAt);
        height = Le16(file + BcHeightAt);
        planes = Le16(file + BcPlanesAt);
        bitCount = Le16(file + BcBitCountAt);
    } else {
        width = static_cast<std::int32_t>(Le32(file + BiWidthAt));
        height = static_cast<std::int32_t>(Le32(file + BiHeightAt));
        planes = Le16(file + BiPlanesAt);
        bitCount = Le16(file + BiBitCountAt);
        compression = Le32(file + BiCompressionAt);
        clrUsed = Le32(file + BiClrUsedAt);
    }
    // A negative height is a top-down file of |height| rows.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width < 1 || width > MaxPictureSide || height < 1 || height > MaxPictureSide) {
        ShowWarning(window, FormatText("\nCan't read file: %s bad header", name), caption);
        return -1;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24) {
        ShowWarning(window,
                    FormatText("\n%d bits! Only some 4-, 8-, 16- and 24-bit BMP files are supported in file: %s",
                               static_cast<int>(bitCount), name),
                    caption);
        return -1;
    }
    if (planes != 1) {
        ShowWarning(window, FormatText("\nWrong number of planes %d in file: %s", static_cast<int>(planes), name),
                    caption);
        return -1;
    }

    // The pixel form. A compression that does not fit the bit count is read like one the
    // reader does not know: as uncompressed rows, after a warning.
    const bool decodable = compression == BI_RGB || (compression == BI_RLE8 && bitCount == 8) ||
                           (compression == BI_RLE4 && bitCount == 4) ||
                           (compression == BI_BITFIELDS && bitCount == 16);
    if (!decodable)
        ShowWarning(window,
                    FormatText("Compression type <%d> in BMP in file: %s not yet supported",
                               static_cast<int>(compression), name),
                    caption);
    PixelLayout layout;
    layout.TopDown = topDown;
    layout.BitCount = bitCount;
    if (bitCount == 16)
        layout.Form = PixelForm::Masked16;
    else if (!decodable || compression == BI_RGB)
        layout.Form = bitCount >= 8 ? PixelForm::Direct : PixelForm::Packed;
    else
        layout.Form = compression == BI_RLE8 ? PixelForm::Rle8 : PixelForm::Rle4;

    const bool hasColourMap = bitCount <= 16;
    if (!os2 && hasColourMap && clrUsed > 256) {
        ShowWarning(window,
                    FormatText("Unsupported BMP colormap format in file: %s. biClrUsed = %ld", name,
                               static_cast<long>(clrUsed)),
                    caption);
        return -1;
    }

    // The colour map follows the info header: 2^bitCount entries whatever biClrUsed says.
    const std::uint64_t mapStart = FileHeaderBytes + headerSize;
    const std::uint64_t entryBytes = os2 ? 3 : 4;
    const unsigned mapEntries = bitCount <= 8 ? 1u << bitCount : 0;
    if (mapStart + mapEntries * entryBytes > fileEnd) {
        ShowWarning(window, FormatText("File: %s is too short for bitmap colour map", name), "");
        ShowWarning(window, FormatText("\nUnsupported BMP colormap format in file: %s", name), caption);
        return -1;
    }

    // A 16-bit file's masks: the three words after the info header for BI_BITFIELDS,
    // else 5-5-5.
    if (bitCount == 16) {
        std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (compression == BI_BITFIELDS) {
            if (mapStart + 12 > fileEnd) {
                ShowWarning(window, FormatText("File: %s is too short for bitmap header", name), "");
                return -1;
            }
            for (int k = 0; k < 3; ++k)
                masks[k] = Le32(file + mapStart + 4 * k);
        }
        for (int k = 0; k < 3; ++k)
            layout.Masks[k] = Channel::FromMask(masks[k]);
    }

    const std::uint64_t offBits = Le32(file + BfOffBitsAt);
    if (offBits > fileEnd) {
        ShowWarning(window, FormatText("File: %s is too short for bitmap header", name), "");
        return -1;
    }

    // The header is sound: describe the picture.
    CurrentImageRecord& image = CurrentImage;
    image.Width = static_cast<std::uint16_t>(width);
    image.Height = static_cast<std::uint16_t>(height);
    image.BitsPerPixel = static_cast<std::uint16_t>(bitCount == 16 ? 24 : bitCount);
    image.FileBitsPerPixel = static_cast<std::int32_t>(bitCount);
    image.Compression = static_cast<std::int32_t>(compression);
    image.ColourMapSize = static_cast<std::uint16_t>(bitCount < 16 ? 1u << bitCount : 0);
    for (unsigned k = 0; k < mapEntries; ++k) {
        const std::uint8_t* entry = file + mapStart + k * entryBytes; // blue, green, red
        image.Palette[k] = {entry[2], entry[1], entry[0]};
    }
    image.FileTypeText = std::string(os2 ? "OS/2 Bitmap" : "Windows Bitmap") + CompressionText(compression);
    FileBuffer.ReadPos = static_cast<std::size_t>(offBits);
    load.Make<PixelLayout>() = layout;
    return 0;
}

int ReadBmpPixels(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    const PixelLayout* found = load.Find<PixelLayout>();
    if (!found)
        return -1;
    const PixelLayout& layout = *found;
    const CurrentImageRecord& image = CurrentImage;
    const std::uint32_t width = image.Width;
    const std::uint32_t height = image.Height;
    if (layout.Form == PixelForm::Direct) {
        CopyDirectRows(layout);
        return 0;
    }

    // The row buffer holds what StoreImageRow needs (a 24-bit row for 16-bit files, every
    // pixel unpacked to a byte for 1- and 4-bit ones) and what the decoders write.
    const std::uint64_t bufferBytes = std::max<std::uint64_t>(RowBufferSize(), std::uint64_t{width} + 1024);
    auto buffer = AllocateLineBuffer(window, bufferBytes, bufferBytes, "BMP", path, caption);
    if (!buffer)
        return -1;
    std::uint8_t* row = buffer.get();
    const std::uint64_t packedBytes = DibStride(width, layout.BitCount);
    const std::uint64_t rle4Limit = DibStride(width, 8); // pixels an RLE4 row may store
    RleCarry carry;
    for (std::uint32_t k = 0; k < height; ++k) {
        // Row number for StoreImageRow counts from the top.
        const std::uint32_t n = layout.TopDown ? k : height - 1 - k;
        switch (layout.Form) {
        case PixelForm::Masked16:
            if (!ReadBitfieldsRow(row, width, layout.Masks)) {
                if (image.Compression == static_cast<std::int32_t>(BI_BITFIELDS)) {
                    ShowWarning(window,
                                FormatText("BMP BitFields read failed in line %d in file: %s", static_cast<int>(n),
                                           path.c_str()),
                                caption);
                    return -1;
                }
                // Uncompressed: the rest of the picture stays black.
                StoreImageRow(window, row, width, n, path, caption);
                return 0;
            }
            break;
        case PixelForm::Packed:
            // Once the file has ended the rows left are 0, as the pixel memory already is.
            if (ReadPackedRow(row, packedBytes) == 0)
                return 0;
            break;
        case PixelForm::Rle8:
        case PixelForm::Rle4: {
            std::memset(row, 0, static_cast<std::size_t>(bufferBytes));
            if (carry.BlankRows > 0) {
                --carry.BlankRows;
                break;
            }
            if (layout.Form == PixelForm::Rle8) {
                if (DecodeRle8Row(row, width, carry) == RleResult::Failed) {
                    ShowWarning(window,
                                FormatText("BMP RLE8 read failed in line %d in file: %s", static_cast<int>(n),
                                           path.c_str()),
                                caption);
                    return -1;
                }
            } else if (DecodeRle4Row(row, width, rle4Limit, carry) == RleResult::Failed) {
                ShowOptionalWarning(window,
                                    FormatText("BMP RLE4 read failed in line %d in file due to early EOF: %s",
                                               static_cast<int>(n), path.c_str()),
                                    caption);
                return 0;
            }
            break;
        }
        case PixelForm::Direct: break;
        }
        StoreImageRow(window, row, width, n, path, caption);
    }
    return 0;
}

int WriteBmpFile(WindowHandle window, const std::string& path, const std::string& caption)
{
    const CurrentImageRecord& image = CurrentImage;
    const char* name = path.c_str();
    const unsigned depth = (OutputDepth == 1 || OutputDepth == 4 || OutputDepth == 8) ? OutputDepth : 24;

    // Everything that can fail before the target is touched: the reduced copy.
    std::unique_ptr<ReducedDib> reduced;
    if (depth < 24) {
        reduced = QuantiseImage(window, static_cast<int>(depth), path, caption);
        if (!reduced) {
            ShowWarning(window, FormatText("Can't write BMP file due to dither fail: %s", name), caption);
            return -1;
        }
    }
    const std::uint32_t colours = depth == 1 ? 2 : depth == 4 ? 16 : depth == 8 ? 256 : 0;
    const std::uint64_t stride = DibStride(image.Width, depth);
    const std::uint64_t pixelBytes = stride * image.Height;
    const std::uint8_t* pixels = nullptr;
    std::uint64_t held = 0;
    if (reduced) {
        pixels = reduced->Bits.data();
        held = reduced->Bits.size();
    } else if (image.BitsPerPixel == 24 && !image.OneBytePerPixel) {
        pixels = image.DibBits.get();
        held = image.DibBitsSize;
    }
    if (!pixels || pixelBytes == 0 || held < pixelBytes) {
        ShowWarning(window, FormatText("Can't write BMP file: %s", name), caption);
        return -1;
    }

    SafeFileWriter out;
    if (!out.Open(path)) {
        ShowWarning(window, FormatText("Can't open BMP file : %s for write", name), caption);
        return -1;
    }

    const std::uint64_t offBits = FileHeaderBytes + InfoHeaderBytes + 4 * std::uint64_t{colours};
    // bfSize is a 32-bit field; a larger file keeps its largest value.
    const std::uint64_t fileSize = std::min<std::uint64_t>(offBits + pixelBytes, 0xFFFFFFFF);
    std::uint8_t fileHeader[FileHeaderBytes] = {'B', 'M'};
    PutLe32(fileHeader + 2, static_cast<std::uint32_t>(fileSize)); // bfSize
    PutLe32(fileHeader + BfOffBitsAt, static_cast<std::uint32_t>(offBits));
    if (!out.Write(fileHeader, sizeof fileHeader)) {
        ShowWarning(window, FormatText("Can't write BMP file header: %s", name), caption);
        return -1;
    }
    std::uint8_t info[InfoHeaderBytes] = {};
    PutLe32(info + 0, InfoHeaderBytes); // biSize
    PutLe32(info + 4, image.Width);     // biWidth
    PutLe32(info + 8, image.Height);    // biHeight: bottom-up rows
    PutLe16(info + 12, 1);              // biPlanes
    PutLe16(info + 14, depth);          // biBitCount
    PutLe32(info + 32, colours);        // biClrUsed; compression, size and resolutions 0
    if (!out.Write(info, sizeof info)) {
        ShowWarning(window, FormatText("Can't write BMP DIB header: %s", name), caption);
        return -1;
    }

    bool written = true;
    if (reduced) {
        std::uint8_t triples[256 * 3] = {};
        DibPaletteToTriples(*reduced, triples);
        std::uint8_t table[256 * 4] = {};
        for (std::uint32_t k = 0; k < colours; ++k) {
            table[4 * k + 0] = triples[3 * k + 2];
            table[4 * k + 1] = triples[3 * k + 1];
            table[4 * k + 2] = triples[3 * k + 0];
        }
        written = out.Write(table, 4 * colours);
    }
    written = written && WriteBlocks(out, pixels, pixelBytes);
    if (!written || !out.Commit()) {
        ShowWarning(window, FormatText("Can't write BMP file: %s", name), caption);
        return -1;
    }
    return 0;
}
