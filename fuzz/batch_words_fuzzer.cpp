// Fuzz target of the command-line words and the user filter's value: the input is split
// at line feeds into program arguments and parsed as a batch command line; its first line
// is also read as a Filter= value. The parsed filter and resize are then run on a small
// picture, so that any divisor, bias, weight or scale the text can give is carried out.
// Wildcards are taken out of every argument that is not a word (the input part, which may
// start with '/' like a word) so that no run lists the machine's folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "collections/batch.h"
#include "core/current_image.h"
#include "fuzz/fuzz_support.h"
#include "ops/filters.h"
#include "ops/ops_state.h"
#include "ops/resize.h"
#include "platform/headless/headless_platform.h"

namespace {

// Whether the command line takes `argument` as one of its words; any other argument may
// become the input part, a path that can start with '/' as well.
bool IsWord(const std::string& argument)
{
    std::string inputPart;
    ParseBatchCommandLine(nullptr, inputPart, {argument});
    EndLogRoute();
    ResetCollectionsState();
    return inputPart.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietPlatform();
    ResetOpsState();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start <= text.size() && arguments.size() < 64) {
        const std::size_t end = text.find('\n', start);
        std::string argument = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (argument.find_first_of("*?") != std::string::npos && !IsWord(argument))
            for (char& c : argument)
                if (c == '*' || c == '?')
                    c = '_';
        arguments.push_back(argument);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    std::string inputPart;
    ParseBatchCommandLine(nullptr, inputPart, arguments);
    const BatchOptionsRecord options = BatchOptions;
    EndLogRoute();
    ResetCollectionsState();
    if (!options.Filter && !arguments.empty())
        ParseFilterValue(arguments.front());

    // A small picture of the input's bytes.
    const std::uint32_t width = 1 + (size > 0 ? data[0] % 9 : 0), height = 1 + (size > 1 ? data[1] % 9 : 0);
    CurrentImage = CurrentImageRecord{};
    CurrentImage.Width = static_cast<std::uint16_t>(width);
    CurrentImage.Height = static_cast<std::uint16_t>(height);
    CurrentImage.BitsPerPixel = 24;
    if (AllocateDib(nullptr, "QOB") < 0)
        return 0;
    for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t k = 0; k < width * 3; ++k)
            DibRow(row)[k] = size ? data[(row * width * 3 + k) % size] : 0;

    ApplyFilter(nullptr, UserFilterRecord);
    if (options.ResizeMode == 1)
        ResizeImage(nullptr, options.ResizeFactor);

    volatile std::uint8_t sink = 0;
    if (CurrentImage.DibBits)
        for (std::uint32_t row = 0; row < CurrentImage.Height; ++row)
            for (std::uint32_t k = 0; k < std::uint32_t{CurrentImage.Width} * 3; ++k)
                sink = sink ^ DibRow(row)[k];
    FreeDib();
    return 0;
}
