// Feeds bytes to the PNG reader through the load pipeline, as a file named input.png.
// The last byte picks the display: odd for a 256-colour screen (rows stored packed),
// even for true colour (one byte per pixel while loading). Pictures above the fuzz cap
// are skipped: they only cost memory and time.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/headless/headless_platform.h"

namespace {

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (FuzzLoad(nullptr, 0, ".png"), true); // makes the quiet platform
    (void)ready;
    // IHDR: width at byte 16, height at byte 20.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
        std::uint64_t{BigEndian32(data + 16)} * BigEndian32(data + 20) > FuzzMaxPixels)
        return 0;
    if (auto* desk = dynamic_cast<HeadlessPlatform*>(&ThePlatform()))
        desk->Colours = size > 0 && (data[size - 1] & 1) ? 256 : 0;
    FuzzLoad(data, size, ".png");
    return 0;
}
