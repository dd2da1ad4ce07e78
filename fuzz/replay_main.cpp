// Replays fuzz inputs without libFuzzer: every file named, and every file under every
// folder named, is handed to LLVMFuzzerTestOneInput once. Built with the sanitizers, this
// turns the seed corpus and the shared sample suites into a regression test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
void Replay(const std::filesystem::path& file, int& count)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++count;
}
} // namespace

int main(int argc, char** argv)
{
    // The sample suites hold real pictures of up to some million pixels: all are loaded.
    FuzzMaxPixels = std::uint64_t{1} << 22;
    int count = 0;
    for (int k = 1; k < argc; ++k) {
        const std::filesystem::path path(argv[k]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                Replay(file, count);
        } else if (std::filesystem::is_regular_file(path, error)) {
            Replay(path, count);
        } else {
            std::fprintf(stderr, "replay: no such input: %s\n", argv[k]);
            return 1;
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
