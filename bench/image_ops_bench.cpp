// Picture operations beside peer tools run on the same picture in the same run:
// - a 3 x 3 sharpen of a 6000 x 4000 picture (our "Sharpen Filter Lots" record, and the same
//   integer mask for `vips conv --precision integer` and `gm convert -convolve`);
// - halving a 6000 x 4000 picture with blending (`vips resize 0.5`, `gm convert -resize 50%`);
// - rotating a 1600 x 1200 picture by 30 degrees (`gm convert -rotate 30`).
// The peers run as programs on a PPM (vips on its own uncompressed format), so their times
// include starting up, reading and writing; BM_EmptyProcess gives the start-up alone. Ours
// are the operations on the picture in memory, each with its undo snapshot.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/current_image.h"
#include "core/undo.h"
#include "ops/filters.h"
#include "ops/resize.h"
#include "ops/rotate_angle.h"
#include "ops/rotate_flip.h"
#include "platform/headless/headless_platform.h"

namespace {

std::string Folder()
{
    static const std::string folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("qob-ops-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

void EnsurePlatform()
{
    static bool done = [] {
        auto platform = std::make_unique<HeadlessPlatform>();
        platform->EchoBoxes = false;
        platform->EchoStandardOutput = false;
        SetPlatform(std::move(platform));
        return true;
    }();
    (void)done;
}

// A photograph-like picture: smooth gradients with noise.
std::uint8_t Sample(std::uint32_t x, std::uint32_t y, int channel, std::uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(((x / 16 + y / 12) * (channel + 1) + ((seed >> 16) & 15)) & 0xFF);
}

// Makes the current picture width x height.
void MakePicture(std::uint32_t width, std::uint32_t height)
{
    EnsurePlatform();
    FreeDib();
    CurrentImage.Width = static_cast<std::uint16_t>(width);
    CurrentImage.Height = static_cast<std::uint16_t>(height);
    CurrentImage.BitsPerPixel = 24;
    if (AllocateDib(nullptr, "QOB") < 0)
        std::abort();
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = DibRow(y);
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = Sample(x, y, c, seed);
    }
}

// The same picture as a PPM file for the peers (and, when vips is there, in its format).
std::string PeerInput(std::uint32_t width, std::uint32_t height, bool forVips)
{
    const std::string ppm = Folder() + "/in-" + std::to_string(width) + ".ppm";
    if (!std::filesystem::exists(ppm)) {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        std::vector<char> row(std::size_t{width} * 3);
        std::uint32_t seed = 1;
        std::vector<std::vector<char>> rows(height, row);
        // Rows were made bottom-up; the file is top-down.
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    rows[height - 1 - y][3 * x + (2 - c)] = static_cast<char>(Sample(x, y, c, seed));
        for (const auto& r : rows)
            out.write(r.data(), static_cast<std::streamsize>(r.size()));
    }
    if (!forVips)
        return ppm;
    const std::string native = Folder() + "/in-" + std::to_string(width) + ".v";
    if (!std::filesystem::exists(native))
        std::system(("vips copy " + ppm + " " + native + " >/dev/null 2>&1").c_str());
    return native;
}

void RunPeer(benchmark::State& state, const std::string& command)
{
    const std::string full = command + " >/dev/null 2>&1";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(full.c_str());
        const auto stop = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError(("not available: " + command).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}

void BM_QuobrixSharpen(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MakePicture(6000, 4000);
        ResetUndoStore();
        state.ResumeTiming();
        if (ApplyFilter(nullptr, 66 - 60) != 0)
            state.SkipWithError("filter failed");
    }
}

void BM_VipsConvSharpen(benchmark::State& state)
{
    const std::string mask = Folder() + "/sharpen.mat";
    std::ofstream(mask) << "3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n";
    RunPeer(state, "vips conv " + PeerInput(6000, 4000, true) + " " + Folder() + "/conv.v " + mask +
                       " --precision integer");
}

void BM_GraphicsMagickSharpen(benchmark::State& state)
{
    RunPeer(state, "gm convert " + PeerInput(6000, 4000, false) + " -convolve -1,-1,-1,-1,16,-1,-1,-1,-1 " + Folder() + "/sharp.ppm");
}

void BM_QuobrixResizeHalf(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MakePicture(6000, 4000);
        ResetUndoStore();
        ResizeSettings.Interpolate = true;
        ResizeSettings.HeightScale = 0.5;
        state.ResumeTiming();
        if (ResizeImage(nullptr, 0.5) != 0)
            state.SkipWithError("resize failed");
    }
}

void BM_VipsResizeHalf(benchmark::State& state)
{
    RunPeer(state, "vips resize " + PeerInput(6000, 4000, true) + " " + Folder() + "/half.v 0.5");
}

void BM_GraphicsMagickResizeHalf(benchmark::State& state)
{
    RunPeer(state, "gm convert " + PeerInput(6000, 4000, false) + " -resize 50% " + Folder() + "/half.ppm");
}

void BM_QuobrixRotate30(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        MakePicture(1600, 1200);
        ResetUndoStore();
        RotationSettings.Angle = 30;
        state.ResumeTiming();
        if (RotateByAngle(nullptr) != 0)
            state.SkipWithError("rotation failed");
    }
}

void BM_GraphicsMagickRotate30(benchmark::State& state)
{
    RunPeer(state, "gm convert " + PeerInput(1600, 1200, false) + " -rotate 30 " + Folder() + "/turned.ppm");
}

void BM_EmptyProcess(benchmark::State& state)
{
    RunPeer(state, "true");
}

} // namespace

BENCHMARK(BM_QuobrixSharpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VipsConvSharpen)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_GraphicsMagickSharpen)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_QuobrixResizeHalf)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VipsResizeHalf)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_GraphicsMagickResizeHalf)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_QuobrixRotate30)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GraphicsMagickRotate30)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_EmptyProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

BENCHMARK_MAIN();
