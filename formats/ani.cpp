// Animated cursor reader.
//
// The file is a RIFF chunk of form "ACON" holding chunks (a 4-character tag, a 32-bit
// little-endian length, the data padded to an even length):
//   "anih"  36 bytes: cbSizeof, cFrames, cSteps, cx, cy, cBitCount, cPlanes, jifRate, flags;
//   "rate"  one rate a step, in jiffies (1/60 s);
//   "seq "  one icon number a step;
//   "LIST" "fram"  "icon" sub-chunks, each an icon or cursor file, numbered from 0;
//   "LIST" "INFO"  "INAM" (title) and "IART" (artist).
// Other chunks are passed over. Every step becomes a frame: the picture of the icon the
// step names, with a delay of rate x 100 / 60 hundredths. Of an icon chunk holding several
// images, the one closest to 32 pixels square (the deepest of those) is used.
//
// A file that ends inside a chunk header has been read; a chunk whose data would run past
// the file's end, a damaged icon, or an "anih" that does not describe icons fails the load.
#include "formats/ani.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "core/byte_order.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/messages.h"
#include "core/text.h"
#include "formats/gif_animation.h"
#include "formats/ico.h"

namespace {

constexpr std::size_t ChunkHeaderSize = 8;
constexpr std::size_t AniHeaderSize = 36;
constexpr std::uint32_t IconFlag = 0x1; // AF_ICON: the frames are icon chunks
constexpr std::size_t TextLimit = 80;
constexpr unsigned PreferredSide = 32;

// One icon chunk's chosen image as a 24-bit picture, blue, green, red, bottom row first.
struct AniIcon {
    std::uint16_t Width = 0, Height = 0;
    unsigned Depth = 0;
    std::uint16_t ColourMapSize = 0;
    std::array<std::array<std::uint8_t, 3>, 256> Palette{}; // red, green, blue
    std::vector<std::uint8_t> Pixels;
};

bool Tag(const std::uint8_t* at, const char* tag)
{
    return std::memcmp(at, tag, 4) == 0;
}

// Copies `size` bytes of a chunk from `at`; bytes past the chunk's end read as zero.
void CopyBytes(const std::uint8_t* data, std::size_t length, std::size_t at, std::uint8_t* out, std::size_t size)
{
    const std::size_t have = at < length ? std::min(size, length - at) : 0;
    if (have > 0)
        std::memcpy(out, data + at, have);
    std::memset(out + have, 0, size - have);
}

// The largest side of a PNG-compressed cursor image taken.
constexpr std::uint32_t MaxPngIconSide = 1024;

// A PNG-compressed image: its colours as stored, the alpha dropped.
bool DecodePngIcon(const std::uint8_t* data, std::size_t length, AniIcon& icon)
{
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    if (!DecodeIconPng(data, length, MaxPngIconSide, width, height, rgba))
        return false;
    icon.Width = static_cast<std::uint16_t>(width);
    icon.Height = static_cast<std::uint16_t>(height);
    icon.Depth = 24;
    icon.ColourMapSize = 0;
    const std::size_t stride = static_cast<std::size_t>(DibStride(width, 24));
    icon.Pixels.assign(stride * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rgba.data() + std::size_t{width} * 4 * (height - 1 - y);
        std::uint8_t* out = icon.Pixels.data() + stride * y;
        for (std::uint32_t x = 0; x < width; ++x) {
            out[3 * x + 0] = in[4 * x + 2];
            out[3 * x + 1] = in[4 * x + 1];
            out[3 * x + 2] = in[4 * x + 0];
        }
    }
    return true;
}

// Decodes the chosen image of an icon chunk. False when the chunk is not an icon or
// cursor resource this reader can show.
bool DecodeIcon(const std::uint8_t* data, std::size_t length, AniIcon& icon)
{
    if (length < 6 + 16)
        return false;
    const std::uint32_t type = Le16(data + 2);
    const std::uint32_t count = Le16(data + 4);
    if ((type != 1 && type != 2) || count == 0 || length < 6 + 16 * std::size_t{count})
        return false;
    // The entry closest to the preferred side; among equals, the deepest.
    std::size_t best = 0;
    unsigned bestDistance = UINT32_MAX, bestBits = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint8_t* entry = data + 6 + 16 * k;
        const unsigned side = entry[0] == 0 ? 256 : entry[0];
        const unsigned distance = side > PreferredSide ? side - PreferredSide : PreferredSide - side;
        const std::size_t offset = Le32(entry + 12);
        const unsigned bits = offset + 40 <= length ? Le16(data + offset + 14) : 0;
        if (distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
            best = k;
            bestDistance = distance;
            bestBits = bits;
        }
    }
    const std::uint8_t* entry = data + 6 + 16 * best;
    const std::size_t offset = Le32(entry + 12);
    if (offset < 6 || offset + 40 > length)
        return false;
    if (IsPngImage(data + offset, length - offset))
        return DecodePngIcon(data + offset, length - offset, icon);
    const std::uint8_t* info = data + offset;
    const std::size_t infoSize = Le32(info);
    unsigned depth = Le16(info + 14);
    if (depth == 0)
        depth = 8;
    if (infoSize < 40 || infoSize > length - offset ||
        (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32))
        return false;
    icon.Width = static_cast<std::uint16_t>(entry[0] == 0 ? 256 : entry[0]);
    icon.Height = static_cast<std::uint16_t>(entry[1] == 0 ? 256 : entry[1]);
    icon.Depth = depth;
    icon.ColourMapSize = depth == 1 ? 2 : depth == 8 ? 256 : depth >= 24 ? 0 : 16;

    // The colour table: biClrUsed entries when it gives a usable count.
    std::size_t at = offset + infoSize;
    icon.Palette = {};
    if (depth <= 8) {
        const std::uint32_t most = 1u << depth;
        const std::uint32_t used = Le32(info + 32);
        const std::uint32_t entries = used >= 1 && used <= most ? used : most;
        for (std::uint32_t k = 0; k < entries; ++k) {
            std::uint8_t quad[4];
            CopyBytes(data, length, at + 4 * k, quad, 4);
            icon.Palette[k] = {quad[2], quad[1], quad[0]};
        }
        at += 4 * std::size_t{entries};
        if (depth == 1)
            icon.Palette[0] = {0, 0, 0}, icon.Palette[1] = {255, 255, 255};
    }

    // The XOR bitmap into the 24-bit picture; the AND mask is not used.
    const std::size_t inStride = static_cast<std::size_t>(DibStride(icon.Width, depth));
    const std::size_t outStride = static_cast<std::size_t>(DibStride(icon.Width, 24));
    icon.Pixels.assign(outStride * icon.Height, 0);
    std::vector<std::uint8_t> row(inStride);
    for (std::uint32_t y = 0; y < icon.Height; ++y) {
        CopyBytes(data, length, at + inStride * y, row.data(), inStride);
        std::uint8_t* out = icon.Pixels.data() + outStride * y;
        for (std::uint32_t x = 0; x < icon.Width; ++x, out += 3) {
            if (depth >= 24) {
                std::memcpy(out, &row[depth / 8 * x], 3);
                continue;
            }
            if (depth == 1) {
                // A set bit is black, a clear bit white.
                const std::uint8_t value = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
                out[0] = out[1] = out[2] = value;
                continue;
            }
            const unsigned index = depth == 8 ? row[x] : (x & 1 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
            const auto& colour = icon.Palette[index];
            out[0] = colour[2];
            out[1] = colour[1];
            out[2] = colour[0];
        }
    }
    return true;
}

std::string ChunkText(const std::uint8_t* data, std::size_t length)
{
    std::string text(reinterpret_cast<const char*>(data), std::min(length, TextLimit));
    const std::size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

// What the chunks gave.
struct AniFile {
    bool HaveHeader = false;
    std::uint32_t Steps = 0;
    std::uint32_t JifRate = 0;
    std::vector<std::uint32_t> Rates;
    std::vector<std::uint32_t> Sequence;
    std::map<std::uint32_t, AniIcon> Icons; // the icons some step names, by number
    std::uint32_t IconsRead = 0;
    bool HaveTitle = false, HaveArtist = false;
    std::string Title, Artist;
};

enum class ChunkResult { Ok, Failed };

bool StepUsesIcon(const AniFile& ani, std::uint32_t number)
{
    // A "seq " chunk may still come after the frames: the first icons are kept anyway.
    if (number < MaxGifFrames)
        return true;
    return ani.HaveHeader && std::find(ani.Sequence.begin(), ani.Sequence.end(), number) != ani.Sequence.end();
}

// The sub-chunks of a LIST, from `data` (after the list type) for `length` bytes. `used`
// becomes the offset just past the last whole sub-chunk.
bool ReadList(AniFile& ani, const std::uint8_t* listType, const std::uint8_t* data, std::size_t length,
              std::size_t& used)
{
    const bool frames = Tag(listType, "fram");
    const bool info = Tag(listType, "INFO");
    std::size_t pos = 0;
    while (length - pos >= ChunkHeaderSize) {
        const std::uint8_t* header = data + pos;
        const std::size_t size = Le32(header + 4);
        pos += ChunkHeaderSize;
        if (size > length - pos)
            return false;
        const std::uint8_t* body = data + pos;
        if (frames && Tag(header, "icon")) {
            const std::uint32_t number = ani.IconsRead++;
            if (StepUsesIcon(ani, number)) {
                AniIcon icon;
                if (!DecodeIcon(body, size, icon))
                    return false;
                ani.Icons[number] = std::move(icon);
            }
        } else if (info && Tag(header, "INAM")) {
            ani.Title = ChunkText(body, size);
            ani.HaveTitle = true;
        } else if (info && Tag(header, "IART")) {
            ani.Artist = ChunkText(body, size);
            ani.HaveArtist = true;
        }
        pos += size + (size & 1);
        used = std::min(pos, length);
        if (pos > length)
            break;
    }
    return true;
}

// A top-level chunk this reader knows starts at `at`.
bool KnownChunkAt(const std::uint8_t* at)
{
    return Tag(at, "anih") || Tag(at, "rate") || Tag(at, "seq ") || Tag(at, "LIST");
}

// The step tables: min(cSteps, MaxGifFrames) steps, every rate jifRate, step i -> icon i.
void MakeStepTables(AniFile& ani, const std::uint8_t* header)
{
    ani.HaveHeader = true;
    ani.Steps = std::min<std::uint32_t>(Le32(header + 8), MaxGifFrames);
    ani.JifRate = Le32(header + 28);
    ani.Rates.assign(ani.Steps, ani.JifRate);
    ani.Sequence.resize(ani.Steps);
    for (std::uint32_t k = 0; k < ani.Steps; ++k)
        ani.Sequence[k] = k;
}

// Walks the chunks after the RIFF header. False on a failure.
bool ReadChunks(AniFile& ani, const std::uint8_t* data, std::size_t end)
{
    std::size_t pos = 12;
    while (end - pos >= ChunkHeaderSize) {
        const std::uint8_t* header = data + pos;
        const std::size_t size = Le32(header + 4);
        pos += ChunkHeaderSize;
        if (size > end - pos)
            return false;
        const std::uint8_t* body = data + pos;
        if (Tag(header, "anih")) {
            if (size < AniHeaderSize)
                return false;
            if ((Le32(body + 32) & IconFlag) == 0 || Le32(body + 4) == 0)
                return false;
            MakeStepTables(ani, body);
        } else if ((Tag(header, "rate") || Tag(header, "seq ")) && ani.HaveHeader) {
            std::vector<std::uint32_t>& table = Tag(header, "rate") ? ani.Rates : ani.Sequence;
            const std::size_t values = std::min<std::size_t>(ani.Steps, size / 4);
            for (std::size_t k = 0; k < values; ++k)
                table[k] = Le32(body + 4 * k);
        } else if (Tag(header, "LIST") && size >= 4) {
            std::size_t used = 0;
            if (!ReadList(ani, body, body + 4, size - 4, used))
                return false;
            // A list whose length overstates its sub-chunks by a few bytes: when a known
            // chunk starts right after its last sub-chunk, reading goes on from there.
            const std::size_t next = pos + 4 + used;
            if (4 + used < size && size - 4 - used < ChunkHeaderSize && end - next >= ChunkHeaderSize &&
                KnownChunkAt(data + next)) {
                pos = next;
                continue;
            }
        }
        pos += size + (size & 1);
        if (pos > end)
            break;
    }
    return true;
}

// Stores the frame of step `step` from an icon: its picture and the step's delay.
bool StoreAniFrame(WindowHandle window, const AniIcon& icon, std::uint32_t rate, int index, int step)
{
    GifFrame& frame = GifAnimation.Frames[static_cast<std::size_t>(index)];
    frame.Delay = static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{rate} * 100 / 60, 0xFFFF));
    frame.Left = frame.Top = 0;
    frame.Width = icon.Width;
    frame.Height = icon.Height;
    frame.ControlFlags = 0;
    frame.TransparentIndex = 0;
    frame.Palette = icon.Palette;
    if (!AllocateGifFramePicture(frame, icon.Width, icon.Height)) {
        const long bytes = (long{icon.Height} + 60) * (long{icon.Width} + 60) * 3;
        ShowWarning(window, FormatText("Can't allocate memory for %ld pixels in ANI animation frame %d", bytes, step),
                    "ANI Cursor");
        return false;
    }
    std::memcpy(frame.Bits.get(), icon.Pixels.data(), icon.Pixels.size());
    GifAnimation.FramesLoaded = true;
    return true;
}

} // namespace

int ReadAniHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext&)
{
    FreeGifFrames();
    CurrentImageRecord& image = CurrentImage;
    image.Palette = FixedPalette332();
    const auto fail = [&] {
        FreeGifFrames();
        ShowWarning(window, FormatText("Could not open Animated Cursor file: %s", path.c_str()), caption);
        return -1;
    };
    const std::uint8_t* data = FileBuffer.Data();
    const std::size_t end = FileBuffer.FileEnd;
    if (!data || end < 12 || !Tag(data, "RIFF") || !Tag(data + 8, "ACON"))
        return fail();
    AniFile ani;
    if (!ReadChunks(ani, data, end) || !ani.HaveHeader)
        return fail();

    // One frame a step, in step order; a step naming an icon the file lacks is left out.
    int stored = 0;
    const AniIcon* first = nullptr;
    for (std::uint32_t step = 0; step < ani.Steps; ++step) {
        const auto icon = ani.Icons.find(ani.Sequence[step]);
        if (icon == ani.Icons.end() || icon->second.Width == 0)
            continue;
        if (!StoreAniFrame(window, icon->second, ani.Rates[step], stored, static_cast<int>(step)))
            return fail();
        if (!first)
            first = &icon->second;
        GifAnimation.FrameCount = ++stored;
    }
    if (!first)
        return fail();

    image.Width = first->Width;
    image.Height = first->Height;
    image.BitsPerPixel = static_cast<std::uint16_t>(first->Depth == 32 ? 24 : first->Depth);
    image.FileBitsPerPixel = static_cast<std::int32_t>(first->Depth);
    image.ColourMapSize = first->ColourMapSize;
    image.Palette = first->Palette;
    image.FileTypeText = "Animated Cursor\n";
    std::string comment;
    if (ani.HaveTitle)
        comment = ani.Title + "\n";
    if (ani.HaveArtist)
        comment += "Created by: " + ani.Artist;
    LimitText(comment, CommentTextLimit);
    image.CommentText = comment;
    GifAnimation.FramesLoaded = true;
    GifAnimation.Path = path;
    return 0;
}

int ReadAniRows(WindowHandle window, const std::string& path, const std::string& caption, LoadContext&)
{
    const GifFrame& frame = GifAnimation.Frames[0];
    CurrentImageRecord& image = CurrentImage;
    if (GifAnimation.FrameCount == 0 || !frame.Bits || frame.PictureWidth != image.Width ||
        frame.PictureHeight != image.Height || image.BitsPerPixel != 24) {
        FreeGifFrames();
        return -1;
    }
    const std::size_t stride = static_cast<std::size_t>(GifFrameStride(frame));
    auto row = AllocateLineBuffer(window, std::max(stride, RowBufferSize()) + 1024, image.Width, "ANI", path, caption);
    if (!row) {
        FreeGifFrames();
        return -1;
    }
    int result = 0;
    for (std::uint32_t stored = 0; stored < image.Height && result >= 0; ++stored) {
        // Frame rows are blue, green, red; StoreImageRow takes red, green, blue.
        const std::uint8_t* in = frame.Bits.get() + stride * stored;
        for (std::uint32_t x = 0; x < image.Width; ++x) {
            row[3 * x + 0] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x + 0];
        }
        result = StoreImageRow(window, row.get(), image.Width, image.Height - 1 - stored, path, caption);
    }
    FreeGifFrames();
    return result;
}
