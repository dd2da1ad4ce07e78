// Fuzz target of the lossless JPEG transforms and the lossless crop: the input is a JPEG
// file (written to a file in memory, /dev/shm when there is one) that the last byte's
// choice of command rewrites in place (the turns, the flips, the transposes, the null
// transform) or crops to a rectangle taken from the bytes before it. A transform that
// fails leaves the file as it was; one that succeeds leaves a stream whose header reads.
// Streams whose frame header announces more than the fuzz picture cap are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "formats/jpeg_transform.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool HeaderReads(const std::vector<std::uint8_t>& bytes)
{
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    const bool read = handle && tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()),
                                                    &width, &height, &subsampling, &colourSpace) == 0;
    if (handle)
        tjDestroy(handle);
    return read && width > 0 && height > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || JpegFramePixels(data, size) > FuzzMaxPixels)
        return 0;
    QuietPlatform();
    static constexpr int Commands[] = {LosslessRotate90,     LosslessRotate180,    LosslessRotate270,
                                       LosslessFlipHorizontal, LosslessFlipVertical, LosslessTranspose,
                                       LosslessTransverse,   LosslessNullTransform, 0};
    const std::uint8_t mode = data[size - 1];
    const int command = Commands[mode % std::size(Commands)];
    const std::string path = ScratchPath("input.jpg");
    const std::vector<std::uint8_t> input(data, data + size);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }

    if (command != 0) {
        const int result = TransformJpegFile(nullptr, command, path);
        const std::vector<std::uint8_t> after = ReadBytes(path);
        if (result < 0 ? after != input : !HeaderReads(after))
            __builtin_trap();
    } else {
        // A rectangle from the bytes before the last, in window pixels of an unscaled view.
        auto at = [&](std::size_t k) { return size > k + 1 ? data[size - 2 - k] : 0; };
        CropSelection selection;
        selection.Left = at(0);
        selection.Top = at(1);
        selection.Right = selection.Left + at(2) + 1;
        selection.Bottom = selection.Top + at(3) + 1;
        const std::string output = ScratchPath("cropped.jpg");
        if (LosslessCrop(nullptr, path, output, "QOB", selection, 0, 0, 'N', 1.0) == 0 &&
            !HeaderReads(ReadBytes(output)))
            __builtin_trap();
        std::remove(output.c_str());
        if (ReadBytes(path) != input)
            __builtin_trap(); // the crop never changes its input
    }
    std::remove(path.c_str());
    return 0;
}
