// Fuzz target of the bitmap reader: the input is loaded as a ".bmp" file through the
// load pipeline on the headless backend.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

namespace {

std::uint64_t Field(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int k = bytes - 1; k >= 0; --k)
        value = value << 8 | at[k];
    return value;
}

// The picture size the header claims, for sizes the reader accepts; 0 for the others,
// which it refuses itself.
std::uint64_t ClaimedPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 26)
        return 0;
    std::int64_t width, height;
    if (Field(data + 14, 4) == 12) {
        width = static_cast<std::int64_t>(Field(data + 18, 2));
        height = static_cast<std::int64_t>(Field(data + 20, 2));
    } else {
        width = static_cast<std::int32_t>(Field(data + 18, 4));
        height = static_cast<std::int32_t>(Field(data + 22, 4));
    }
    if (height < 0)
        height = -height;
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
        return 0;
    return static_cast<std::uint64_t>(width * height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (ClaimedPixels(data, size) > FuzzMaxPixels)
        return 0;
    FuzzLoad(data, size, ".bmp");
    return 0;
}
