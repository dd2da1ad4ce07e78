// What the picture operations share: a view of 24-bit pixel rows (the picture or a
// preview copy), the split of a large picture's rows between the two cores, and the step
// that brings the picture to 24 bits before an operation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

// Rows of 24-bit pixels, bytes blue, green, red; row 0 is the bottom row.
struct PixelRows {
    std::uint8_t* Bits = nullptr;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint64_t Stride = 0;

    std::uint8_t* Row(std::uint32_t row) const { return Bits + row * Stride; }
};

// The current picture's rows (it must be at 24 bits).
PixelRows PictureRows();

// Runs `band(first, end)` over the rows [0, height): in one call for a small picture, or
// split into two halves run at the same time when the picture is large. `band` must work
// on its own rows only, so that the result does not depend on the split.
void ForRowBands(std::uint32_t height, std::uint64_t bytesPerRow,
                 const std::function<void(std::uint32_t first, std::uint32_t end)>& band);

// Brings the current picture to 24 bits per pixel (a palette display's load form or a
// 32-bit picture), with `caption` as the progress caption. Returns 0 or -1.
int EnsurePicture24Bits(WindowHandle window, const std::string& caption);
