// Drawing a bottom-up 24-bit bitmap into a top-down 32-bit frame, scaled by deleting or
// repeating rows and columns (no averaging), clipped to the frame. Both backends paint
// through it: the desktop into the buffer it shows, the headless backend into the frame a
// test reads. Only the visible part of the destination is computed, so painting a large
// picture fitted to the screen costs the screen's pixels, not the picture's.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// A top-down frame of 0xFFRRGGBB pixels, `Stride` pixels apart.
struct FrameView {
    std::uint32_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    std::int64_t Stride = 0;
};

// Draws `source` (rows counted from the top of the picture) into `destination`. Frame
// pixels whose source point lies outside the bitmap are left as they were.
void StretchBitmap(const BitmapView& bitmap, const PixelRect& source, const PixelRect& destination,
                   const FrameView& frame);

// Fills `area` (clipped to the frame) with black.
void FillFrameBlack(const PixelRect& area, const FrameView& frame);

// Shows `area` (clipped to the frame) inverted: every colour byte v becomes 255 - v, so an
// area inverted twice shows as it was.
void InvertFrameArea(const PixelRect& area, const FrameView& frame);
