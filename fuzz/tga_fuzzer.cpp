// Fuzz target for the TGA reader: the input is loaded as a ".tga" file through the load
// pipeline. Pictures above 4 million pixels are skipped so a header alone cannot ask for
// gigabytes of pixel memory.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 16) {
        const long width = data[12] | data[13] << 8;
        const long height = data[14] | data[15] << 8;
        if (width * height > (1L << 22))
            return 0;
    }
    FuzzLoad(data, size, ".tga");
    return 0;
}
