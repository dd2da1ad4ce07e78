// Painting a 6000 x 4000 picture fitted to a 1920 x 1080 screen, and turning it by 90
// degrees, on the headless backend (the desktop paints through the same routine).
#include <benchmark/benchmark.h>

#include <memory>

#include "core/current_image.h"
#include "ops/rotate_flip.h"
#include "platform/headless/headless_platform.h"
#include "platform/window_events.h"
#include "shell/display.h"
#include "shell/shell_state.h"

namespace {

HeadlessPlatform& Setup(int width, int height)
{
    auto platform = std::make_unique<HeadlessPlatform>();
    platform->EchoStandardOutput = false;
    platform->EchoBoxes = false;
    HeadlessPlatform& desk = *platform;
    SetPlatform(std::move(platform));
    MainWindow = nullptr;
    FreeDib();
    CurrentImage.Width = static_cast<std::uint16_t>(width);
    CurrentImage.Height = static_cast<std::uint16_t>(height);
    CurrentImage.BitsPerPixel = 24;
    CurrentImage.Title = "QOB (big.bmp 6000x4000x24 RGB)";
    AllocateDib(MainWindow, "QOB");
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = DibRow(static_cast<std::uint32_t>(y));
        for (int x = 0; x < 3 * width; ++x)
            row[x] = static_cast<std::uint8_t>(x * 7 + y * 3);
    }
    PictureLoaded = true;
    OpeningBitmapShown = false;
    DisplayWidth = width;
    DisplayHeight = height;
    return desk;
}

void RepaintBestFit(benchmark::State& state)
{
    HeadlessPlatform& desk = Setup(6000, 4000);
    desk.Screen.ScreenWidth = 1920;
    desk.Screen.ScreenHeight = 1080;
    SetViewMode(MainWindow, 'I');
    for (auto _ : state) {
        desk.Paint();
        benchmark::DoNotOptimize(desk.Frame.data());
    }
    state.counters["client_pixels"] = static_cast<double>(desk.Frame.size());
}
BENCHMARK(RepaintBestFit)->Unit(benchmark::kMillisecond);

void Turn90(benchmark::State& state)
{
    Setup(6000, 4000);
    for (auto _ : state) {
        TurnPicture(MainWindow, '9', "Viewer");
        benchmark::DoNotOptimize(CurrentImage.DibBits.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 6000 * 4000 * 3);
}
BENCHMARK(Turn90)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
