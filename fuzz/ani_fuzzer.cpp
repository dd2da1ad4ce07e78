// Fuzz target for the animated cursor reader through the load pipeline: the last input
// byte's low bit switches animation on (the player starts and ticks run); with it off the
// first step becomes a still picture. The frame store gets a small memory limit.
#include <cstddef>
#include <cstdint>

#include "core/settings_record.h"
#include "formats/gif_animation.h"
#include "fuzz/fuzz_support.h"
#include "platform/window_events.h"
#include "shell/gif_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GifFrameMemoryLimit = std::uint64_t{8} << 20;
    const bool animate = size > 0 && (data[size - 1] & 1) != 0;
    Settings.GIFAnimation = animate;
    FuzzLoad(data, size, ".ani");
    if (animate) {
        MainWindowTimer(nullptr, GifTimerId);
        SingleStepGifAnimation(nullptr);
        ResumeGifAnimation(nullptr);
        MainWindowTimer(nullptr, GifTimerId);
        StopGifAnimation(nullptr, "");
    }
    FreeGifFrames();
    return 0;
}
