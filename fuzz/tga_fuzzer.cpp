// Fuzz target for the TGA reader: the input is loaded as a ".tga" file through the load
// pipeline. Pictures above the fuzz picture cap are skipped so a header alone cannot ask
// for a large picture.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 16) {
        const long width = data[12] | data[13] << 8;
        const long height = data[14] | data[15] << 8;
        if (width * height > static_cast<long>(FuzzMaxPixels))
            return 0;
    }
    FuzzLoad(data, size, ".tga");
    return 0;
}
