#include "formats/gif_animation.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"

GifAnimationRecord GifAnimation;
std::uint64_t GifFrameMemoryLimit = std::uint64_t{4} << 30;

namespace {

std::uint64_t FrameMemoryUsed = 0;

void ReleaseFramePicture(GifFrame& frame)
{
    FrameMemoryUsed -= frame.Bits ? frame.BitsSize : 0;
    frame.Bits.reset();
    frame.BitsSize = 0;
}

// True while the CurrentImage shows a frame's pixels without owning them.
bool PictureBorrowsFrame()
{
    return CurrentImage.DibBits && CurrentImage.DibBits.get_deleter().Borrowed;
}

} // namespace

bool AllocateGifFramePicture(GifFrame& frame, std::uint16_t width, std::uint16_t height)
{
    ReleaseFramePicture(frame);
    // The size the frame's failure message reports: (height + 60) x (width + 60) x 3,
    // which holds every row at the 24-bit stride.
    const std::uint64_t bytes = (std::uint64_t{height} + 60) * (std::uint64_t{width} + 60) * 3;
    if (FrameMemoryUsed + bytes > GifFrameMemoryLimit)
        return false;
    frame.Bits = AllocatePixelBlock(bytes);
    if (!frame.Bits)
        return false;
    frame.BitsSize = bytes;
    FrameMemoryUsed += bytes;
    frame.PictureWidth = width;
    frame.PictureHeight = height;
    std::uint8_t* header = frame.Header.data();
    std::memset(header, 0, frame.Header.size());
    PutLe32(header + 0, 40);     // biSize
    PutLe32(header + 4, width);  // biWidth
    PutLe32(header + 8, height); // biHeight: bottom-up
    header[12] = 1;              // biPlanes
    header[14] = 24;             // biBitCount
    return true;
}

bool GifFramesExist()
{
    if (GifAnimation.FramesLoaded || GifAnimation.FrameCount > 0)
        return true;
    for (const GifFrame& frame : GifAnimation.Frames)
        if (frame.Bits)
            return true;
    return false;
}

void FreeGifFrames()
{
    // A picture still showing a frame lets go of it first: it never keeps a view of
    // freed memory.
    if (PictureBorrowsFrame()) {
        CurrentImage.DibBits.reset();
        CurrentImage.DibBitsSize = 0;
    }
    for (GifFrame& frame : GifAnimation.Frames) {
        ReleaseFramePicture(frame);
        frame.PictureWidth = frame.PictureHeight = 0;
        frame.Delay = 0;
        frame.TransparentIndex = 0;
        frame.ControlFlags = 0;
    }
    GifAnimation.FrameCount = 0;
    GifAnimation.FramesLoaded = false;
}

