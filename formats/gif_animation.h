// The animation frame store and its player, shared by GIF files and animated cursors.
//
// With animation on, the GIF reader decodes every image of a file (the cursor reader every
// step) into a GifFrame: a 24-bit picture of the whole logical screen with its own
// BITMAPINFOHEADER. The player shows them one after the other on timer 2 of the main
// window. While it plays, the CurrentImage borrows the shown frame's pixels (no copy per
// tick); stopping turns the frame on show into an ordinary picture of its own before the
// frames are freed, so the picture never points into freed memory.
//
// Commands: Single Step (SingleStepGifAnimation), Resume (ResumeGifAnimation) and the
// Animation Control dialog GIFANIMATIONDLG (SetupGifAnimation).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/current_image.h"
#include "platform/platform.h"

constexpr int MaxGifFrames = 200;
constexpr int GifTimerId = 2;
constexpr std::uint32_t MinGifFrameInterval = 50; // milliseconds

// Dialog GIFANIMATIONDLG ("Animation Control") and its controls.
constexpr const char* GifAnimationDialogName = "GIFAnimationDlg";
constexpr int IdAnimateGifs = 1201;        // check box "Animate GIFs and Cursors?"
constexpr int IdDisplayFrameNumbers = 1202; // check box "Display Frame Numbers?"
constexpr int IdSpeedDelayPercent = 1207;   // edit: speed delay percent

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

// Shows the frame at the position, arms timer 2 and moves the position on.
int ShowGifFrame(WindowHandle window, const std::string& path);
// Turns the frame at the position into an ordinary picture and frees the frames.
int StopGifAnimation(WindowHandle window, const std::string& path);
// Timer 2 off, the window sized to the picture, position, interval and pause cleared.
void RestartGifAnimation(WindowHandle window);
// Frees every frame picture and clears the frames' timing and the loaded flag.
void FreeGifFrames();

// Load pipeline: before a new file is read, stop playback and free the old frames.
void ReleaseGifFramesForLoad(WindowHandle window);
// Load pipeline: the frames of the file just read start playing. 0, or -1 when the first
// frame could not be shown.
int StartGifPlayback(WindowHandle window, const std::string& path);

// Timer 2 of the main window.
void GifAnimationTimerTick(WindowHandle window);
// Command 1209 "&Single Step GIF Animation\t<SPACE>".
int SingleStepGifAnimation(WindowHandle window);
// Command 1210 "Resume Gif Animation\tCtrl+<SPACE>".
int ResumeGifAnimation(WindowHandle window);
// Command 27 "Setup &GIF Animation\tY": the Animation Control dialog. Returns the dialog's
// result (IDOK or IDCANCEL).
int SetupGifAnimation(WindowHandle window);
