// Reference renderings for pixel comparisons: PNG files decoded by libpng into 8-bit
// RGB (alpha composed over a given background), and PPM/PGM files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferenceImage {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::vector<std::uint8_t> Rgb; // top-down rows, red, green, blue
};

// Decodes a PNG to RGB; alpha is composed over `background` (0xRRGGBB). False on error.
bool ReadReferencePng(const std::string& path, ReferenceImage& out, std::uint32_t background = 0x000000);

// Reads a binary PPM (P6) or PGM (P5) file of 8-bit samples. False on error.
bool ReadReferencePnm(const std::string& path, ReferenceImage& out);
