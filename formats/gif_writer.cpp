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
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QOB_GIF_AVX2_LOOKS 1
#endif

#include "core/current_image.h"
#include "core/safe_file.h"
#include "core/text.h"
#include "formats/gif.h"
#include "ops/colour_reduction.h"

int GifCodingTableFails = 0;
bool GifNarrowSlotLooks = false;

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

// Packs codes least significant bit first into data sub-blocks.
class GifCodePacker {
public:
    explicit GifCodePacker(GifOutput& out) : out_(out) {}

    void Put(int code, int width)
    {
        if (count_ >= FlushBytes)
            WriteBlock();
        accumulator_ |= static_cast<std::uint32_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            block_[count_++] = static_cast<std::uint8_t>(accumulator_);
            accumulator_ >>= 8;
            bits_ -= 8;
        }
    }

    // Codes of words holding width << 16 | code, as Put each, with the state in locals.
    void PutWords(const std::uint32_t* words, std::size_t count)
    {
        std::uint32_t accumulator = accumulator_;
        int bits = bits_;
        std::size_t pending = count_;
        std::uint8_t* const block = block_.data();
        for (std::size_t n = 0; n < count; ++n) {
            if (pending >= FlushBytes) {
                count_ = pending;
                WriteBlock();
                pending = 0;
            }
            accumulator |= (words[n] & 0xFFF) << bits;
            bits += static_cast<int>((words[n] >> 16) & 0xF);
            while (bits >= 8) {
                block[pending++] = static_cast<std::uint8_t>(accumulator);
                accumulator >>= 8;
                bits -= 8;
            }
        }
        accumulator_ = accumulator;
        bits_ = bits;
        count_ = pending;
    }

    // The partly filled byte, the last sub-block and the terminator.
    void Finish()
    {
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
    void WriteBlock()
    {
        out_.Put(static_cast<std::uint8_t>(count_));
        out_.Put(block_.data(), count_);
        count_ = 0;
    }

    GifOutput& out_;
    std::array<std::uint8_t, 256> block_{};
    std::size_t count_ = 0;        // whole bytes pending
    std::uint32_t accumulator_ = 0; // bits of the partly filled byte
    int bits_ = 0;
};

class GifLzwEncoder {
public:
    GifLzwEncoder(GifCodePacker& packer, GifLzwTables& tables, int initBits)
        : packer_(packer), tables_(tables), initBits_(initBits)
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

    // Goes on from a clear code already sent, with `pixel` as the first of the string.
    void StartAfterClear(std::uint32_t pixel)
    {
        Reset();
        current_ = pixel;
        started_ = true;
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
        packer_.Finish();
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

    void Output(int code) { packer_.Put(code, codeWidth_); }

    GifCodePacker& packer_;
    GifLzwTables& tables_;
    const int initBits_;
    int codeWidth_ = 0, clearCode_ = 0, endCode_ = 0, nextCode_ = 0, limit_ = 0;
    std::uint32_t current_ = 0;
    bool started_ = false;
};

// ---------------------------------------------------------------------------------------
// Large 8-bit pictures are coded by two threads. This thread finds the strings in a
// table of its own with few collisions, as if every string got a slot in the 5003-slot
// table; a helper thread works out the slots of each table's strings in order and packs
// and writes the codes of each table once all its strings are known to have slots. A
// string without a slot (its probe finds all 2501 slots it reaches taken) makes the
// helper stop before that table's codes: this thread then codes the rest of the picture
// from that table's clear code with the 5003-slot table itself, so the bytes are always
// those of the one-thread coder.

constexpr std::uint64_t TwoThreadPixels = std::uint64_t{1} << 18;
constexpr std::uint32_t ReachableSlots = 2501; // different slots one probe visits
constexpr int FindBits = 14;
constexpr std::uint32_t FindSlots = 1u << FindBits;
constexpr std::size_t ChunkWords = 1 << 15;
constexpr int ChunkCount = 4;

// Words from the finding thread to the helper: a code with its width, the key (prefix
// code << 8 | pixel) of a string given the next code, or the start of a table (after its
// clear code) followed by the position of its first pixel in reading order.
constexpr std::uint32_t CodeWord = 0x80000000;
constexpr std::uint32_t TableWord = 0x40000000;

struct WordChunk {
    std::uint32_t Words[ChunkWords];
    std::size_t Count = 0;
};

// The chunks on their way, in a ring; and the helper's verdict.
struct CodingChannel {
    WordChunk Chunks[ChunkCount];
    std::mutex Lock;
    std::condition_variable Changed;
    std::uint64_t Filled = 0;   // chunks handed over
    std::uint64_t Emptied = 0;  // chunks the helper is done with
    bool Finished = false;      // no more chunks come
    std::atomic<bool> Failed{false};
    std::uint32_t FailedPosition = 0; // first pixel of the table with a string without a slot
};

// The finding thread: the strings and codes of the whole picture.
class StringFinder {
public:
    StringFinder(CodingChannel& channel, const ReducedDib& dib) : channel_(channel), dib_(dib) {}

    // Returns false when the helper gave up early (a string without a slot).
    bool Run()
    {
        chunk_ = NextChunk();
        if (!chunk_)
            return false;
        const std::uint32_t width = dib_.Width, height = dib_.Height;
        const std::uint64_t stride = DibStride(width, 8);
        Reset();
        current_ = dib_.Bits[(height - 1) * stride];
        Emit(TableWord);
        Emit(0);
        std::uint32_t position = 0;
        for (std::uint32_t y = 0; y < height; ++y, position += width) {
            const std::uint8_t* row = dib_.Bits.data() + (height - 1 - y) * stride;
            std::uint32_t current = current_;
            for (std::uint32_t x = y == 0 ? 1 : 0; x < width; ++x) {
                const std::uint32_t pixel = row[x];
                const std::uint32_t key = current << 8 | pixel;
                std::uint32_t slot = (key * 2654435761u) >> (32 - FindBits);
                std::uint32_t word;
                for (;;) {
                    word = slots_[slot];
                    if (word == 0 || (word & 0xFFFFF) == key)
                        break;
                    slot = (slot + 1) & (FindSlots - 1);
                }
                if (word != 0) {
                    current = word >> 20;
                    continue;
                }
                if (!NewString(current, key, slot, position + x))
                    return false;
                current = pixel;
            }
            current_ = current;
        }
        Hand(true);
        return !channel_.Failed.load(std::memory_order_relaxed);
    }

    std::uint32_t Current() const { return current_; }
    int Width() const { return codeWidth_; }

private:
    void Reset()
    {
        for (std::uint32_t n = 0; n < usedCount_; ++n)
            slots_[used_[n]] = 0;
        usedCount_ = 0;
        codeWidth_ = 9;
        nextCode_ = 258;
        limit_ = 512;
    }

    bool NewString(std::uint32_t prefix, std::uint32_t key, std::uint32_t slot, std::uint32_t position)
    {
        if (chunk_->Count + 5 > ChunkWords) { // a code, a key, a clear code, a table start
            Hand(false);
            chunk_ = NextChunk();
            if (!chunk_)
                return false;
        }
        Emit(CodeWord | static_cast<std::uint32_t>(codeWidth_) << 16 | prefix);
        const int before = nextCode_;
        if (nextCode_ <= MaxCode) {
            slots_[slot] = static_cast<std::uint32_t>(nextCode_) << 20 | key;
            used_[usedCount_++] = static_cast<std::uint16_t>(slot);
            Emit(key);
            ++nextCode_;
        }
        if (before == limit_) {
            if (codeWidth_ == 12) {
                Emit(CodeWord | 12u << 16 | 256u);
                Reset();
                Emit(TableWord);
                Emit(position);
            } else {
                limit_ *= 2;
                ++codeWidth_;
            }
        }
        return true;
    }

    void Emit(std::uint32_t word) { chunk_->Words[chunk_->Count++] = word; }

    // Hands the chunk being filled to the helper.
    void Hand(bool last)
    {
        const std::lock_guard<std::mutex> hold(channel_.Lock);
        ++channel_.Filled;
        channel_.Finished = last;
        channel_.Changed.notify_all();
    }

    // The next chunk to fill, once the helper is done with it; nullptr once it gave up.
    WordChunk* NextChunk()
    {
        std::unique_lock<std::mutex> hold(channel_.Lock);
        channel_.Changed.wait(hold, [this] {
            return channel_.Failed.load(std::memory_order_relaxed) || channel_.Filled - channel_.Emptied < ChunkCount;
        });
        if (channel_.Failed.load(std::memory_order_relaxed)) {
            channel_.Finished = true;
            channel_.Changed.notify_all();
            return nullptr;
        }
        WordChunk* chunk = &channel_.Chunks[channel_.Filled % ChunkCount];
        chunk->Count = 0;
        return chunk;
    }

    CodingChannel& channel_;
    const ReducedDib& dib_;
    WordChunk* chunk_ = nullptr;
    std::uint32_t slots_[FindSlots] = {}; // code << 20 | key, 0 for an empty slot
    std::uint16_t used_[MaxCode + 1] = {};
    std::uint32_t usedCount_ = 0;
    int codeWidth_ = 9, nextCode_ = 258, limit_ = 512;
    std::uint32_t current_ = 0;
};

// The helper: per table, the slots of its strings in order, then its codes packed.
class TableChecker {
public:
    TableChecker(CodingChannel& channel, GifCodePacker& packer) : channel_(channel), packer_(packer)
    {
        codes_.reserve(MaxCode + 2);
        keys_.reserve(MaxCode + 1);
    }

    void Run()
    {
        bool positionNext = false;
        for (;;) {
            WordChunk* chunk = nullptr;
            bool last = false;
            {
                std::unique_lock<std::mutex> hold(channel_.Lock);
                channel_.Changed.wait(hold, [this] { return channel_.Emptied < channel_.Filled || channel_.Finished; });
                if (channel_.Emptied == channel_.Filled)
                    return; // finished with nothing more, or the finder gave up
                chunk = &channel_.Chunks[channel_.Emptied % ChunkCount];
                last = channel_.Finished && channel_.Emptied + 1 == channel_.Filled;
            }
            bool good = true;
            for (std::size_t n = 0; n < chunk->Count && good; ++n) {
                const std::uint32_t word = chunk->Words[n];
                if (positionNext) {
                    position_ = word;
                    positionNext = false;
                } else if (word & CodeWord) {
                    codes_.push_back(word);
                } else if (word == TableWord) {
                    good = EndTable();
                    positionNext = true;
                } else {
                    keys_.push_back(word);
                }
            }
            if (good && last)
                good = EndTable();
            {
                const std::lock_guard<std::mutex> hold(channel_.Lock);
                if (!good) {
                    channel_.FailedPosition = position_;
                    channel_.Failed.store(true, std::memory_order_relaxed);
                }
                ++channel_.Emptied;
                channel_.Changed.notify_all();
            }
            if (!good || last)
                return;
        }
    }

private:
    // The table's strings all have slots: its codes go out. False otherwise.
    bool EndTable()
    {
        if (codes_.empty())
            return true; // before the first table
        ++tables_;
        if (GifCodingTableFails > 0 && tables_ == GifCodingTableFails)
            return false;
        if (keys_.size() > ReachableSlots) {
            std::memset(taken_, 0, sizeof taken_);
            std::memset(takenBytes_, 0, sizeof takenBytes_);
            for (const std::uint32_t key : keys_)
                if (!TakeSlot(key))
                    return false;
        }
        packer_.PutWords(codes_.data(), codes_.size());
        codes_.clear();
        keys_.clear();
        return true;
    }

    // Probes for the string's slot (1, 3, 5 ... slots on from its hash, so k x k slots on
    // at the k-th look) and takes the first free one; false when every slot the probe
    // reaches is taken. The first eight looks lie within 50 slots of the hash: they are
    // made together in one window of the slot bits. Past them (in a nearly full table
    // some strings look through hundreds of slots) the looks are made eight at a time in
    // the slot bytes, the first free one in probe order taken.
    bool TakeSlot(std::uint32_t key)
    {
        const std::uint32_t hash = ((key & 0xFF) << 5) ^ (key >> 8);
        const std::uint32_t first = hash >= HashSlots ? hash - HashSlots : hash;
        const std::uint32_t word = first / 64, shift = first % 64;
        const std::uint64_t window =
            shift == 0 ? taken_[word] : taken_[word] >> shift | taken_[word + 1] << (64 - shift);
        const std::uint64_t free = ~window & NearSlots;
        if (free != 0) {
            Take(first + static_cast<std::uint32_t>(std::countr_zero(free)));
            return true;
        }
        const std::uint32_t look = wideLooks_ ? FirstFreeLookWide(first) : FirstFreeLook(first);
        if (look >= ReachableSlots)
            return false;
        Take(first + ProbeOffsets()[look]);
        return true;
    }

    // The first look, from the eighth on, whose slot is free; ReachableSlots for none.
    std::uint32_t FirstFreeLook(std::uint32_t first) const
    {
        const std::uint32_t* offsets = ProbeOffsets().data();
        for (std::uint32_t k = 8; k < ReachableSlots; k += 8) {
            unsigned freeLooks = 0;
            for (unsigned j = 0; j < 8; ++j) {
                std::uint32_t slot = first + offsets[k + j];
                slot = slot >= HashSlots ? slot - HashSlots : slot;
                freeLooks |= static_cast<unsigned>(takenBytes_[slot] == 0) << j;
            }
            if (freeLooks != 0)
                return std::min(k + static_cast<std::uint32_t>(std::countr_zero(freeLooks)), ReachableSlots);
        }
        return ReachableSlots;
    }

#if defined(QOB_GIF_AVX2_LOOKS)
    // FirstFreeLook with the eight slots of a step read in one gather.
    [[gnu::target("avx2")]] std::uint32_t FirstFreeLookWide(std::uint32_t first) const
    {
        const std::uint32_t* offsets = ProbeOffsets().data();
        const __m256i base = _mm256_set1_epi32(static_cast<int>(first));
        const __m256i slotCount = _mm256_set1_epi32(HashSlots);
        const __m256i lowByte = _mm256_set1_epi32(0xFF);
        const __m256i zero = _mm256_setzero_si256();
        const auto* bytes = reinterpret_cast<const int*>(takenBytes_);
        for (std::uint32_t k = 8; k < ReachableSlots; k += 8) {
            __m256i slot =
                _mm256_add_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + k)));
            // A number past the last slot wraps; below it the subtraction wraps round to
            // a larger unsigned number, and the minimum keeps the slot as it is.
            slot = _mm256_min_epu32(slot, _mm256_sub_epi32(slot, slotCount));
            const __m256i taken = _mm256_and_si256(_mm256_i32gather_epi32(bytes, slot, 1), lowByte);
            const auto freeLooks = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(taken, zero))));
            if (freeLooks != 0)
                return std::min(k + static_cast<std::uint32_t>(std::countr_zero(freeLooks)), ReachableSlots);
        }
        return ReachableSlots;
    }

    static bool WideLooksAvailable() { return __builtin_cpu_supports("avx2"); }
#else
    std::uint32_t FirstFreeLookWide(std::uint32_t first) const { return FirstFreeLook(first); }
    static bool WideLooksAvailable() { return false; }
#endif

    // k x k modulo the slot count for every look k of a probe, then eight entries of 0
    // that let the last step of eight read past the last look (they look at the probe's
    // first slot again, which is taken, and are cut off besides).
    static const std::array<std::uint32_t, ReachableSlots + 8>& ProbeOffsets()
    {
        static const auto offsets = [] {
            std::array<std::uint32_t, ReachableSlots + 8> made{};
            for (std::uint32_t k = 0; k < ReachableSlots; ++k)
                made[k] = k * k % HashSlots;
            return made;
        }();
        return offsets;
    }

    // Marks `slot` taken (a number past the last slot stands for the slot that many past
    // the first). The bits of the first 64 slots are repeated after the last, so that a
    // window of 64 bits can start at any slot.
    void Take(std::uint32_t slot)
    {
        if (slot >= HashSlots)
            slot -= HashSlots;
        taken_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        takenBytes_[slot] = 1;
        if (slot < 64) {
            const std::uint32_t copy = slot + HashSlots;
            taken_[copy / 64] |= std::uint64_t{1} << (copy % 64);
        }
    }

    // The first eight slots of a probe: 0, 1, 4, 9, 16, 25, 36 and 49 past the hash.
    static constexpr std::uint64_t NearSlots = 1ull << 0 | 1ull << 1 | 1ull << 4 | 1ull << 9 | 1ull << 16 |
                                               1ull << 25 | 1ull << 36 | 1ull << 49;

    CodingChannel& channel_;
    GifCodePacker& packer_;
    std::vector<std::uint32_t> codes_, keys_;
    std::uint32_t position_ = 0;
    int tables_ = 0;
    std::uint64_t taken_[(HashSlots + 64) / 64 + 1] = {}; // a bit per slot, the first 64 again
    std::uint8_t takenBytes_[HashSlots + 3] = {};        // 1 for a taken slot; 3 more for 4-byte reads
    const bool wideLooks_ = !GifNarrowSlotLooks && WideLooksAvailable();
};

// Codes an 8-bit picture with two threads; false when the second thread cannot be had
// (nothing is sent then).
bool CodeWithTwoThreads(GifCodePacker& packer, const ReducedDib& dib, GifLzwTables& tables)
{
    std::unique_ptr<CodingChannel> channel(new (std::nothrow) CodingChannel);
    std::unique_ptr<StringFinder> finder(channel ? new (std::nothrow) StringFinder(*channel, dib) : nullptr);
    if (!finder)
        return false;
    std::unique_ptr<TableChecker> checker;
    std::thread helper;
    try {
        checker = std::make_unique<TableChecker>(*channel, packer);
        helper = std::thread([&checker] { checker->Run(); });
    } catch (const std::exception&) {
        return false;
    }
    packer.Put(256, 9); // the clear code that starts the data
    const bool whole = finder->Run();
    helper.join();
    GifLzwEncoder encoder(packer, tables, 8);
    if (whole && !channel->Failed.load(std::memory_order_relaxed)) {
        packer.Put(static_cast<int>(finder->Current()), finder->Width());
        packer.Put(257, finder->Width());
        packer.Finish();
        return true;
    }
    // From the clear code before the table with a string without a slot, one thread.
    const std::uint32_t width = dib.Width, height = dib.Height;
    const std::uint64_t stride = DibStride(width, 8);
    const std::uint32_t position = channel->FailedPosition;
    const std::uint32_t firstRow = position / width, firstColumn = position % width;
    encoder.StartAfterClear(dib.Bits[(height - 1 - firstRow) * stride + firstColumn]);
    for (std::uint32_t y = firstRow; y < height; ++y) {
        const std::uint32_t skip = y == firstRow ? firstColumn + 1 : 0;
        encoder.Add(dib.Bits.data() + (height - 1 - y) * stride + skip, width - skip);
    }
    encoder.Finish();
    return true;
}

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

    GifCodePacker packer(out);
    if (depth == 8 && std::uint64_t{width} * height >= TwoThreadPixels && CodeWithTwoThreads(packer, dib, tables))
        return out.Flush();
    GifLzwEncoder encoder(packer, tables, initBits);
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
