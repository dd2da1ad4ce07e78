// The animation frame store, shared by GIF files and animated cursors, and the player's
// state record (the player itself is shell/gif_player.h).
//
// With animation on, the GIF reader decodes every image of a file (the cursor reader every
// step) into a GifFrame: a 24-bit picture of the whole logical screen with its own
// BITMAPINFOHEADER. While the player shows them, the CurrentImage borrows the shown
// frame's pixels (no copy per tick); FreeGifFrames makes such a picture let go first, so
// it never points into freed memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/current_image.h"

constexpr int MaxGifFrames = 200;
constexpr std::uint32_t MinGifFrameInterval = 50; // milliseconds

struct GifFrame {
    std::uint16_t Left = 0, Top = 0;     // image position on the logical screen
    std::uint16_t Width = 0, Height = 0; // image size
    std::uint16_t Delay = 0;             // hundredths of a second
    std::uint8_t TransparentIndex = 0;
    std::uint8_t ControlFlags = 0;       // bit 0 transparency on, bits 2-3 disposal method
    std::array<std::array<std::uint8_t, 3>, 256> Palette{}; // red, green, blue
    // The frame picture: a BITMAPINFOHEADER (40 bytes) and 24-bit bottom-up rows.
    std::array<std::uint8_t, 40> Header{};
    PixelBlock Bits;
    std::uint64_t BitsSize = 0;
    std::uint16_t PictureWidth = 0, PictureHeight = 0;

    bool Transparent() const { return (ControlFlags & 0x01) != 0; }
    int Disposal() const { return (ControlFlags >> 2) & 0x03; }
};

struct GifAnimationRecord {
    int FrameCount = 0;          // stored frames, 0..200
    bool FramesLoaded = false;
    int Position = 0;            // the frame the next tick shows
    bool Paused = false;
    bool Running = false;
    bool Busy = false;
    bool TimerActive = false;
    std::uint32_t Interval = 0;  // milliseconds
    std::int16_t SpeedDelayPercent = 100;
    bool ShowFrameNumbers = true;
    std::string Path;            // the file whose frames are stored
    std::array<GifFrame, MaxGifFrames> Frames;
};

extern GifAnimationRecord GifAnimation;

// Allocates a frame's picture at width x height, 24 bits per pixel, cleared. False when
// the memory cannot be had or the frames would hold more than GifFrameMemoryLimit bytes
// together (the caller reports it).
bool AllocateGifFramePicture(GifFrame& frame, std::uint16_t width, std::uint16_t height);

// The most memory all frame pictures may take together: a small file can name up to 200
// frames of 65535 x 65535 pixels, and the pages are really used as frames are composed.
extern std::uint64_t GifFrameMemoryLimit;

// Bytes of one row of a frame picture.
inline std::uint64_t GifFrameStride(const GifFrame& frame)
{
    return DibStride(frame.PictureWidth, 24);
}

// True when frames (or the loaded flag) exist that a new load must release.
bool GifFramesExist();

// Frees every frame picture and clears the frames' timing and the loaded flag.
void FreeGifFrames();

