// Small GIF files made in the tests: a byte builder with literal LZW data (each pixel one
// code, a clear code before the table would widen the codes), independent of the writer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "formats/gif_animation.h"

namespace gif_fixture {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

inline void Le16(Bytes& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Codes of the widths given, packed least significant bit first, as LZW data: the
// code-size byte, sub-blocks of `subBlock` bytes (the last shorter), terminator.
inline Bytes PackedLzw(const std::vector<std::pair<unsigned, unsigned>>& codes, int codeSize, std::size_t subBlock)
{
    Bytes packed;
    std::uint32_t accumulator = 0;
    unsigned bits = 0;
    for (const auto& [code, width] : codes) {
        accumulator |= code << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        packed.push_back(static_cast<std::uint8_t>(accumulator));
    Bytes out{static_cast<std::uint8_t>(codeSize)};
    for (std::size_t at = 0; at < packed.size(); at += subBlock) {
        const std::size_t count = std::min(subBlock, packed.size() - at);
        out.push_back(static_cast<std::uint8_t>(count));
        out.insert(out.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + count));
    }
    out.push_back(0);
    return out;
}

// LZW data for `pixels` at `codeSize`: the code-size byte, sub-blocks, terminator.
inline Bytes LiteralLzw(const std::vector<std::uint8_t>& pixels, int codeSize = 8, bool withEnd = true,
                        std::size_t subBlock = 255)
{
    const unsigned clear = 1u << codeSize, width = codeSize + 1;
    std::vector<unsigned> codes{clear};
    unsigned sinceClear = 0;
    for (std::uint8_t pixel : pixels) {
        if (sinceClear == clear - 2) {
            codes.push_back(clear);
            sinceClear = 0;
        }
        codes.push_back(pixel);
        ++sinceClear;
    }
    if (withEnd)
        codes.push_back(clear + 1);
    std::vector<std::pair<unsigned, unsigned>> widths;
    for (unsigned code : codes)
        widths.push_back({code, width});
    return PackedLzw(widths, codeSize, subBlock);
}

// LZW data for `pixels` as a textbook encoder makes it: the longest string in the table
// is sent, and it with the next pixel takes the next code; codes widen as the table
// grows. Once the table is full, `codesWhileFull` more codes are sent with it unchanged
// before a clear code starts it afresh (1 is what the program's writer does).
inline Bytes StringLzw(const std::vector<std::uint8_t>& pixels, int codeSize, int codesWhileFull = 1,
                       std::size_t subBlock = 255)
{
    const int clear = 1 << codeSize;
    std::vector<std::pair<unsigned, unsigned>> codes; // code, width
    std::map<std::pair<int, int>, int> table;
    int width = codeSize + 1, next = clear + 2, sentWhileFull = 0, prefix = -1;
    codes.emplace_back(clear, width);
    for (std::uint8_t pixel : pixels) {
        if (prefix < 0) {
            prefix = pixel;
            continue;
        }
        const auto found = table.find({prefix, pixel});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        codes.emplace_back(prefix, width);
        if (next < 4096) {
            table[{prefix, pixel}] = next;
            if (next == (1 << width) && width < 12)
                ++width;
            ++next;
        } else if (++sentWhileFull >= codesWhileFull) {
            codes.emplace_back(clear, width);
            table.clear();
            width = codeSize + 1;
            next = clear + 2;
            sentWhileFull = 0;
        }
        prefix = pixel;
    }
    if (prefix >= 0)
        codes.emplace_back(prefix, width);
    codes.emplace_back(clear + 1, width);
    return PackedLzw(codes, codeSize, subBlock);
}

struct Builder {
    Bytes Data;

    // Header and Logical Screen Descriptor with a global table of `table` colours (none
    // when empty; its size is rounded up to a power of two with black entries).
    Builder(unsigned width, unsigned height, const std::vector<Rgb>& table, std::uint8_t background = 0,
            const char* signature = "GIF89a")
    {
        Data.assign(signature, signature + 6);
        Le16(Data, width);
        Le16(Data, height);
        unsigned size = 0;
        while ((2u << size) < table.size())
            ++size;
        Data.push_back(table.empty() ? 0 : static_cast<std::uint8_t>(0x80 | size));
        Data.push_back(background);
        Data.push_back(0);
        if (!table.empty())
            AppendTable(table, 2u << size);
    }

    void AppendTable(const std::vector<Rgb>& table, unsigned entries)
    {
        for (unsigned k = 0; k < entries; ++k) {
            const Rgb colour = k < table.size() ? table[k] : Rgb{0, 0, 0};
            Data.insert(Data.end(), colour.begin(), colour.end());
        }
    }

    Builder& Control(unsigned delay, int transparent = -1, int disposal = 0)
    {
        Data.insert(Data.end(), {0x21, 0xF9, 4});
        Data.push_back(static_cast<std::uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)));
        Le16(Data, delay);
        Data.push_back(static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0));
        Data.push_back(0);
        return *this;
    }

    Builder& Comment(const std::vector<std::string>& blocks)
    {
        Data.insert(Data.end(), {0x21, 0xFE});
        for (const std::string& block : blocks) {
            Data.push_back(static_cast<std::uint8_t>(block.size()));
            Data.insert(Data.end(), block.begin(), block.end());
        }
        Data.push_back(0);
        return *this;
    }

    Builder& Application(const std::string& id11)
    {
        Data.insert(Data.end(), {0x21, 0xFF, 11});
        Data.insert(Data.end(), id11.begin(), id11.end());
        Data.insert(Data.end(), {3, 1, 0, 0, 0});
        return *this;
    }

    // An image descriptor and its data.
    Builder& Image(unsigned left, unsigned top, unsigned width, unsigned height,
                   const std::vector<std::uint8_t>& pixels, bool interlaced = false,
                   const std::vector<Rgb>& local = {}, int codeSize = 8)
    {
        Data.push_back(',');
        Le16(Data, left);
        Le16(Data, top);
        Le16(Data, width);
        Le16(Data, height);
        unsigned size = 0;
        while ((2u << size) < local.size())
            ++size;
        Data.push_back(static_cast<std::uint8_t>((interlaced ? 0x40 : 0) | (local.empty() ? 0 : 0x80 | size)));
        if (!local.empty())
            AppendTable(local, 2u << size);
        const Bytes lzw = LiteralLzw(pixels, codeSize);
        Data.insert(Data.end(), lzw.begin(), lzw.end());
        return *this;
    }

    Builder& Raw(const Bytes& bytes)
    {
        Data.insert(Data.end(), bytes.begin(), bytes.end());
        return *this;
    }

    Bytes End()
    {
        Data.push_back(';');
        return Data;
    }
};

// A fresh frame store for a test (the formats' whole state back to its start).
inline void ResetGifAnimation()
{
    ResetFormatsState();
}

} // namespace gif_fixture
