// The JPEG reader through the load pipeline. The last input byte chooses the display: one
// whose low three bits are 001 (as the end-of-image marker's 0xD9 has) for a 256-colour
// display (the decoder's two-pass quantiser, whose set-up alone costs about a millisecond
// here), any other for true colour. An input whose length is a multiple of 3 is loaded for
// a thumbnail of (its middle byte / 2 + 10) pixels square, for which the reader skips the
// rows the thumbnail does not sample.
// Streams whose frame header announces more than the fuzz picture cap are skipped, so a
// replay spends its time on parsing and not on decoding empty area.
#include <cstddef>
#include <cstdint>

#include "core/load_pipeline.h"
#include "fuzz/fuzz_support.h"
#include "platform/headless/headless_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (JpegFramePixels(data, size) > FuzzMaxPixels)
        return 0;
    static const bool ready = (FuzzLoad(data, 0, ".jpg"), true);
    (void)ready;
    if (HeadlessPlatform* platform = Headless())
        platform->Colours = (size > 0 && (data[size - 1] & 7) == 1) ? 256 : 0;
    if (size > 0 && size % 3 == 0) {
        const std::uint32_t side = data[size / 2] / 2u + 10u;
        SampledLoad = SampledLoadRecord{side, side};
    }
    FuzzLoad(data, size, ".jpg");
    SampledLoad = SampledLoadRecord{};
    return 0;
}
