// Loading a 6000 x 4000 TGA (uncompressed and run-length encoded, 24-bit) through the load
// pipeline, beside ImageMagick converting the same file to BMP in the same run. The files
// are made once in /tmp. The peer's figure includes its process start and its BMP write.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "platform/headless/headless_platform.h"

namespace {

constexpr std::uint32_t Width = 6000;
constexpr std::uint32_t Height = 4000;
const char* const PeerTool = "/usr/bin/convert";

// Installs the quiet headless platform on the first call only; the static flag turns every later
// call into a no-op.
void QuietPlatform()
{
    static bool done = false;
    if (done)
        return;
    auto platform = std::make_unique<HeadlessPlatform>();
    platform->EchoBoxes = false;
    platform->EchoStandardOutput = false;
    SetPlatform(std::move(platform));
    done = true;
}

// A photo-like picture: smooth gradients with a little texture, so run-length packets
// are a mix of runs and raw stretches.
std::uint8_t Sample(std::uint32_t x, std::uint32_t y, unsigned channel)
{
    // Texture is added only where (x / 7 + y / 5) % 3 == 0, with a value from 0 to 10. For
    // example, x = 1, y = 0 gives (0 + 0) % 3 == 0, so band = 31 % 11 = 9.
    const std::uint32_t band = (x / 7 + y / 5) % 3 == 0 ? (x * 31 + y * 17) % 11 : 0;
    // Each channel weights x and y differently, and the sum is cut to a byte. For x = 48, y = 16,
    // channel 0: 48 / 24 = 2 and 16 * 3 / 16 = 3, with band 1760 % 11 = 0, so the sample is 5.
    return static_cast<std::uint8_t>((x * (channel + 1) / 24 + y * (3 - channel) / 16 + band) & 0xFF);
}

// A file already at the path is reused as it is, whatever it holds. A failed write is silent and
// still returns the path, so the load is what then fails.
std::string MakeFile(bool runLength)
{
    const std::string path = runLength ? "/tmp/qob-bench-6000x4000-rle.tga" : "/tmp/qob-bench-6000x4000.tga";
    if (std::filesystem::exists(path))
        return path;
    // The 18-byte TGA header holds image type 10 (run-length true colour) or 2 (uncompressed),
    // width and height as little-endian 16-bit values (6000 gives 0x70, 0x17), 24 bits per pixel,
    // and descriptor 0x20 for a top-left origin.
    std::vector<std::uint8_t> bytes = {0, 0, static_cast<std::uint8_t>(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, Width & 0xFF, Width >> 8, Height & 0xFF, Height >> 8, 24, 0x20};
    std::vector<std::uint8_t> row(Width * 3);
    for (std::uint32_t y = 0; y < Height; ++y) {
        for (std::uint32_t x = 0; x < Width; ++x)
            for (unsigned c = 0; c < 3; ++c)
                row[3 * x + c] = Sample(x, y, c);
        if (!runLength) {
            bytes.insert(bytes.end(), row.begin(), row.end());
            continue;
        }
        // Packets of at most 128 pixels within the row: runs of equal pixels, else raw.
        std::uint32_t x = 0;
        while (x < Width) {
            std::uint32_t same = 1;
            // Counts how many pixels equal the one at x, stopping at the row end or at 128.
            while (x + same < Width && same < 128 &&
                   std::equal(&row[3 * x], &row[3 * x + 3], &row[3 * (x + same)]))
                ++same;
            if (same > 1) {
                // A run packet sets the high bit and keeps count - 1 in the low seven bits, so a
                // run of 128 gives 0xFF, followed by the one pixel.
                bytes.push_back(static_cast<std::uint8_t>(0x80 | (same - 1)));
                bytes.insert(bytes.end(), &row[3 * x], &row[3 * x + 3]);
                x += same;
                continue;
            }
            std::uint32_t raw = 1;
            // A raw stretch stops before a pixel that equals its successor, so that pair can start
            // the next run packet.
            while (x + raw < Width && raw < 128 &&
                   !(x + raw + 1 < Width && std::equal(&row[3 * (x + raw)], &row[3 * (x + raw) + 3],
                                                       &row[3 * (x + raw + 1)])))
                ++raw;
            // A raw packet header is count - 1 with the high bit clear, followed by the raw pixels
            // themselves.
            bytes.push_back(static_cast<std::uint8_t>(raw - 1));
            bytes.insert(bytes.end(), &row[3 * x], &row[3 * (x + raw)]);
            x += raw;
        }
    }
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

void LoadTga(benchmark::State& state, bool runLength)
{
    QuietPlatform();
    const std::string path = MakeFile(runLength);
    for (auto _ : state) {
        // The kind is set before each load. The path is copied because the loader takes it by
        // non-const reference.
        CurrentImage.FileKind = 5;
        std::string editable = path;
        if (LoadImageFile(nullptr, editable) < 0) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(CurrentImage.DibBits.get());
    }
    // Counts 6000 * 4000 * 3 = 72 MB of decoded pixels per iteration; kIsRate divides that total
    // by the elapsed time.
    state.counters["MB/s"] = benchmark::Counter(double(Width) * Height * 3 * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
    FreeDib();
}

void PeerConvertToBmp(benchmark::State& state, bool runLength)
{
    if (!std::filesystem::exists(PeerTool)) {
        state.SkipWithError("no /usr/bin/convert");
        return;
    }
    const std::string path = MakeFile(runLength);
    // Runs through the shell, so the timing includes the shell, the tool's start-up and its BMP
    // write.
    const std::string command = std::string(PeerTool) + " " + path + " /tmp/qob-bench-peer.bmp";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    std::remove("/tmp/qob-bench-peer.bmp");
}

void BM_LoadTga(benchmark::State& state) { LoadTga(state, false); }
void BM_LoadTgaRle(benchmark::State& state) { LoadTga(state, true); }
void BM_PeerConvertTgaToBmp(benchmark::State& state) { PeerConvertToBmp(state, false); }
void BM_PeerConvertTgaRleToBmp(benchmark::State& state) { PeerConvertToBmp(state, true); }

} // namespace

// The registration order pairs each loader row with its peer row on the same file, and the peer is
// held to three iterations.
BENCHMARK(BM_LoadTga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerConvertTgaToBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadTgaRle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerConvertTgaRleToBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
