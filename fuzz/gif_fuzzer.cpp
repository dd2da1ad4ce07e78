// The GIF reader through the load pipeline, still or animated: the last input byte's low
// bit switches animation on (every frame decoded and the player started), and ticks of
// the player run too; its next bit has a still picture of any size promoted behind its
// reader, as only large ones are otherwise. Sizes are capped so that one input stays
// small: the frame store gets a small memory limit, and a file whose screen (widened to
// hold its first image) passes the fuzz picture cap is skipped.
#include <cstddef>
#include <cstdint>

#include "config/settings.h"
#include "core/current_image.h"
#include "shell/gif_player.h"
#include "fuzz/fuzz_support.h"
#include "platform/window_events.h"

namespace {

std::uint32_t Le16(const std::uint8_t* at)
{
    return at[0] | (at[1] << 8);
}

// The picture's size: the screen, widened to hold the first image, found by a walk over
// the blocks like the reader's.
std::uint64_t PicturePixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 13)
        return 0;
    std::uint32_t width = Le16(data + 6), height = Le16(data + 8);
    std::size_t at = 13;
    if (data[10] & 0x80)
        at += 3u * (2u << (data[10] & 7));
    while (at < size) {
        const std::uint8_t byte = data[at++];
        if (byte == ';')
            break;
        if (byte == ',') {
            if (size - at >= 9) {
                width = std::max(width, Le16(data + at) + Le16(data + at + 4));
                height = std::max(height, Le16(data + at + 2) + Le16(data + at + 6));
            }
            break;
        }
        if (byte == '!' && at < size) {
            ++at; // label
            while (at < size && data[at] != 0)
                at += 1 + data[at];
            ++at;
        }
    }
    return std::uint64_t{width} * height;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GifFrameMemoryLimit = std::uint64_t{8} << 20;
    const bool animate = size > 0 && (data[size - 1] & 1) != 0;
    if (PicturePixels(data, size) > FuzzMaxPixels)
        return 0;
    Settings.GIFAnimation = animate;
    static const std::uint64_t largePicture = PromotionBehindReaderPixels;
    PromotionBehindReaderPixels = size > 0 && (data[size - 1] & 2) != 0 ? 1 : largePicture;
    FuzzLoad(data, size, ".gif");
    if (animate) {
        MainWindowTimer(nullptr, GifTimerId);
        MainWindowTimer(nullptr, GifTimerId);
        StopGifAnimation(nullptr, "");
    }
    FreeGifFrames();
    return 0;
}
