// Loading a 6000 x 4000 true-colour PNG through the load pipeline, beside the machine's
// converter (Debian's ImageMagick) turning the same file into a BMP, in the same run.
// The file is written once into /tmp by the program's own PNG writer: a smooth picture
// with some noise, so that it neither compresses to nothing nor is pure noise.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "platform/headless/headless_platform.h"

namespace {

const std::string BenchPng = "/tmp/qob-bench-6000x4000.png";

void QuietPlatform()
{
    static const bool ready = [] {
        auto platform = std::make_unique<HeadlessPlatform>();
        platform->EchoBoxes = false;
        platform->EchoStandardOutput = false;
        SetPlatform(std::move(platform));
        return true;
    }();
    (void)ready;
}

// Writes the picture once; later runs reuse it.
bool MakeBenchPng()
{
    QuietPlatform();
    if (std::filesystem::exists(BenchPng))
        return true;
    CurrentImage = CurrentImageRecord{};
    CurrentImage.Width = 6000;
    CurrentImage.Height = 4000;
    CurrentImage.BitsPerPixel = 24;
    if (AllocateDib(nullptr, "bench") < 0)
        return false;
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < 4000; ++y) {
        std::uint8_t* row = DibRow(y);
        for (std::uint32_t x = 0; x < 6000; ++x) {
            seed = seed * 1103515245 + 12345;
            const unsigned noise = (seed >> 16) & 15;
            row[3 * x] = static_cast<std::uint8_t>(x / 24 + noise);
            row[3 * x + 1] = static_cast<std::uint8_t>(y / 16 + noise);
            row[3 * x + 2] = static_cast<std::uint8_t>((x + y) / 40 + noise);
        }
    }
    SaveKind = 10;
    const int written = WriteCurrentImage(nullptr, BenchPng);
    CurrentImage = CurrentImageRecord{};
    return written == 0;
}

void PngLoad(benchmark::State& state)
{
    if (!MakeBenchPng()) {
        state.SkipWithError("could not write the benchmark picture");
        return;
    }
    for (auto _ : state) {
        CurrentImage.FileKind = 10;
        std::string path = BenchPng;
        if (LoadImageFile(nullptr, path) < 0) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(CurrentImage.DibBits.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 6000 * 4000 * 3);
}
BENCHMARK(PngLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void ConverterPngToBmp(benchmark::State& state)
{
    if (!MakeBenchPng() || !std::filesystem::exists("/usr/bin/convert")) {
        state.SkipWithError("no picture or no /usr/bin/convert");
        return;
    }
    const std::string command = "/usr/bin/convert " + BenchPng + " /tmp/qob-bench-peer.bmp";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    std::filesystem::remove("/tmp/qob-bench-peer.bmp");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 6000 * 4000 * 3);
}
BENCHMARK(ConverterPngToBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
