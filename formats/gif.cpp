// The GIF reader: signature, Logical Screen Descriptor, global colour table, the block
// walk with its extensions, image descriptors, and the LZW decoder with interlace.
//
// Still mode (animation off): the walk stops at the first image; the pixel phase places it
// at the top left of the logical screen (its left and top are not used) and stores the rows
// as 8-bit indices; the rest of each row holds the background index, and rows below the
// image hold index 0 for the image's width.
// Animation mode: every image (at most 200) is decoded into its own 24-bit frame of the
// whole logical screen, starting from the previous frame with its disposal applied;
// transparent pixels keep what the previous frame showed. An image that extends past the
// logical screen makes the screen the bounding box of all images, and the blocks are
// walked once more.
//
// Damage and how it is met:
// - every read is bounded by FileEnd; image data that ends early decodes as index 0;
// - an image that is not decoded (past the 200th, or after one that did not fit) has its
//   colour table and data sub-blocks skipped, so none of its bytes is taken for a block;
//   after a decoded image the rest of its data sub-blocks is skipped likewise;
// - a still image that extends past the logical screen widens the screen to hold its
//   width and height (it is drawn at the top left);
// - an edge past 65535, or a screen that stays empty, refuses the file;
// - colour-table entries past the file's tables are black, never the previous picture's;
// - a local colour table cut off by the file's end is reported like a short global one.
#include "formats/gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/byte_order.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/settings_record.h"
#include "core/text.h"
#include "formats/gif_animation.h"

namespace {

// Logical Screen Descriptor, after the 6-byte signature.
constexpr std::size_t ScreenWidthOffset = 6;      // 16-bit
constexpr std::size_t ScreenHeightOffset = 8;     // 16-bit
constexpr std::size_t ScreenPackedOffset = 10;    // bit 7 global table, bits 0-2 its size
constexpr std::size_t BackgroundIndexOffset = 11;
constexpr std::size_t ScreenDescriptorEnd = 13;   // offset 12 (aspect ratio) is ignored
constexpr std::size_t ImageDescriptorSize = 9;    // left, top, width, height, packed

constexpr std::uint8_t ImageSeparator = ',';
constexpr std::uint8_t ExtensionIntroducer = '!';
constexpr std::uint8_t TrailerByte = ';';
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t CommentLabel = 0xFE;
constexpr std::uint8_t ApplicationLabel = 0xFF;
constexpr std::uint8_t PlainTextLabel = 0x01;

constexpr std::size_t CommentLimit = 250;
constexpr std::size_t ApplicationIdSize = 11;

// ---------------------------------------------------------------------------------------
// The LZW decoder, reading the FileBuffer's data sub-blocks. Every string of the table is
// also kept written out whole, so that a code's string is one copy.

class GifLzwDecoder {
public:
    void Initialise(int codeSize)
    {
        inputCodeSize_ = codeSize;
        clearCode_ = 1 << codeSize;
        endCode_ = clearCode_ + 1;
        lastByte_ = 2;
        lastBit_ = 0;
        currentBit_ = 0;
        outOfBlocks_ = false;
        firstTime_ = true;
        buffer_.fill(0);
        for (int code = 0; code < clearCode_; ++code) {
            prefix_[code] = 0;
            suffix_[code] = static_cast<std::uint8_t>(code);
            length_[code] = 1;
        }
        // The strings of the single codes open the store.
        stored_ = GrowStore(std::size_t{1} << 16);
        if (stored_) {
            for (int code = 0; code < clearCode_; ++code) {
                store_[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(code);
                offset_[code] = static_cast<std::uint32_t>(code);
            }
        }
        Reset();
    }

    std::uint8_t ReadByte()
    {
        if (firstTime_) {
            firstTime_ = false;
            return AfterClearCode();
        }
        if (stackSize_ > 0)
            return stack_[--stackSize_];
        return DecodeCode(GetCode());
    }

    // `count` bytes into `out`, as `count` calls of ReadByte give them; `room` (at least
    // `count`) bytes of `out` may be written. A string that fits in what is left of `out`
    // is written there straight from the table; the rest of a longer one goes out from
    // the stack.
    void ReadBytes(std::uint8_t* out, std::uint32_t count, std::uint32_t room)
    {
        std::uint32_t k = 0;
        while (k < count) {
            if (firstTime_) {
                out[k++] = ReadByte();
                continue;
            }
            if (stackSize_ > 0) {
                const std::size_t take = std::min<std::size_t>(stackSize_, count - k);
                for (std::size_t n = 0; n < take; ++n)
                    out[k + n] = stack_[stackSize_ - 1 - n];
                stackSize_ -= take;
                k += static_cast<std::uint32_t>(take);
                continue;
            }
            if (stored_) {
                k = CopyFittingStrings(out, k, count, room);
                if (k >= count)
                    break;
            }
            const int code = GetCode();
            // Codes below the clear code, and those the table holds past the end code.
            const bool known = code < clearCode_ || (code > endCode_ && code < nextCode_);
            if (!known || length_[code] > count - k) {
                out[k++] = DecodeCode(code);
                continue;
            }
            const int length = length_[code];
            std::uint8_t* at = out + k + length - 1;
            int walk = code;
            while (walk >= clearCode_) {
                *at-- = suffix_[walk];
                walk = prefix_[walk];
            }
            *at = static_cast<std::uint8_t>(walk);
            firstCode_ = walk;
            AddString();
            oldCode_ = code;
            k += static_cast<std::uint32_t>(length);
        }
    }

    bool OutOfBlocks() const { return outOfBlocks_; }

    // Skips the data sub-blocks left, up to and including the zero terminator.
    void SkipRemainingBlocks()
    {
        FileBufferRecord& file = FileBuffer;
        const std::uint8_t* data = file.Data();
        while (file.ReadPos < file.FileEnd) {
            const std::size_t size = data[file.ReadPos++];
            if (size == 0)
                break;
            file.ReadPos += std::min(size, file.FileEnd - file.ReadPos);
        }
        outOfBlocks_ = true;
    }

private:
    // From output byte `k` on: the codes whose bits are in the buffer, whose strings the
    // table holds and fit in what is left of `out`, each string copied whole from the
    // store, with the decoder's state in locals. Short strings are copied as 16 bytes
    // where `room` allows it. Stops before any other code; returns the bytes written to.
    std::uint32_t CopyFittingStrings(std::uint8_t* out, std::uint32_t k, std::uint32_t count, std::uint32_t room)
    {
        int bit = currentBit_, width = codeWidth_, next = nextCode_, limit = limitCode_;
        int old = oldCode_, first = firstCode_;
        std::size_t end = storeEnd_;
        const int clear = clearCode_, lastBit = lastBit_;
        const std::uint8_t* const buffer = buffer_.data();
        std::uint8_t* const store = store_.data();
        const std::size_t storeSize = store_.size();
        while (k < count && bit + width <= lastBit) {
            const int at = bit >> 3;
            const std::uint32_t bits = buffer[at] | (buffer[at + 1] << 8) | (std::uint32_t{buffer[at + 2]} << 16);
            const int code = static_cast<int>((bits >> (bit & 7)) & ((1u << width) - 1));
            if (!(code < clear || (code > clear + 1 && code < next)) || length_[code] > count - k ||
                end + length_[old] + 1 + StoreSlack > storeSize)
                break;
            bit += width;
            const std::uint32_t length = length_[code];
            const std::uint8_t* from = store + offset_[code];
            if (length <= 16 && k + 16 <= room)
                std::memcpy(out + k, from, 16);
            else
                std::memcpy(out + k, from, length);
            first = from[0];
            if (next < 4096) {
                const std::size_t oldLength = length_[old];
                std::uint8_t* to = store + end;
                const std::uint8_t* oldFrom = store + offset_[old];
                if (oldLength < 16) {
                    // The 16 bytes are read before any is written: the old string may
                    // end right where this one starts.
                    std::uint8_t bytes[16];
                    std::memcpy(bytes, oldFrom, 16);
                    std::memcpy(to, bytes, 16);
                } else {
                    std::memcpy(to, oldFrom, oldLength);
                }
                to[oldLength] = static_cast<std::uint8_t>(first);
                offset_[next] = static_cast<std::uint32_t>(end);
                end += oldLength + 1;
                prefix_[next] = static_cast<std::uint16_t>(old);
                suffix_[next] = static_cast<std::uint8_t>(first);
                length_[next] = static_cast<std::uint16_t>(oldLength + 1);
                ++next;
                if (next >= limit && width < 12) {
                    ++width;
                    limit *= 2;
                }
            }
            old = code;
            k += length;
        }
        currentBit_ = bit;
        codeWidth_ = width;
        nextCode_ = next;
        limitCode_ = limit;
        oldCode_ = old;
        firstCode_ = first;
        storeEnd_ = end;
        return k;
    }

    // Makes the store of strings hold at least `bytes`; false when it cannot.
    bool GrowStore(std::size_t bytes)
    {
        if (store_.size() >= bytes)
            return true;
        try {
            store_.resize(std::max(bytes, 2 * store_.size()));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // The new code's string (the old code's and one byte) into the store. A store that
    // cannot grow is given up for the rest of the image: each string is then walked
    // through the table's prefixes and suffixes.
    void StoreString(int code)
    {
        if (!stored_)
            return;
        const std::size_t oldLength = length_[oldCode_];
        if (!GrowStore(storeEnd_ + oldLength + 1 + StoreSlack)) {
            stored_ = false;
            return;
        }
        std::memmove(store_.data() + storeEnd_, store_.data() + offset_[oldCode_], oldLength);
        store_[storeEnd_ + oldLength] = static_cast<std::uint8_t>(firstCode_);
        offset_[code] = static_cast<std::uint32_t>(storeEnd_);
        storeEnd_ += oldLength + 1;
    }

    // One code read after the first: its string's first byte is returned and the rest is
    // left on the stack, last byte deepest.
    std::uint8_t DecodeCode(int code)
    {
        if (code == clearCode_)
            return AfterClearCode();
        if (code == endCode_) {
            if (!outOfBlocks_)
                SkipRemainingBlocks();
            return 0;
        }
        int incoming = code;
        if (code >= nextCode_) {
            // The string being defined: the previous one and its own first byte. A code
            // past it cannot be decoded; it counts as code 0 from here on.
            if (code > nextCode_)
                incoming = 0;
            PushByte(static_cast<std::uint8_t>(firstCode_));
            code = oldCode_;
        }
        while (code >= clearCode_) {
            PushByte(suffix_[code]);
            code = prefix_[code];
        }
        firstCode_ = code;
        AddString();
        oldCode_ = incoming;
        return static_cast<std::uint8_t>(firstCode_);
    }

    // The previous code's string and the first byte of this one take the next code,
    // while the table has room.
    void AddString()
    {
        if (nextCode_ < 4096) {
            prefix_[nextCode_] = static_cast<std::uint16_t>(oldCode_);
            suffix_[nextCode_] = static_cast<std::uint8_t>(firstCode_);
            length_[nextCode_] = static_cast<std::uint16_t>(length_[oldCode_] + 1);
            StoreString(nextCode_);
            ++nextCode_;
            if (nextCode_ >= limitCode_ && codeWidth_ < 12) {
                ++codeWidth_;
                limitCode_ *= 2;
            }
        }
    }

    void Reset()
    {
        codeWidth_ = inputCodeSize_ + 1;
        limitCode_ = 2 * clearCode_;
        nextCode_ = clearCode_ + 2;
        stackSize_ = 0;
        storeEnd_ = static_cast<std::size_t>(clearCode_);
    }

    void PushByte(std::uint8_t value)
    {
        if (stackSize_ < stack_.size())
            stack_[stackSize_++] = value;
    }

    std::uint8_t AfterClearCode()
    {
        Reset();
        int code;
        do {
            code = GetCode();
        } while (code == clearCode_);
        if (code > clearCode_)
            code = 0;
        oldCode_ = firstCode_ = code;
        return static_cast<std::uint8_t>(code);
    }

    int GetCode()
    {
        FileBufferRecord& file = FileBuffer;
        while (currentBit_ + codeWidth_ > lastBit_) {
            if (outOfBlocks_)
                return endCode_;
            // Keep the last two bytes: a code may straddle two sub-blocks.
            buffer_[0] = buffer_[lastByte_ - 2];
            buffer_[1] = buffer_[lastByte_ - 1];
            std::size_t count = 0;
            if (file.ReadPos < file.FileEnd) {
                const std::size_t size = file.Data()[file.ReadPos++];
                count = std::min(size, file.FileEnd - file.ReadPos);
                std::memcpy(buffer_.data() + 2, file.Data() + file.ReadPos, count);
                file.ReadPos += count;
            }
            if (count == 0) {
                outOfBlocks_ = true;
                return endCode_;
            }
            currentBit_ = currentBit_ - lastBit_ + 16;
            lastByte_ = 2 + static_cast<int>(count);
            lastBit_ = 8 * lastByte_;
        }
        const int at = currentBit_ / 8;
        const std::uint32_t bits = buffer_[at] | (buffer_[at + 1] << 8) | (std::uint32_t{buffer_[at + 2]} << 16);
        const int code = static_cast<int>((bits >> (currentBit_ % 8)) & ((1u << codeWidth_) - 1));
        currentBit_ += codeWidth_;
        return code;
    }

    int inputCodeSize_ = 2;
    int clearCode_ = 4, endCode_ = 5;
    int codeWidth_ = 3;
    int limitCode_ = 8;
    int nextCode_ = 6;
    bool firstTime_ = true;
    bool outOfBlocks_ = false;
    // Two carried bytes, one sub-block, and room for the three-byte read of a code.
    std::array<std::uint8_t, 2 + 255 + 3> buffer_{};
    int currentBit_ = 0, lastBit_ = 0, lastByte_ = 2;
    int oldCode_ = 0, firstCode_ = 0;
    std::array<std::uint16_t, 4096> prefix_{};
    std::array<std::uint8_t, 4096> suffix_{};
    std::array<std::uint16_t, 4096> length_{}; // bytes in each code's string
    // Every code's string written out whole since the clear code: the single codes'
    // first, then each new one at offset_; StoreSlack bytes always follow the end.
    static constexpr std::size_t StoreSlack = 16;
    std::vector<std::uint8_t> store_;
    std::array<std::uint32_t, 4096> offset_{};
    std::size_t storeEnd_ = 0;
    bool stored_ = false; // whether the store holds every string
    std::array<std::uint8_t, 4097> stack_{};
    std::size_t stackSize_ = 0;
};

// What the header phase learns and keeps for the pixel phase, in the load's context, with
// the LZW decoder that both phases use.
struct GifReadState : ReaderState {
    bool Animate = false;
    std::uint32_t MaxRight = 0, MaxBottom = 0; // largest edges of any image seen
    bool Restart = false;                      // an image did not fit the screen
    bool Interlaced = false;                   // interlace bit of the last image descriptor
    std::array<std::uint8_t, 3> Background{255, 255, 255}; // red, green, blue
    std::uint8_t BackgroundIndex = 0;
    std::uint8_t ControlFlags = 0;             // current graphic-control values
    std::uint16_t Delay = 0;
    std::uint8_t TransparentIndex = 0;
    std::size_t BlocksStart = ScreenDescriptorEnd;
    // Still mode: the first image's size and interlace.
    bool StillFound = false;
    std::uint32_t StillWidth = 0, StillHeight = 0;
    bool StillInterlaced = false;
    // Animation mode: the frame being decoded, and the progress shown while frame 0 loads.
    int Frame = -1;
    int Progress = 0;
    GifLzwDecoder Decoder;
};


// The row that the i-th decoded row of an image of `height` rows belongs to: in order, or
// the four interlace passes (every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1). Passes with no row in the image are left out.
class RowOrder {
public:
    RowOrder(bool interlaced, std::uint32_t height) : interlaced_(interlaced), height_(height) {}
    std::uint32_t Next()
    {
        if (!interlaced_ || produced_ >= height_)
            return produced_++;
        const std::uint32_t row = row_;
        ++produced_;
        row_ += Steps[pass_];
        while (row_ >= height_ && pass_ < 3) {
            ++pass_;
            row_ = Starts[pass_];
        }
        return row;
    }

private:
    static constexpr std::uint32_t Starts[4] = {0, 4, 2, 1};
    static constexpr std::uint32_t Steps[4] = {8, 8, 4, 2};
    bool interlaced_;
    std::uint32_t height_;
    std::uint32_t produced_ = 0;
    std::uint32_t row_ = 0;
    int pass_ = 0;
};

// ---------------------------------------------------------------------------------------
// The block walk.

enum class StepResult { Success, Fail, Still };
enum class WalkEnd { Trailer, EndOfData, Still, BrokenExtension, Failed };

void ShowShortFile(WindowHandle window, const char* format, const std::string& path)
{
    ShowWarning(window, FormatText(format, path.c_str()), "");
}

// Skips data sub-blocks to their zero terminator. False when one runs past the end.
bool SkipSubBlocks()
{
    FileBufferRecord& file = FileBuffer;
    const std::uint8_t* data = file.Data();
    for (;;) {
        if (file.ReadPos >= file.FileEnd)
            return false;
        const std::size_t size = data[file.ReadPos++];
        if (size == 0)
            return true;
        if (file.FileEnd - file.ReadPos < size) {
            file.ReadPos = file.FileEnd;
            return false;
        }
        file.ReadPos += size;
    }
}

// Skips an image that is not decoded: its local colour table, code size and data.
void SkipImage(std::uint8_t packed)
{
    FileBufferRecord& file = FileBuffer;
    if (packed & 0x80) {
        const std::size_t tableBytes = 3u * (2u << (packed & 0x07));
        file.ReadPos += std::min(tableBytes, file.FileEnd - file.ReadPos);
    }
    if (file.ReadPos < file.FileEnd)
        ++file.ReadPos; // LZW minimum code size
    SkipSubBlocks();
}

StepResult ExtensionStep(GifReadState& gif, WindowHandle window, const std::string& path)
{
    FileBufferRecord& file = FileBuffer;
    const std::uint8_t* data = file.Data();
    const std::size_t at = file.ReadPos; // the label
    const std::size_t left = file.FileEnd - at;
    if (left < 2)
        return StepResult::Fail;
    switch (data[at]) {
    case GraphicControlLabel:
        if (left < 7) {
            ShowShortFile(window, "File: %s is too short for GIF Extension Control Block", path);
            return StepResult::Fail;
        }
        gif.ControlFlags = data[at + 2];
        gif.Delay = Le16(data + at + 3);
        gif.TransparentIndex = data[at + 5];
        file.ReadPos = at + 7;
        return StepResult::Success;
    case CommentLabel:
        file.ReadPos = at + 1;
        for (;;) {
            if (file.ReadPos >= file.FileEnd) {
                ShowShortFile(window, "File: %s is too short for GIF Comment Block", path);
                return StepResult::Fail;
            }
            const std::size_t size = data[file.ReadPos++];
            if (size == 0)
                return StepResult::Success;
            if (file.FileEnd - file.ReadPos < size) {
                ShowShortFile(window, "File: %s is too short for GIF Comment Block", path);
                return StepResult::Fail;
            }
            const char* text = reinterpret_cast<const char*>(data + file.ReadPos);
            CurrentImage.CommentText.assign(text, strnlen(text, std::min(size, CommentLimit)));
            file.ReadPos += size;
        }
    case ApplicationLabel:
        if (left < 13) {
            ShowShortFile(window, "File: %s is too short for GIF Extension Block", path);
            return StepResult::Fail;
        }
        {
            const char* id = reinterpret_cast<const char*>(data + at + 2);
            CurrentImage.ApplicationText.assign(id, strnlen(id, ApplicationIdSize));
        }
        file.ReadPos = at + 13;
        // A file that puts an image separator where the first sub-block size belongs
        // leaves it to the walk.
        if (file.ReadPos < file.FileEnd && data[file.ReadPos] == ImageSeparator)
            return StepResult::Success;
        if (!SkipSubBlocks()) {
            ShowShortFile(window, "File: %s is too short for GIF Application Block", path);
            return StepResult::Fail;
        }
        return StepResult::Success;
    case PlainTextLabel:
        if (left < 14) {
            ShowShortFile(window, "File: %s is too short for GIF Extension Block", path);
            return StepResult::Fail;
        }
        file.ReadPos = at + 14;
        if (!SkipSubBlocks()) {
            ShowShortFile(window, "File: %s is too short for GIF Plain Text Block", path);
            return StepResult::Fail;
        }
        return StepResult::Success;
    default:
        file.ReadPos = at + 1;
        if (!SkipSubBlocks()) {
            ShowShortFile(window, "File: %s is too short for GIF Extension Block", path);
            return StepResult::Fail;
        }
        return StepResult::Success;
    }
}

void FillBackground(const GifReadState& gif, GifFrame& frame, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height)
{
    const std::uint32_t screenWidth = frame.PictureWidth, screenHeight = frame.PictureHeight;
    if (left >= screenWidth || top >= screenHeight)
        return;
    width = std::min(width, screenWidth - left);
    height = std::min(height, screenHeight - top);
    const std::uint64_t stride = GifFrameStride(frame);
    const auto& colour = gif.Background;
    for (std::uint32_t y = top; y < top + height; ++y) {
        std::uint8_t* out = frame.Bits.get() + (screenHeight - 1 - y) * stride + 3 * std::uint64_t{left};
        for (std::uint32_t x = 0; x < width; ++x, out += 3) {
            out[0] = colour[2];
            out[1] = colour[1];
            out[2] = colour[0];
        }
    }
}

std::string GenuineMessage(const std::string& path)
{
    const char* signature = reinterpret_cast<const char*>(FileBuffer.Data());
    return FormatText("%6.6s: Is this a genuine *.GIF file: %s", signature, path.c_str());
}

int DecodeGifImage(GifReadState& gif, WindowHandle window, const std::string& path, const std::string& caption,
                   std::uint32_t width, std::uint32_t rows);

StepResult ImageDescriptorStep(GifReadState& gif, WindowHandle window, const std::string& path, const std::string& caption,
                               bool firstWalk)
{
    FileBufferRecord& file = FileBuffer;
    const std::uint8_t* data = file.Data();
    GifAnimationRecord& animation = GifAnimation;
    if (file.FileEnd - file.ReadPos < ImageDescriptorSize) {
        animation.FramesLoaded = true;
        return StepResult::Success;
    }
    const std::uint8_t* descriptor = data + file.ReadPos;
    const std::uint32_t left = Le16(descriptor), top = Le16(descriptor + 2);
    const std::uint32_t width = Le16(descriptor + 4), height = Le16(descriptor + 6);
    const std::uint8_t packed = descriptor[8];
    file.ReadPos += ImageDescriptorSize;

    if (gif.Animate && animation.FrameCount >= MaxGifFrames) {
        SkipImage(packed);
        return StepResult::Success;
    }

    const std::uint32_t right = left + width, bottom = top + height;
    gif.MaxRight = std::max(gif.MaxRight, right);
    gif.MaxBottom = std::max(gif.MaxBottom, bottom);
    if (right > MaxPictureSide || bottom > MaxPictureSide) {
        // No screen can hold this image.
        ShowWarning(window, GenuineMessage(path), caption);
        FreeGifFrames();
        return StepResult::Fail;
    }
    if (right > CurrentImage.Width || bottom > CurrentImage.Height) {
        if (!gif.Animate) {
            // The still picture shows the first image at the top left, where its left and
            // top are not used: the screen grows to hold the image's own size.
            CurrentImage.Width = static_cast<std::uint16_t>(std::max<std::uint32_t>(CurrentImage.Width, width));
            CurrentImage.Height = static_cast<std::uint16_t>(std::max<std::uint32_t>(CurrentImage.Height, height));
        } else {
            if (firstWalk) {
                FreeGifFrames();
                gif.Restart = true;
            }
            SkipImage(packed);
            return StepResult::Success;
        }
    } else if (gif.Animate && (CurrentImage.Width < gif.MaxRight || CurrentImage.Height < gif.MaxBottom)) {
        SkipImage(packed);
        return StepResult::Success;
    }

    gif.Interlaced = (packed & 0x40) != 0;
    std::array<std::array<std::uint8_t, 3>, 256> palette = CurrentImage.Palette;
    if (packed & 0x80) {
        const std::size_t count = 2u << (packed & 0x07);
        if (file.FileEnd - file.ReadPos < 3 * count) {
            // Reported like a short global table: a failed load always says why.
            ShowShortFile(window, "File: %s is too short for GIF colour map", path);
            FreeGifFrames();
            return StepResult::Fail;
        }
        for (std::size_t k = 0; k < count; ++k)
            palette[k] = {data[file.ReadPos + 3 * k], data[file.ReadPos + 3 * k + 1], data[file.ReadPos + 3 * k + 2]};
        file.ReadPos += 3 * count;
    }

    if (!gif.Animate) {
        CurrentImage.Palette = palette;
        gif.StillFound = true;
        gif.StillWidth = width;
        gif.StillHeight = height;
        gif.StillInterlaced = gif.Interlaced;
        return StepResult::Still;
    }

    // An empty screen has nothing to draw on; the walk goes on, and a screen that stays
    // empty refuses the file at its end.
    if (CurrentImage.Width == 0 || CurrentImage.Height == 0) {
        if (file.ReadPos < file.FileEnd)
            ++file.ReadPos;
        SkipSubBlocks();
        return StepResult::Success;
    }

    const int index = animation.FrameCount;
    GifFrame& frame = animation.Frames[static_cast<std::size_t>(index)];
    frame.Left = static_cast<std::uint16_t>(left);
    frame.Top = static_cast<std::uint16_t>(top);
    frame.Width = static_cast<std::uint16_t>(width);
    frame.Height = static_cast<std::uint16_t>(height);
    frame.Delay = gif.Delay;
    frame.TransparentIndex = gif.TransparentIndex;
    frame.ControlFlags = gif.ControlFlags;
    frame.Palette = palette;

    if (!AllocateGifFramePicture(frame, CurrentImage.Width, CurrentImage.Height)) {
        const std::uint64_t bytes =
            (std::uint64_t{CurrentImage.Height} + 60) * (std::uint64_t{CurrentImage.Width} + 60) * 3;
        ShowWarning(window,
                    FormatText("Can't allocate memory for %ld pixels in GIF animation frame %d",
                               static_cast<long>(bytes), index),
                    caption);
        FreeGifFrames();
        return StepResult::Fail;
    }
    animation.FramesLoaded = true;

    // The starting picture: the background, or the previous frame with its disposal.
    if (index == 0) {
        FillBackground(gif, frame, 0, 0, frame.PictureWidth, frame.PictureHeight);
    } else {
        const GifFrame& previous = animation.Frames[static_cast<std::size_t>(index - 1)];
        std::memcpy(frame.Bits.get(), previous.Bits.get(),
                    static_cast<std::size_t>(GifFrameStride(frame) * frame.PictureHeight));
        if (previous.Disposal() == 2)
            FillBackground(gif, frame, previous.Left, previous.Top, previous.Width, previous.Height);
    }

    gif.Frame = index;
    const int decoded = DecodeGifImage(gif, window, path, caption, width, height);
    gif.Frame = -1;
    if (decoded < 0) {
        FreeGifFrames();
        return StepResult::Fail;
    }
    if (!gif.Decoder.OutOfBlocks())
        gif.Decoder.SkipRemainingBlocks();
    animation.FrameCount = index + 1;
    return StepResult::Success;
}

WalkEnd WalkBlocks(GifReadState& gif, WindowHandle window, const std::string& path, const std::string& caption, bool firstWalk)
{
    FileBufferRecord& file = FileBuffer;
    for (;;) {
        if (file.ReadPos >= file.FileEnd)
            return WalkEnd::EndOfData;
        const std::uint8_t byte = file.Data()[file.ReadPos++];
        if (byte == ImageSeparator) {
            switch (ImageDescriptorStep(gif, window, path, caption, firstWalk)) {
            case StepResult::Fail: return WalkEnd::Failed;
            case StepResult::Still: return WalkEnd::Still;
            case StepResult::Success: break;
            }
        } else if (byte == ExtensionIntroducer) {
            if (ExtensionStep(gif, window, path) == StepResult::Fail)
                return WalkEnd::BrokenExtension;
        } else if (byte == TrailerByte) {
            return WalkEnd::Trailer;
        }
        // Any other byte is skipped.
    }
}

} // namespace

int ReadGifHeader(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    // Step 1: no frames of an earlier file are kept.
    FreeGifFrames();
    GifReadState& gif = load.Make<GifReadState>();
    gif.Animate = Settings.GIFAnimation;

    FileBufferRecord& file = FileBuffer;
    const std::uint8_t* data = file.Data();
    if (!data || file.FileEnd < ScreenDescriptorEnd) {
        ShowShortFile(window, "File: %s is too short for GIF header", path);
        return -1;
    }
    if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0) {
        ShowWarning(window, GenuineMessage(path), caption);
        return -1;
    }

    CurrentImageRecord& image = CurrentImage;
    image.FileTypeText.assign(reinterpret_cast<const char*>(data), 6);
    image.Width = Le16(data + ScreenWidthOffset);
    image.Height = Le16(data + ScreenHeightOffset);
    const std::uint8_t packed = data[ScreenPackedOffset];
    gif.BackgroundIndex = data[BackgroundIndexOffset];
    file.ReadPos = ScreenDescriptorEnd;

    // Entries past the file's colour tables are black.
    for (auto& entry : image.Palette)
        entry = {0, 0, 0};
    image.BitsPerPixel = 8;
    image.ColourMapSize = 0;
    if (packed & 0x80) {
        const unsigned count = 2u << (packed & 0x07);
        image.ColourMapSize = static_cast<std::uint16_t>(count);
        image.BitsPerPixel = count == 2 ? 1 : count <= 16 ? 4 : 8;
        if (file.FileEnd - file.ReadPos < 3u * count) {
            ShowShortFile(window, "File: %s is too short for GIF colour map", path);
            return -1;
        }
        for (unsigned k = 0; k < count; ++k)
            image.Palette[k] = {data[file.ReadPos + 3 * k], data[file.ReadPos + 3 * k + 1],
                                data[file.ReadPos + 3 * k + 2]};
        file.ReadPos += 3u * count;
        // An index above the table's size gives a grey of that value; the entry just past
        // the table is black, like every entry the file does not give.
        if (gif.BackgroundIndex > count)
            gif.Background = {gif.BackgroundIndex, gif.BackgroundIndex, gif.BackgroundIndex};
        else
            gif.Background = image.Palette[gif.BackgroundIndex];
    } else {
        gif.Background = {255, 255, 255};
    }
    image.FileBitsPerPixel = image.BitsPerPixel;
    gif.BlocksStart = file.ReadPos;

    // Steps 6 to 8: walk the blocks; once more over the bounding box when an image did
    // not fit the screen.
    WalkEnd end = WalkEnd::Failed;
    for (int walk = 0; walk < 2; ++walk) {
        file.ReadPos = gif.BlocksStart;
        gif.ControlFlags = 0;
        gif.Delay = 0;
        gif.TransparentIndex = 0;
        GifAnimation.FrameCount = 0;
        end = WalkBlocks(gif, window, path, caption, walk == 0);
        if (end == WalkEnd::Failed)
            return -1;
        if (walk == 0 && gif.Restart) {
            // The file's end (with or without its trailer) or a broken extension finishes
            // the first walk alike: the frames go and the screen takes the bounding box.
            FreeGifFrames();
            image.Width = static_cast<std::uint16_t>(gif.MaxRight);
            image.Height = static_cast<std::uint16_t>(gif.MaxBottom);
            gif.Restart = false;
            continue;
        }
        break;
    }

    if (end == WalkEnd::BrokenExtension && GifAnimation.FrameCount == 0 && !gif.StillFound) {
        FreeGifFrames();
        return -1;
    }
    if (image.Width == 0 || image.Height == 0) {
        ShowWarning(window, GenuineMessage(path), caption);
        FreeGifFrames();
        return -1;
    }

    if (end == WalkEnd::Trailer || end == WalkEnd::Still) {
        if (GifAnimation.FrameCount > 1)
            image.FileTypeText += FormatText(", Animated GIF with %d frames", GifAnimation.FrameCount);
        if (gif.Interlaced)
            image.FileTypeText += ", Interlaced Image";
        LimitText(image.FileTypeText, FileTypeTextLimit);
    }
    GifAnimation.FramesLoaded = true;
    GifAnimation.Path = path;
    // A still file without an image decodes nothing: the picture stays cleared.
    if (!gif.Animate && !gif.StillFound)
        file.ReadPos = file.FileEnd;
    return 0;
}

namespace {

// Decodes one image's LZW data from the FileBuffer's read position: `width` pixels a row,
// `rows` rows. With animation off the rows go to StoreImageRow; with animation on into the
// frame being read.
int DecodeGifImage(GifReadState& gif, WindowHandle window, const std::string& path, const std::string& caption,
                   std::uint32_t width, std::uint32_t rows)
{
    FileBufferRecord& file = FileBuffer;
    if (file.ReadPos >= file.FileEnd)
        return 0;
    const int codeSize = file.Data()[file.ReadPos++];
    if (codeSize < 2 || codeSize > 9) {
        ShowWarning(window, FormatText("Bad code size: %d in GIF file: %s", codeSize, path.c_str()), caption);
        return -1;
    }
    gif.Decoder.Initialise(codeSize);

    const bool animating = gif.Frame >= 0;
    std::size_t bufferSize = static_cast<std::size_t>(width) + 1024;
    if (!animating)
        bufferSize = std::max(bufferSize, RowBufferSize());
    auto row = AllocateLineBuffer(window, bufferSize, bufferSize, "GIF", path, caption);
    if (!row)
        return -1;
    ShowStatusText(window, FormatText("<%d> Frame Loading", GifAnimation.FrameCount));

    if (!animating) {
        // The first image at the top left of the screen; never more pixels than a row holds.
        const std::uint32_t imageWidth = std::min(gif.StillWidth, width);
        const std::uint32_t imageRows = std::min(gif.StillHeight, rows);
        RowOrder order(gif.StillInterlaced, imageRows);
        for (std::uint32_t k = 0; k < rows; ++k) {
            const std::uint32_t rowNumber = order.Next();
            std::memset(row.get(), gif.BackgroundIndex, width);
            if (k < imageRows) {
                // Past a narrower image the row keeps its background.
                gif.Decoder.ReadBytes(row.get(), imageWidth,
                                      imageWidth < width ? imageWidth : static_cast<std::uint32_t>(bufferSize));
            } else {
                std::memset(row.get(), 0, imageWidth);
            }
            if (StoreImageRow(window, row.get(), width, rowNumber, path, caption) < 0) {
                ShowWarning(window,
                            FormatText("Scanline failure! Leaving decoder() at row %d in file: %s",
                                       static_cast<int>(rowNumber), path.c_str()),
                            caption);
                return -1;
            }
        }
        return 0;
    }

    GifFrame& frame = GifAnimation.Frames[static_cast<std::size_t>(gif.Frame)];
    const std::uint32_t screenWidth = frame.PictureWidth, screenHeight = frame.PictureHeight;
    const std::uint64_t stride = GifFrameStride(frame);
    const std::uint32_t left = frame.Left, top = frame.Top;
    const std::uint32_t visible = left < screenWidth ? std::min(width, screenWidth - left) : 0;
    const bool transparent = frame.Transparent();
    const std::uint8_t transparentIndex = frame.TransparentIndex;
    RowOrder order((gif.Interlaced), rows);
    for (std::uint32_t k = 0; k < rows; ++k) {
        if (gif.Frame == 0 && ProgressStep(k, rows, gif.Progress))
            ShowStatusText(window, FormatText("Loading %s: %d%%", path.c_str(), gif.Progress * 10));
        const std::uint32_t rowNumber = order.Next();
        gif.Decoder.ReadBytes(row.get(), width, static_cast<std::uint32_t>(bufferSize));
        const std::uint64_t y = std::uint64_t{top} + rowNumber;
        if (y >= screenHeight)
            continue;
        std::uint8_t* out = frame.Bits.get() + (screenHeight - 1 - y) * stride + 3 * std::uint64_t{left};
        for (std::uint32_t x = 0; x < visible; ++x, out += 3) {
            const std::uint8_t index = row[x];
            if (transparent && index == transparentIndex)
                continue;
            const auto& colour = frame.Palette[index];
            out[0] = colour[2];
            out[1] = colour[1];
            out[2] = colour[0];
        }
    }
    return 0;
}

} // namespace

int ReadGifPixels(WindowHandle window, const std::string& path, const std::string& caption, LoadContext& load)
{
    GifReadState* gif = load.Find<GifReadState>();
    if (!gif)
        return -1;
    return DecodeGifImage(*gif, window, path, caption, CurrentImage.Width, CurrentImage.Height);
}
