// Fuzz target for the icon and cursor readers: the input is loaded through the load
// pipeline as an ".ico" file, or as a ".cur" file with the hot-spot mark on when the last
// byte's low bit is set. A PNG-compressed image above the fuzz picture cap is skipped, so a
// few header bytes cannot ask for a large picture.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/settings_record.h"
#include "fuzz/fuzz_support.h"

namespace {

std::uint32_t Be32(const std::uint8_t* at)
{
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// True when some PNG header in the input names a picture above the cap.
bool HugePngInside(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = 0; at + 12 <= size; ++at)
        if (std::memcmp(data + at, "IHDR", 4) == 0 &&
            std::uint64_t{Be32(data + at + 4)} * Be32(data + at + 8) > FuzzMaxPixels)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (HugePngInside(data, size))
        return 0;
    const bool cursor = size > 0 && (data[size - 1] & 1) != 0;
    Settings.CursorHotSpot = cursor;
    FuzzLoad(data, size, cursor ? ".cur" : ".ico");
    return 0;
}
