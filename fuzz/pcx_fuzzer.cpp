// Fuzz target for the PCX reader: the input is loaded as a ".pcx" file through the load
// pipeline. Pictures above the fuzz picture cap are skipped so a header alone cannot ask
// for a large picture.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 12) {
        const long width = long(data[8] | data[9] << 8) - long(data[4] | data[5] << 8) + 1;
        const long height = long(data[10] | data[11] << 8) - long(data[6] | data[7] << 8) + 1;
        if (width > 0 && height > 0 && width * height > static_cast<long>(FuzzMaxPixels))
            return 0;
    }
    FuzzLoad(data, size, ".pcx");
    return 0;
}
