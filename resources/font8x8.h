// The built-in 8 x 8 font of the thumbnail labels: one glyph per character code, 8 bytes
// each, byte 0 the top row, bit 7 the leftmost pixel.
#pragma once

#include <cstdint>

extern const std::uint8_t Font8x8[256][8];
