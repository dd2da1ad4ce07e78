// Feeds bytes to the TIFF reader through the load pipeline, as a file named input.tif.
// The last byte picks the display: odd for a 256-colour screen (1- and 4-bit rows stored
// packed), even for true colour (one byte per pixel while loading). Pictures above the
// fuzz cap are skipped: they only cost memory and time.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <tiffio.h>

#include "fuzz/fuzz_support.h"
#include "platform/headless/headless_platform.h"

namespace {

// The input as a read-only file for the library, to learn the picture's size.
struct MemoryFile {
    const std::uint8_t* Data;
    std::uint64_t Size;
    std::uint64_t Position;
};

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const std::uint64_t left = file->Size - std::min(file->Position, file->Size);
    const std::uint64_t taken = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(count));
    if (taken)
        std::memcpy(buffer, file->Data + file->Position, taken);
    file->Position += taken;
    return static_cast<tmsize_t>(taken);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (whence == SEEK_CUR)
        offset += file->Position;
    else if (whence == SEEK_END)
        offset += file->Size;
    file->Position = offset;
    return offset;
}

int CloseMemory(thandle_t)
{
    return 0;
}

toff_t SizeOfMemory(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->Size;
}

int Silent(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

bool TooLarge(const std::uint8_t* data, std::size_t size)
{
    MemoryFile file{data, size, 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{64} << 20);
    TIFF* tiff = TIFFClientOpenExt("input", "rm", &file, ReadMemory, WriteNothing, SeekMemory, CloseMemory,
                                   SizeOfMemory, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return false;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    return std::uint64_t{width} * height > FuzzMaxPixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (FuzzLoad(nullptr, 0, ".tif"), true); // makes the quiet platform
    (void)ready;
    if (TooLarge(data, size))
        return 0;
    if (auto* desk = dynamic_cast<HeadlessPlatform*>(&ThePlatform()))
        desk->Colours = size > 0 && (data[size - 1] & 1) ? 256 : 0;
    FuzzLoad(data, size, ".tif");
    return 0;
}
