// The GIF writer: exact bytes for small pictures, the LZW stream of large ones (sub-block
// sizes, clear codes), read-back through our reader and the reference decoder, and the
// failures that must leave the target untouched.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/save_pipeline.h"
#include "formats/gif.h"
#include "ops/colour_reduction.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/reference_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reduced picture from top-down indices, with colour table entry k = (k, 255 - k, k / 2)
// in red, green, blue (stored blue, green, red, 0).
ReducedDib MakeDib(std::uint32_t width, std::uint32_t height, unsigned depth, const std::vector<std::uint8_t>& indices)
{
    ReducedDib dib;
    dib.Width = width;
    dib.Height = height;
    dib.BitsPerPixel = static_cast<std::uint16_t>(depth);
    for (unsigned k = 0; k < (1u << depth); ++k)
        dib.ColourTable.push_back({static_cast<std::uint8_t>(k / 2), static_cast<std::uint8_t>(255 - k),
                                   static_cast<std::uint8_t>(k), 0});
    const std::uint64_t stride = DibStride(width, depth);
    dib.Bits.assign(stride * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = dib.Bits.data() + (height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t index = indices[std::size_t{y} * width + x];
            if (depth == 8)
                row[x] = index;
            else if (depth == 4)
                row[x / 2] |= static_cast<std::uint8_t>(x & 1 ? index : index << 4);
            else
                row[x / 8] |= static_cast<std::uint8_t>(index << (7 - (x & 7)));
        }
    }
    return dib;
}

std::vector<std::uint8_t> Noise(std::size_t count, unsigned colours, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(count);
    for (auto& value : out) {
        seed = seed * 1103515245u + 12345u;
        value = static_cast<std::uint8_t>((seed >> 16) % colours);
    }
    return out;
}

// The bytes every file ends with: the comment extension with the credit text, the trailer.
Bytes CommentAndTrailer()
{
    const std::string text = GifCreditText;
    Bytes out = {0x21, 0xFE, static_cast<std::uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    out.push_back(';');
    return out;
}

Bytes Header(unsigned width, unsigned height, unsigned depth)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                 static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8),
                 static_cast<std::uint8_t>(0x80 | ((depth - 1) << 4) | (depth - 1)), 0, 0};
    for (unsigned k = 0; k < (1u << depth); ++k)
        out.insert(out.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), static_cast<std::uint8_t>(k / 2)});
    out.insert(out.end(), {',', 0, 0, 0, 0, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                           static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8),
                           static_cast<std::uint8_t>(depth - 1)});
    return out;
}

class GifWriterTest : public HeadlessTest {
protected:
    Bytes Write(const ReducedDib& dib, const std::string& name = "out.gif")
    {
        const std::string path = TempPath(name);
        EXPECT_EQ(WriteReducedGif(nullptr, path, "GIF Viewer", dib), 1);
        return ReadFileBytes(path);
    }
};

TEST_F(GifWriterTest, SmallPicturesAreWrittenByteForByte)
{
    struct Case {
        const char* Name;
        unsigned Width, Depth;
        std::vector<std::uint8_t> Indices;
        Bytes Data; // code-size byte, sub-blocks, terminator
    };
    const std::vector<Case> cases = {
        // 1 x 1 at depth 8: clear 256, pixel 5, end 257 in 9-bit codes, one 4-byte block.
        {"1x1 depth 8", 1, 8, {5}, {8, 4, 0x00, 0x0B, 0x04, 0x04, 0}},
        // 3 x 1 at depth 1 (2 colours): code size 2; clear 4, 1, 0, 1, end 5 in 3 bits.
        {"3x1 depth 1", 3, 1, {1, 0, 1}, {2, 2, 0x0C, 0x52, 0}},
        // 2 x 1 at depth 4 (16 colours): clear 16, 3, 3, end 17 in 5 bits.
        {"2x1 depth 4", 2, 4, {3, 3}, {4, 3, 0x70, 0x8C, 0x08, 0}},
    };
    for (const Case& c : cases) {
        Bytes expected = Header(c.Width, 1, c.Depth);
        expected.insert(expected.end(), c.Data.begin(), c.Data.end());
        const Bytes tail = CommentAndTrailer();
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Write(MakeDib(c.Width, 1, c.Depth, c.Indices)), expected) << c.Name;
    }
    // The packed fields the three depths give.
    EXPECT_EQ(Header(1, 1, 1)[10], 0x80);
    EXPECT_EQ(Header(1, 1, 4)[10], 0xB3);
    EXPECT_EQ(Header(1, 1, 8)[10], 0xF7);
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(GifWriterTest, CreditIsTwoLinesInOneSubBlock)
{
    const std::string text = GifCreditText;
    EXPECT_LE(text.size(), 255u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 1);
    EXPECT_NE(text.find("Quobrix"), std::string::npos);
}

// Reads the LZW codes of a written file back (independently of the reader) and counts
// its clear codes; checks that every data sub-block but the last holds 251 or 252 bytes.
struct CodeStream {
    int ClearCodes = 0;
    int Codes = 0;
    bool SizesRight = true;
};

CodeStream ReadCodes(const Bytes& file, std::size_t start, int initBits)
{
    CodeStream result;
    Bytes data;
    std::size_t at = start;
    std::vector<std::size_t> sizes;
    while (at < file.size() && file[at] != 0) {
        sizes.push_back(file[at]);
        data.insert(data.end(), file.begin() + static_cast<long>(at) + 1, file.begin() + static_cast<long>(at + 1 + file[at]));
        at += 1 + file[at];
    }
    for (std::size_t k = 0; k + 1 < sizes.size(); ++k)
        if (sizes[k] != 251 && sizes[k] != 252)
            result.SizesRight = false;
    const int clear = 1 << initBits, end = clear + 1;
    int width = initBits + 1, next = clear + 2, limit = 2 * clear;
    bool afterClear = true;
    std::uint64_t bit = 0;
    for (;;) {
        if ((bit + width + 7) / 8 > data.size())
            break;
        int code = 0;
        for (int b = 0; b < width; ++b, ++bit)
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << b;
        ++result.Codes;
        if (code == clear) {
            ++result.ClearCodes;
            width = initBits + 1;
            next = clear + 2;
            limit = 2 * clear;
            afterClear = true;
            continue;
        }
        if (code == end)
            break;
        if (!afterClear && next < 4096) {
            ++next;
            if (next >= limit && width < 12) {
                ++width;
                limit *= 2;
            }
        }
        afterClear = false;
    }
    return result;
}

TEST_F(GifWriterTest, LargePictureRestartsTheTableAndReadsBack)
{
    // Noise fills the 4096-entry table many times over: clear codes come, and decoding
    // goes on at 9 bits after each.
    const std::uint32_t width = 301, height = 203;
    const auto indices = Noise(std::size_t{width} * height, 256, 7);
    const Bytes file = Write(MakeDib(width, height, 8, indices));
    const std::size_t data = Header(width, height, 8).size();
    ASSERT_GT(file.size(), data);
    EXPECT_EQ(file[data], 8);
    const CodeStream codes = ReadCodes(file, data + 1, 8);
    EXPECT_TRUE(codes.SizesRight);
    EXPECT_GT(codes.ClearCodes, 5);

    // Our reader gives back every index (as its colour-table colour).
    const std::string path = TempPath("out.gif");
    ASSERT_EQ(LoadPicture(path), 0);
    ASSERT_EQ(CurrentImage.Width, width);
    ASSERT_EQ(CurrentImage.Height, height);
    const auto rgb = CurrentImageRgb();
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const unsigned index = indices[k];
        wrong += rgb[3 * k] != index || rgb[3 * k + 1] != 255 - index || rgb[3 * k + 2] != index / 2;
    }
    EXPECT_EQ(wrong, 0u);

    // So does the reference decoder.
    if (std::filesystem::exists("/usr/bin/convert")) {
        const std::string ppm = TempPath("reference.ppm");
        ASSERT_EQ(std::system(("/usr/bin/convert " + path + " -strip " + ppm).c_str()), 0);
        ReferenceImage reference;
        ASSERT_TRUE(ReadReferencePnm(ppm, reference));
        EXPECT_EQ(reference.Rgb, rgb);
    }
}

// The LZW data (code-size byte, sub-blocks, terminator) of pixels in reading order, worked
// out one step at a time by the writer's rule: strings in a table of 5003 slots, probed
// 1, 3, 5 ... slots on from (pixel << 5) XOR prefix; a string whose probe finds no free
// slot gets its code but is never found; a clear code when the table is full at 12 bits;
// a sub-block written once 251 whole bytes are pending.
struct ModelCoding {
    Bytes Data;
    int StringsWithoutSlot = 0;
};

ModelCoding ModelLzw(const std::vector<std::uint8_t>& pixels, int initBits)
{
    constexpr int Slots = 5003;
    ModelCoding model;
    model.Data.push_back(static_cast<std::uint8_t>(initBits));
    Bytes block;
    std::uint32_t accumulator = 0;
    int bits = 0;
    const int clear = 1 << initBits;
    int width = 0, next = 0, limit = 0;
    std::vector<std::uint32_t> slots(Slots); // code << 20 | prefix << 8 | pixel
    auto put = [&](unsigned code) {
        if (block.size() >= 251) {
            model.Data.push_back(static_cast<std::uint8_t>(block.size()));
            model.Data.insert(model.Data.end(), block.begin(), block.end());
            block.clear();
        }
        accumulator |= code << bits;
        for (bits += width; bits >= 8; bits -= 8, accumulator >>= 8)
            block.push_back(static_cast<std::uint8_t>(accumulator));
    };
    auto reset = [&] {
        width = initBits + 1;
        next = clear + 2;
        limit = 2 * clear;
        std::fill(slots.begin(), slots.end(), 0);
    };
    reset();
    put(static_cast<unsigned>(clear));
    std::uint32_t current = pixels[0];
    for (std::size_t k = 1; k < pixels.size(); ++k) {
        const std::uint32_t pixel = pixels[k], key = current << 8 | pixel;
        int slot = static_cast<int>(((pixel << 5) ^ current) % Slots), found = -1, free = -1;
        for (int step = 1; step < Slots; step += 2) {
            if (slots[slot] == 0) {
                free = slot;
                break;
            }
            if ((slots[slot] & 0xFFFFF) == key) {
                found = slot;
                break;
            }
            slot = (slot + step) % Slots;
        }
        if (found >= 0) {
            current = slots[found] >> 20;
            continue;
        }
        put(current);
        const int before = next;
        if (next <= 4095) {
            if (free >= 0)
                slots[free] = static_cast<std::uint32_t>(next) << 20 | key;
            else
                ++model.StringsWithoutSlot;
            ++next;
        }
        if (before == limit) {
            if (width == 12) {
                put(static_cast<unsigned>(clear));
                reset();
            } else {
                limit *= 2;
                ++width;
            }
        }
        current = pixel;
    }
    put(current);
    put(static_cast<unsigned>(clear + 1));
    if (bits > 0)
        block.push_back(static_cast<std::uint8_t>(accumulator));
    if (!block.empty()) {
        model.Data.push_back(static_cast<std::uint8_t>(block.size()));
        model.Data.insert(model.Data.end(), block.begin(), block.end());
    }
    model.Data.push_back(0);
    return model;
}

// Pixels whose coding meets a string without a slot. Every pixel starts a new string,
// chosen so that its slot is one of the 2501 slots a probe from slot 0 reaches, until all
// of them are taken; then comes a string that hashes to slot 0, and it comes again.
std::vector<std::uint8_t> FullProbePixels()
{
    constexpr int Slots = 5003;
    std::vector<bool> taken(Slots), reached(Slots);
    // The first free slot of a probe from `hash`, or -1.
    auto firstFree = [&taken](int hash) {
        int slot = hash;
        for (int step = 1; step < Slots; step += 2) {
            if (!taken[static_cast<std::size_t>(slot)])
                return slot;
            slot = (slot + step) % Slots;
        }
        return -1;
    };
    for (int slot = 0, step = 1; step < Slots; slot = (slot + step) % Slots, step += 2)
        reached[static_cast<std::size_t>(slot)] = true;
    std::set<std::uint32_t> strings;
    std::vector<std::uint8_t> pixels{0};
    // A new string from the last pixel; returns its slot (-1: none).
    auto add = [&](unsigned pixel) {
        const unsigned prefix = pixels.back();
        strings.insert(prefix << 8 | pixel);
        pixels.push_back(static_cast<std::uint8_t>(pixel));
        const int slot = firstFree(static_cast<int>(((pixel << 5) ^ prefix) % Slots));
        if (slot >= 0)
            taken[static_cast<std::size_t>(slot)] = true;
        return slot;
    };
    int reachedFree = 2501;
    std::uint32_t seed = 1;
    while (reachedFree > 0) {
        const unsigned prefix = pixels.back();
        int choice = -1;
        bool reaches = false;
        for (int n = 0; n < 256 && !reaches; ++n) {
            seed = seed * 1103515245u + 12345u;
            const unsigned pixel = (seed >> 16) & 255;
            if (strings.count(prefix << 8 | pixel))
                continue;
            const int slot = firstFree(static_cast<int>(((pixel << 5) ^ prefix) % Slots));
            if (slot < 0)
                continue;
            reaches = reached[static_cast<std::size_t>(slot)];
            if (choice < 0 || reaches)
                choice = static_cast<int>(pixel);
        }
        if (choice < 0)
            return {};
        reachedFree -= reached[static_cast<std::size_t>(add(static_cast<unsigned>(choice)))] ? 1 : 0;
    }
    // Prefix p and pixel q hash to slot 0 when (q << 5) XOR p is 5003: p is 11 + 32 a and q
    // is 156 XOR a.
    for (unsigned a = 0; a < 8; ++a) {
        const unsigned p = 11 + 32 * a, q = 156 ^ a;
        if (strings.count(pixels.back() << 8 | p) || strings.count(p << 8 | q))
            continue;
        add(p);
        for (int again = 0; again < 3; ++again) {
            pixels.push_back(static_cast<std::uint8_t>(q));
            pixels.push_back(static_cast<std::uint8_t>(p));
        }
        pixels.push_back(static_cast<std::uint8_t>(q));
        return pixels;
    }
    return {};
}

TEST_F(GifWriterTest, CodingFollowsTheSlotRuleExactly)
{
    // Small pictures are coded by one thread, large 8-bit ones by two, and a large one
    // whose table meets a string without a slot (or is made to) by two and then one from
    // that table's clear code. Each gives the bytes of the rule, worked out here.
    const std::vector<std::uint8_t> full = FullProbePixels();
    ASSERT_FALSE(full.empty());
    ASSERT_GT(ModelLzw(full, 8).StringsWithoutSlot, 0);
    struct Case {
        const char* Name;
        std::uint32_t Width, Height;
        unsigned Depth, Colours;
        bool FullProbeFirst;
        int TableFails; // 0: none
    };
    const Case cases[] = {
        {"small noise", 301, 203, 8, 256, false, 0},
        {"small, 4 bits", 97, 61, 4, 16, false, 0},
        {"small, 1 bit", 123, 45, 1, 2, false, 0},
        {"small, full probe", static_cast<std::uint32_t>(full.size()), 1, 8, 256, true, 0},
        {"large noise", 700, 600, 8, 256, false, 0},
        {"large, few colours", 1024, 300, 8, 5, false, 0},
        {"large, full probe", 640, 480, 8, 256, true, 0},
        {"large, third table fails", 700, 600, 8, 256, false, 3},
        {"large, first table fails", 640, 420, 8, 7, false, 1},
    };
    for (const auto& [c, narrow] : [&] {
             std::vector<std::pair<Case, bool>> runs;
             for (const Case& c : cases)
                 for (const bool narrow : {false, true})
                     runs.emplace_back(c, narrow);
             return runs;
         }()) {
        SCOPED_TRACE(std::string(c.Name) + (narrow ? ", slot looks without vectors" : ""));
        std::vector<std::uint8_t> indices = Noise(std::size_t{c.Width} * c.Height, c.Colours, c.Width * 31 + c.Height);
        if (c.FullProbeFirst)
            std::copy(full.begin(), full.end(), indices.begin());
        GifCodingTableFails = c.TableFails;
        GifNarrowSlotLooks = narrow;
        const Bytes file = Write(MakeDib(c.Width, c.Height, c.Depth, indices));
        GifCodingTableFails = 0;
        GifNarrowSlotLooks = false;
        const ModelCoding model = ModelLzw(indices, c.Depth == 1 ? 2 : static_cast<int>(c.Depth));
        if (c.FullProbeFirst) {
            EXPECT_GT(model.StringsWithoutSlot, 0);
        }
        // Header and descriptor, the data, then the comment extension and the trailer.
        const std::size_t start = Header(c.Width, c.Height, c.Depth).size();
        ASSERT_EQ(file.size(), start + model.Data.size() + std::strlen(GifCreditText) + 5);
        EXPECT_TRUE(std::equal(model.Data.begin(), model.Data.end(), file.begin() + static_cast<long>(start)));
    }
}

TEST_F(GifWriterTest, EveryDepthReadsBackToItsIndices)
{
    struct Case {
        unsigned Depth, Width, Height, Colours;
    };
    for (const Case& c : {Case{1, 37, 11, 2}, Case{4, 29, 13, 16}, Case{8, 1, 1, 256}, Case{8, 64, 64, 3}}) {
        const auto indices = Noise(std::size_t{c.Width} * c.Height, c.Colours, c.Width);
        Write(MakeDib(c.Width, c.Height, c.Depth, indices));
        ASSERT_EQ(LoadPicture(TempPath("out.gif")), 0);
        const auto rgb = CurrentImageRgb();
        ASSERT_EQ(rgb.size(), indices.size() * 3);
        for (std::size_t k = 0; k < indices.size(); ++k)
            ASSERT_EQ(rgb[3 * k + 1], 255 - indices[k]) << "depth " << c.Depth << " pixel " << k;
    }
    // A single colour compresses into long strings and still reads back.
    Write(MakeDib(500, 300, 8, std::vector<std::uint8_t>(150000, 9)));
    ASSERT_EQ(LoadPicture(TempPath("out.gif")), 0);
    const auto rgb = CurrentImageRgb();
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 255 - 9), 150000);
}

TEST_F(GifWriterTest, WriteGifLowersTheOutputDepthToEight)
{
    CurrentImage.Width = 2;
    CurrentImage.Height = 2;
    CurrentImage.BitsPerPixel = 24;
    ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
    OutputDepth = 24;
    const std::string path = TempPath("true.gif");
    const int result = WriteGif(nullptr, path, "GIF Viewer");
    EXPECT_EQ(OutputDepth, 8);
    if (result == 1) {
        const Bytes file = ReadFileBytes(path);
        ASSERT_GT(file.size(), 13u + 768 + 11);
        EXPECT_EQ(file[10], 0xF7);
        EXPECT_EQ(file[13 + 768 + 10], 8);
    } else {
        // Colour reduction reported its failure; the writer adds its own and writes nothing.
        ASSERT_FALSE(Desk().Messages.empty());
        EXPECT_EQ(Desk().Messages.back().Text, "Can't write GIF file due to dither fail: " + path);
        EXPECT_EQ(Desk().Messages.back().Caption, "GIF Viewer");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(GifWriterTest, SaveKindTwoWritesWithTheGifCaption)
{
    SaveKind = 2;
    OutputDepth = 24;
    CurrentImage.Width = 1;
    CurrentImage.Height = 1;
    CurrentImage.BitsPerPixel = 24;
    ASSERT_EQ(AllocateDib(nullptr, "QOB"), 0);
    // SaveKind 2 reaches the GIF writer: a GIF file is written.
    ASSERT_GE(WriteCurrentImage(nullptr, TempPath("kind.gif")), 0);
    const std::vector<std::uint8_t> written = ReadFileBytes(TempPath("kind.gif"));
    ASSERT_GE(written.size(), 6u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "GIF89a");
    EXPECT_TRUE(Desk().Messages.empty());

    // Its failures carry the writer's caption.
    EXPECT_LT(WriteCurrentImage(nullptr, TempPath("no/such/folder/kind.gif")), 0);
    ASSERT_FALSE(Desk().Messages.empty());
    EXPECT_EQ(Desk().Messages.back().Caption, "GIF Viewer");
}

TEST_F(GifWriterTest, FailuresLeaveTheTargetAsItWas)
{
    const ReducedDib dib = MakeDib(2, 2, 8, {1, 2, 3, 4});
    // A folder that does not exist (as root, a read-only folder does not stop a write).
    const std::string missing = TempPath("no/such/folder/out.gif");
    EXPECT_EQ(WriteReducedGif(nullptr, missing, "GIF Viewer", dib), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Can't open GIF file : " + missing + " for write");
    EXPECT_EQ(Desk().Messages[0].Caption, "GIF Viewer");

    // A target that cannot be opened for writing (a folder): refused as opening it would
    // be, and no temporary file left.
    const std::string folder = TempPath("taken.gif");
    std::filesystem::create_directory(folder);
    Desk().Messages.clear();
    EXPECT_EQ(WriteReducedGif(nullptr, folder, "GIF Viewer", dib), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Can't open GIF file : " + folder + " for write");
    EXPECT_EQ(Desk().Messages[0].Style, static_cast<unsigned>(MB_ICONWARNING));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp_))
        ++entries;
    EXPECT_EQ(entries, 1);

    // An existing file is replaced whole only on success.
    const std::string existing = WriteTempFile("old.gif", {1, 2, 3});
    Desk().Messages.clear();
    EXPECT_EQ(WriteReducedGif(nullptr, existing, "GIF Viewer", dib), 1);
    EXPECT_GT(ReadFileBytes(existing).size(), 3u);
    EXPECT_TRUE(Desk().Messages.empty());
}

} // namespace
