// Feeds bytes to the Exif parser as the file data of a JPEG read: the marker walk finds
// the APP1 segments, the chosen one is kept and parsed, and the report is built from what
// was found. The kept block and thumbnail are read through so that the sanitizers see any
// stray byte.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/load_pipeline.h"
#include "exif/exif_parser.h"
#include "exif/exif_report.h"
#include "formats/jpeg.h"
#include "fuzz/fuzz_support.h"
#include "platform/headless/headless_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietPlatform();
    SetFileBuffer(std::span<const std::uint8_t>(data, size));
    JpegDataStart = 0;
    JpegExifFlag = true;
    ProcessExif(nullptr, 2);
    const std::string report = BuildExifReportText();

    volatile std::uint8_t sink = 0;
    for (std::uint8_t byte : KeptExifBlock)
        sink = sink ^ byte;
    for (std::uint8_t byte : KeptExifThumbnail)
        sink = sink ^ byte;
    for (char c : report)
        sink = sink ^ static_cast<std::uint8_t>(c);
    ResetExifState();
    FreeFileBuffer();
    return 0;
}
