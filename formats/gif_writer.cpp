// The GIF writer: the picture reduced to 2, 16 or 256 colours and saved as one GIF89a
// image with a global colour table, LZW data and a comment extension crediting the
// program.
//
// The LZW coder finds strings in a hash table of 5003 slots (slot = (pixel << 5) XOR
// prefix code, modulo 5003, then steps of 1, 3, 5 ... slots). Codes are packed least
// significant bit first and flushed as soon as 251 whole bytes are pending, so data
// sub-blocks hold 251 or 252 bytes, except the last. When the table is full at 12 bits a
// clear code starts it afresh.
//
// The file is written through SafeFileWriter: the target is replaced only when every byte
// and the close succeeded; after any failure it is untouched.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/current_image.h"
#include "core/safe_file.h"
#include "core/text.h"
#include "formats/gif.h"
#include "ops/colour_reduction.h"

const char* const GifCreditText =
    "Created by Quobrix (QOB), the picture viewer and converter for Linux.\r"
    "Quobrix (c) 2024-2025 the Quobrix developers.";

namespace {

constexpr int HashSlots = 5003;
constexpr int MaxCode = 4095;
constexpr std::size_t FlushBytes = 251;   // whole bytes that start a data sub-block
constexpr std::size_t OutputChunk = 1 << 16;

// The encoder's hash table: one word a slot, code << 20 | prefix code << 8 | pixel, 0 for
// an empty slot (no string gets code 0), so that a probe is one load and the table
// (20 KB) stays in the nearest cache.
struct GifLzwTables {
    std::uint32_t Slot[HashSlots];
};

// Bytes on their way to the file, written in large pieces.
class GifOutput {
public:
    explicit GifOutput(SafeFileWriter& file) : file_(file) { buffer_.reserve(OutputChunk + 512); }
    void Put(std::uint8_t byte)
    {
        buffer_.push_back(byte);
        if (buffer_.size() >= OutputChunk)
            Flush();
    }
    void Put(const std::uint8_t* bytes, std::size_t count)
    {
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        if (buffer_.size() >= OutputChunk)
            Flush();
    }
    void PutLe16(std::uint32_t value)
    {
        Put(static_cast<std::uint8_t>(value));
        Put(static_cast<std::uint8_t>(value >> 8));
    }
    // Writes what is pending; false once any write has failed.
    bool Flush()
    {
        if (!buffer_.empty()) {
            if (!failed_ && !file_.Write(buffer_.data(), buffer_.size()))
                failed_ = true;
            buffer_.clear();
        }
        return !failed_;
    }

private:
    SafeFileWriter& file_;
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
};

class GifLzwEncoder {
public:
    GifLzwEncoder(GifOutput& out, GifLzwTables& tables, int initBits)
        : out_(out), tables_(tables), initBits_(initBits)
    {
    }

    void Reset()
    {
        codeWidth_ = initBits_ + 1;
        clearCode_ = 1 << initBits_;
        endCode_ = clearCode_ + 1;
        nextCode_ = clearCode_ + 2;
        limit_ = 1 << (initBits_ + 1);
        std::memset(tables_.Slot, 0, sizeof tables_.Slot);
    }

    void Start()
    {
        Reset();
        Output(clearCode_);
    }

    // The next `count` pixels of the picture, in reading order.
    void Add(const std::uint8_t* pixels, std::uint32_t count)
    {
        std::uint32_t k = 0;
        if (!started_ && count > 0) {
            current_ = pixels[k++];
            started_ = true;
        }
        const std::uint32_t* const slots = tables_.Slot;
        std::uint32_t current = current_;
        for (; k < count; ++k) {
            const std::uint32_t pixel = pixels[k];
            const std::uint32_t key = current << 8 | pixel;
            // (pixel << 5) XOR prefix is below 8192, under twice the slot count: the
            // remainder is one subtraction.
            const std::uint32_t hash = (pixel << 5) ^ current;
            int slot = static_cast<int>(hash >= HashSlots ? hash - HashSlots : hash);
            int step = 1;
            std::uint32_t word;
            for (;;) {
                word = slots[slot];
                if (word == 0 || (word & 0xFFFFF) == key)
                    break;
                slot += step;
                if (slot >= HashSlots)
                    slot -= HashSlots;
                step += 2;
                if (step >= HashSlots) {
                    // Every slot the probe can reach is taken: the string gets its code
                    // but cannot be found again (the decoder's numbering stays in step).
                    slot = -1;
                    break;
                }
            }
            if (word != 0 && slot >= 0) {
                current = word >> 20;
                continue;
            }
            NewString(current, pixel, slot);
            current = pixel;
        }
        current_ = current;
    }

    void Finish()
    {
        if (started_)
            Output(static_cast<int>(current_));
        Output(endCode_);
        if (bits_ > 0) {
            block_[count_++] = static_cast<std::uint8_t>(accumulator_);
            accumulator_ = 0;
            bits_ = 0;
        }
        if (count_ > 0)
            WriteBlock();
        out_.Put(0);
    }

private:
    // The string `prefix` + `pixel` is not in the table: the prefix's code goes out and
    // the string takes the next code, kept in `slot` (-1: nowhere).
    void NewString(std::uint32_t prefix, std::uint32_t pixel, int slot)
    {
        Output(static_cast<int>(prefix));
        const int before = nextCode_;
        if (nextCode_ <= MaxCode) {
            if (slot >= 0)
                tables_.Slot[slot] = static_cast<std::uint32_t>(nextCode_) << 20 | prefix << 8 | pixel;
            ++nextCode_;
        }
        if (before == limit_) {
            if (codeWidth_ == 12) {
                Output(clearCode_);
                Reset();
            } else {
                limit_ *= 2;
                ++codeWidth_;
            }
        }
    }

    void Output(int code)
    {
        if (count_ >= FlushBytes)
            WriteBlock();
        accumulator_ |= static_cast<std::uint32_t>(code) << bits_;
        bits_ += codeWidth_;
        while (bits_ >= 8) {
            block_[count_++] = static_cast<std::uint8_t>(accumulator_);
            accumulator_ >>= 8;
            bits_ -= 8;
        }
    }

    void WriteBlock()
    {
        out_.Put(static_cast<std::uint8_t>(count_));
        out_.Put(block_.data(), count_);
        count_ = 0;
    }

    GifOutput& out_;
    GifLzwTables& tables_;
    const int initBits_;
    int codeWidth_ = 0, clearCode_ = 0, endCode_ = 0, nextCode_ = 0, limit_ = 0;
    std::uint32_t current_ = 0;
    bool started_ = false;
    std::array<std::uint8_t, 256> block_{};
    std::size_t count_ = 0;        // whole bytes pending
    std::uint32_t accumulator_ = 0; // bits of the partly filled byte
    int bits_ = 0;
};

// Writes the code-size byte, the LZW data sub-blocks and their terminator.
bool GIFCompressImage(GifOutput& out, const ReducedDib& dib, GifLzwTables& tables)
{
    const std::uint32_t width = dib.Width, height = dib.Height;
    const unsigned depth = dib.BitsPerPixel;
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[std::size_t{width} + 1024]);
    if (!row)
        return false;
    const int initBits = depth == 1 ? 2 : static_cast<int>(depth);
    out.Put(static_cast<std::uint8_t>(initBits));

    GifLzwEncoder encoder(out, tables, initBits);
    encoder.Start();
    const std::uint64_t stride = DibStride(width, depth);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Top row first: the last row of the bottom-up Dib.
        const std::uint8_t* in = dib.Bits.data() + (height - 1 - y) * stride;
        const std::uint8_t* pixels = in;
        if (depth == 1 || depth == 4) {
            UnpackPixels(in, row.get(), width, depth);
            pixels = row.get();
        }
        encoder.Add(pixels, width);
    }
    encoder.Finish();
    return out.Flush();
}

bool WriteGifComment(GifOutput& out, const char* text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    std::size_t left = std::strlen(text);
    out.Put(0x21);
    out.Put(0xFE);
    while (left >= 256) {
        out.Put(255);
        out.Put(bytes, 255);
        bytes += 255;
        left -= 255;
    }
    out.Put(static_cast<std::uint8_t>(left));
    out.Put(bytes, left);
    out.Put(0);
    return out.Flush();
}

// The messages of the writing steps come straight up in a box, in every mode.
int ShowWriteFailure(WindowHandle window, const std::string& text, const std::string& caption)
{
    ThePlatform().MessageBox(window, text, caption, MB_ICONWARNING);
    ThePlatform().Beep(MB_OK);
    return -1;
}

bool ReducedDibUsable(const ReducedDib& dib)
{
    const unsigned depth = dib.BitsPerPixel;
    if (depth != 1 && depth != 4 && depth != 8)
        return false;
    if (dib.Width < 1 || dib.Width > 65535 || dib.Height < 1 || dib.Height > 65535)
        return false;
    return dib.Bits.size() >= DibStride(dib.Width, depth) * dib.Height;
}

} // namespace

int WriteReducedGif(WindowHandle window, const std::string& path, const std::string& caption,
                    const ReducedDib& reduced)
{
    const char* file = path.c_str();
    if (!ReducedDibUsable(reduced)) {
        ShowWarning(window, FormatText("Can't write GIF file due to dither fail: %s", file), caption);
        return -1;
    }
    const unsigned depth = reduced.BitsPerPixel;

    // The tables come before the file, so a failure leaves no trace on disk.
    std::unique_ptr<GifLzwTables> tables(new (std::nothrow) GifLzwTables);
    if (!tables)
        return ShowWriteFailure(window, FormatText("Can't get memory for GIF encode table in file: %s", file), caption);

    SafeFileWriter writer;
    if (!writer.Open(path)) {
        ShowWarning(window, FormatText("Can't open GIF file : %s for write", file), caption);
        return -1;
    }
    GifOutput out(writer);

    // Signature, Logical Screen Descriptor and global colour table.
    static constexpr std::uint8_t Signature[6] = {'G', 'I', 'F', '8', '9', 'a'};
    out.Put(Signature, sizeof Signature);
    out.PutLe16(reduced.Width);
    out.PutLe16(reduced.Height);
    out.Put(static_cast<std::uint8_t>(0x80 | ((depth - 1) << 4) | (depth - 1)));
    out.Put(0); // background colour index
    out.Put(0); // pixel aspect ratio
    const std::size_t entries = std::size_t{1} << depth;
    for (std::size_t k = 0; k < entries; ++k) {
        std::array<std::uint8_t, 4> entry{};
        if (k < reduced.ColourTable.size())
            entry = reduced.ColourTable[k]; // blue, green, red, 0
        out.Put(entry[2]);
        out.Put(entry[1]);
        out.Put(entry[0]);
    }
    if (!out.Flush())
        return ShowWriteFailure(window, FormatText("Can't write screen descriptor in file: %s", file), caption);

    // Image Descriptor: the whole picture, no local table, not interlaced.
    out.Put(',');
    out.PutLe16(0);
    out.PutLe16(0);
    out.PutLe16(reduced.Width);
    out.PutLe16(reduced.Height);
    out.Put(static_cast<std::uint8_t>(depth - 1));
    if (!out.Flush())
        return ShowWriteFailure(window, FormatText("Can't write image descriptor in file: %s", file), caption);

    if (!GIFCompressImage(out, reduced, *tables))
        return ShowWriteFailure(window, FormatText("Can't write GIFCompressImage in file: %s", file), caption);
    tables.reset();

    if (!WriteGifComment(out, GifCreditText))
        return ShowWriteFailure(window, FormatText("Can't write comment in file: %s", file), caption);

    out.Put(';');
    if (!out.Flush())
        return ShowWriteFailure(window, FormatText("Can't write image tag in file: %s", file), caption);

    if (!writer.Commit())
        return ShowWriteFailure(window, FormatText("Can't write GIF file: %s", file), caption);
    return 1;
}

int WriteGif(WindowHandle window, const std::string& path, const std::string& caption)
{
    int depth = OutputDepth;
    if (depth > 8) {
        depth = 8;
        OutputDepth = 8;
    }
    depth = depth <= 1 ? 1 : depth <= 4 ? 4 : 8;
    const std::unique_ptr<ReducedDib> reduced = QuantiseImage(window, depth, path, caption);
    if (!reduced) {
        ShowWarning(window, FormatText("Can't write GIF file due to dither fail: %s", path.c_str()), caption);
        return -1;
    }
    return WriteReducedGif(window, path, caption, *reduced);
}
