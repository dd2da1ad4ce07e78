// GIF encoding of a 1600 x 1200 picture of 256 colours, beside two peer tools run on the
// same picture in the same run: GraphicsMagick (`gm convert`) and `gifsicle -O0`. The peers
// run as programs, so their times include starting up and reading the input GIF; ours is
// the writer alone (and, for comparison, our reader of the same file).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "formats/gif.h"
#include "ops/colour_reduction.h"
#include "platform/headless/headless_platform.h"

namespace {

// The picture is 1,920,000 pixels at one byte each.
constexpr std::uint32_t Width = 1600, Height = 1200;

// A photograph-like picture: smooth gradients with a dithered texture, 256 colours.
const ReducedDib& Picture()
{
    // The static local builds the picture on first call, so all benchmarks share it and its making
    // is never timed.
    static const ReducedDib dib = [] {
        ReducedDib made;
        made.Width = Width;
        made.Height = Height;
        made.BitsPerPixel = 8;
        for (unsigned k = 0; k < 256; ++k)
            made.ColourTable.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>((k * 7) & 255),
                                        static_cast<std::uint8_t>(255 - k), 0});
        // Rows are Width bytes apart with no padding, as the indexing below assumes.
        made.Bits.resize(std::size_t{Width} * Height);
        std::uint32_t seed = 1;
        for (std::uint32_t y = 0; y < Height; ++y)
            for (std::uint32_t x = 0; x < Width; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The gradient is masked to a multiple of 8 (0 to 248), and the texture adds 0 to
                // 7, so the sum never passes 255. For example, x = 100 and y = 60 give 12 + 10 =
                // 22, masked to 16, so the pixel is 16 to 23.
                const unsigned smooth = (x / 8 + y / 6) & 0xF8;
                const unsigned texture = (seed >> 16) & 7;
                made.Bits[std::size_t{y} * Width + x] = static_cast<std::uint8_t>(smooth + texture);
            }
        return made;
    }();
    return dib;
}

std::string Folder()
{
    static const std::string folder = [] {
        // The process id in the name keeps concurrent runs in separate folders.
        const auto path = std::filesystem::temp_directory_path() / ("qob-gif-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

void EnsurePlatform()
{
    // The static initialiser installs the quiet headless platform once, before any writer or
    // loader call.
    static bool done = [] {
        auto platform = std::make_unique<HeadlessPlatform>();
        platform->EchoBoxes = false;
        platform->EchoStandardOutput = false;
        SetPlatform(std::move(platform));
        return true;
    }();
    (void)done;
}

// The input file the peers read: the picture written by our writer.
const std::string& InputGif()
{
    // The input is written once, outside any timed loop, and every later call returns the same
    // path.
    static const std::string path = [] {
        EnsurePlatform();
        const std::string file = Folder() + "/input.gif";
        WriteReducedGif(nullptr, file, "GIF Viewer", Picture());
        return file;
    }();
    return path;
}

void BM_QuobrixGifEncode(benchmark::State& state)
{
    EnsurePlatform();
    const std::string out = Folder() + "/ours.gif";
    for (auto _ : state) {
        // Each iteration overwrites the same file, so the size counter reports the last write.
        if (WriteReducedGif(nullptr, out, "GIF Viewer", Picture()) != 1)
            state.SkipWithError("write failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

void BM_QuobrixGifDecode(benchmark::State& state)
{
    EnsurePlatform();
    Settings.GIFAnimation = false;
    const std::string input = InputGif();
    for (auto _ : state) {
        // FileKind is set before every load, so each iteration starts from the same value whatever
        // the previous load left.
        CurrentImage.FileKind = 2;
        std::string path = input;
        // Only a negative result counts as a failed load.
        if (LoadImageFile(nullptr, path) < 0)
            state.SkipWithError("load failed");
    }
}

void RunPeer(benchmark::State& state, const std::string& command, const std::string& out)
{
    const std::string input = InputGif();
    // std::system runs the command through the shell, which discards the peer's output.
    const std::string full = command + " >/dev/null 2>&1";
    for (auto _ : state) {
        // The work runs in a child process, so wall-clock time around the call is reported through
        // SetIterationTime.
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(full.c_str());
        const auto stop = std::chrono::steady_clock::now();
        // A missing tool gives a nonzero status. The benchmark is then marked skipped and the loop
        // stops rather than timing failed launches.
        if (status != 0) {
            state.SkipWithError(("not available: " + command).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    // The non-throwing overload lets a missing output file simply omit the counter.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(out, error);
    if (!error)
        state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_GraphicsMagickConvert(benchmark::State& state)
{
    const std::string out = Folder() + "/gm.gif";
    RunPeer(state, "gm convert " + InputGif() + " " + out, out);
}

void BM_GifsicleO0(benchmark::State& state)
{
    const std::string out = Folder() + "/gifsicle.gif";
    RunPeer(state, "gifsicle -O0 " + InputGif() + " -o " + out, out);
}

// Process start-up alone, to read the peers' figures against.
void BM_EmptyProcess(benchmark::State& state)
{
    const std::string out = Folder() + "/none";
    // true writes nothing, so no bytes counter appears here.
    RunPeer(state, "true", out);
}

} // namespace

BENCHMARK(BM_QuobrixGifEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QuobrixGifDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// UseManualTime makes the reported time the sum of the SetIterationTime values, which is what
// RunPeer supplies.
BENCHMARK(BM_GraphicsMagickConvert)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_GifsicleO0)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_EmptyProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

BENCHMARK_MAIN();
