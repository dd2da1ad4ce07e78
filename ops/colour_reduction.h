// Colour reduction and dithering: the current method and output depth, the reduced copy
// that writers of paletted formats take, and the reduction of the picture itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

// '1' fixed palettes with Floyd or Bayer dithering, '2' octree palette, '3' optimal mapper.
extern char DitherMethod;
// Bits per pixel that writers produce: 24, or 8, 4, 1 when the user or a batch word chose.
extern std::uint16_t OutputDepth;

// A reduced copy of the picture in the Dib layout: rows bottom-up, packed at
// BitsPerPixel bits (leftmost pixel in the highest bits), padded to 4 bytes, and a
// colour table of 2^BitsPerPixel entries blue, green, red, 0.
struct ReducedDib {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint16_t BitsPerPixel = 8;
    std::vector<std::array<std::uint8_t, 4>> ColourTable;
    std::vector<std::uint8_t> Bits;
};

// A reduced copy of the 24-bit CurrentImage at `depth` 1, 4 or 8 bits by DitherMethod;
// nullptr after a reported failure.
std::unique_ptr<ReducedDib> QuantiseImage(WindowHandle window, int depth, const std::string& path,
                                          const std::string& caption);

// Reduces the CurrentImage itself to `depth` colours and promotes it back to 24 bits
// with the reduced colours. Depth 24 changes nothing.
int ReduceColourDepth(WindowHandle window, int depth, const std::string& path, const std::string& caption);

// Copies a reduced copy's colour table into red, green, blue triples; returns the count.
int DibPaletteToTriples(const ReducedDib& dib, std::uint8_t* out);
