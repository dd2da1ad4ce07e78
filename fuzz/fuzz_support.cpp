/*
 * Serves the fuzz targets with one headless backend, made and connected to the program on first
 * use, plus an input file kept in memory, scratch paths, a pipeline load under a pixel memory cap,
 * and helpers that build or check the current picture. FuzzLoad calls QuietPlatform first and
 * chooses between the memory file and a byte span from the reader's flags. The memfd is opened
 * once and refilled for every input, so the path handed out stays valid while its content changes.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/connections.h"
#include "collections/batch.h"
#include "core/current_image.h"
#include "core/format_registry.h"
#include "core/load_pipeline.h"
#include "platform/headless/headless_platform.h"

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
// Defined only when the compiler reports MemorySanitizer; without it CheckPictureInitialised
// compiles to nothing.
#define QOB_FUZZ_MSAN 1
#endif
#endif

// 1 << 14 is 16384 pixels, that is 128 x 128.
std::uint64_t FuzzMaxPixels = std::uint64_t{1} << 14;

HeadlessPlatform& QuietPlatform()
{
    // Ownership passes to SetPlatform, so only the raw pointer is kept; the lambda runs on the
    // first call alone.
    static HeadlessPlatform* platform = [] {
        auto made = std::make_unique<HeadlessPlatform>();
        made->EchoBoxes = false;
        made->EchoStandardOutput = false;
        HeadlessPlatform* raw = made.get();
        SetPlatform(std::move(made));
        ConnectProgram();
        return raw;
    }();
    // Emptied on every call so one input's messages never reach the next; the clipboard target
    // reads Messages.back().
    platform->Messages.clear();
    platform->Titles.clear();
    return *platform;
}

int MemoryFileDescriptor(const std::uint8_t* data, std::size_t size)
{
    // Created once and reused; each call rewrites its content.
    static const int fd = memfd_create("qob-fuzz-input", MFD_CLOEXEC);
    if (fd < 0)
        __builtin_trap();
    std::size_t done = 0;
    // Truncating first keeps a longer earlier input from leaving its tail behind a shorter one.
    if (ftruncate(fd, 0) != 0)
        __builtin_trap();
    while (done < size) {
        // pwrite may write less than asked, so the loop resumes at `done`; a write of zero or less
        // traps.
        const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0)
            __builtin_trap();
        done += static_cast<std::size_t>(wrote);
    }
    // The shared descriptor's offset may have been moved by an earlier reader, so it is put back
    // at 0.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

const std::string& MemoryFilePath(const std::uint8_t* data, std::size_t size)
{
    // The first call passes no data just to learn the descriptor number; the line after fills it.
    static const std::string path = "/proc/self/fd/" + std::to_string(MemoryFileDescriptor(nullptr, 0));
    MemoryFileDescriptor(data, size);
    return path;
}

std::string ScratchPath(const std::string& name)
{
    static const std::string prefix = [] {
        struct stat info {};
        const std::string base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
        return base + "/qob-fuzz-" + std::to_string(getpid()) + "-";
    }();
    return prefix + name;
}

void EndFuzzRun()
{
    CurrentImage = CurrentImageRecord{};
    QuietPlatform();
}

int FuzzLoad(const std::uint8_t* data, std::size_t size, const char* extension)
{
    QuietPlatform();
    std::string path = std::string("/fuzz/input") + extension;
    std::uint32_t kind = 0;
    FileKindFromName(path, kind);
    CurrentImage.FileKind = kind;
    const FormatReader* reader = ReaderForKind(kind);
    // A picture above the cap is refused where the pipeline asks for its pixel memory, as
    // one too large for the machine is, whatever its reader made of the header.
    const std::uint64_t machineLimit = PixelMemoryLimit;
    // Eight bytes a pixel at the cap: 16384 * 8 = 131072 bytes.
    PixelMemoryLimit = FuzzMaxPixels * 8;
    int result;
    if (reader && (reader->ReadsFileItself || reader->WholeLoad)) {
        path = MemoryFilePath(data, size);
        result = LoadImageFile(nullptr, path);
    } else {
        result = LoadImageBytes(nullptr, path, std::span<const std::uint8_t>(data, size));
    }
    // Restored before returning so the cap applies only to this load.
    PixelMemoryLimit = machineLimit;
    CheckPictureInitialised();
    return result;
}

void CheckPictureInitialised()
{
#ifdef QOB_FUZZ_MSAN
    // Limited to the allocation's size so the check never runs past the buffer.
    if (CurrentImage.DibBits)
        __msan_check_mem_is_initialized(CurrentImage.DibBits.get(),
                                        std::min<std::uint64_t>(CurrentStride() * CurrentImage.Height,
                                                                CurrentImage.DibBitsSize));
#endif
}

std::uint64_t JpegFramePixels(const std::uint8_t* data, std::size_t size)
{
    // Every start-of-frame marker counts, not only the first: an Exif block's thumbnail
    // comes before the picture's own frame.
    std::uint64_t largest = 0;
    // at + 9 <= size keeps bytes up to at + 8 readable; 0xC4, 0xC8 and 0xCC are JPEG's table and
    // reserved markers, not frames.
    for (std::size_t at = 0; at + 9 <= size; ++at) {
        const unsigned marker = data[at + 1];
        if (data[at] == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            const std::uint64_t height = (std::uint64_t{data[at + 5]} << 8) | data[at + 6];
            const std::uint64_t width = (std::uint64_t{data[at + 7]} << 8) | data[at + 8];
            largest = std::max(largest, width * height);
        }
    }
    return largest;
}

bool FillFuzzPicture(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels, std::size_t count)
{
    CurrentImage = CurrentImageRecord{};
    CurrentImage.Width = static_cast<std::uint16_t>(width);
    CurrentImage.Height = static_cast<std::uint16_t>(height);
    CurrentImage.BitsPerPixel = 24;
    if (AllocateDib(nullptr, "QOB") < 0)
        return false;
    std::size_t at = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* out = DibRow(row);
        // `at` runs on across rows, so the pattern continues: with count 5 and width 2, row 1
        // starts at pixels[6 % 5] = pixels[1].
        for (std::uint32_t k = 0; k < width * 3; ++k, ++at)
            out[k] = pixels[at % count];
    }
    return true;
}
