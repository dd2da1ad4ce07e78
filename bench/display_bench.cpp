// Painting a large picture on a 1920 x 1080 screen in each view mode, changing the zoom, and
// turning a picture by 90 degrees, on the headless backend (the desktop paints through the
// same routine). A repaint at any zoom should cost about what a best-fit repaint costs: the
// client area's pixels, not the zoomed picture's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "core/current_image.h"
#include "ops/rotate_flip.h"
#include "platform/headless/headless_platform.h"
#include "platform/window_events.h"
#include "shell/display.h"
#include "shell/shell_state.h"

namespace {

// Fills the picture with noise from a fixed seed, so that no two neighbouring pixels are
// alike and every run paints the same picture.
void FillWithNoise(int width, int height)
{
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = DibRow(static_cast<std::uint32_t>(y));
        for (int x = 0; x + 8 <= 3 * width; x += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(row + x, &state, 8);
        }
    }
}

HeadlessPlatform& Setup(int width, int height)
{
    auto platform = std::make_unique<HeadlessPlatform>();
    platform->EchoStandardOutput = false;
    platform->EchoBoxes = false;
    platform->Screen.ScreenWidth = 1920;
    platform->Screen.ScreenHeight = 1080;
    HeadlessPlatform& desk = *platform;
    SetPlatform(std::move(platform));
    MainWindow = nullptr;
    ResetDisplayState();
    // The large picture is made once and kept for every repaint benchmark.
    if (CurrentImage.Width != width || CurrentImage.Height != height || !CurrentImage.DibBits) {
        FreeDib();
        CurrentImage.Width = static_cast<std::uint16_t>(width);
        CurrentImage.Height = static_cast<std::uint16_t>(height);
        CurrentImage.BitsPerPixel = 24;
        AllocateDib(MainWindow, "QOB");
        FillWithNoise(width, height);
    }
    CurrentImage.Title = "QOB (big.bmp)";
    PictureLoaded = true;
    OpeningBitmapShown = false;
    DisplayWidth = width;
    DisplayHeight = height;
    return desk;
}

constexpr int LargeWidth = 12000, LargeHeight = 9000;

// One repaint in a view mode, scrolled to the middle of the picture where it scrolls.
void Repaint(benchmark::State& state, char mode)
{
    HeadlessPlatform& desk = Setup(LargeWidth, LargeHeight);
    // 'Z' and 'O' fill the window as it is: give it the screen first.
    if (mode == 'Z' || mode == 'O')
        SetViewMode(MainWindow, 'F');
    SetViewMode(MainWindow, mode);
    MainWindowScroll(MainWindow, ScrollBar::Horizontal, ScrollAction::ThumbPosition, HorizontalScrollMaximum / 2);
    MainWindowScroll(MainWindow, ScrollBar::Vertical, ScrollAction::ThumbPosition, VerticalScrollMaximum / 2);
    for (auto _ : state) {
        desk.Paint();
        benchmark::DoNotOptimize(desk.Frame.data());
    }
    state.counters["client_pixels"] = static_cast<double>(desk.Frame.size());
}
BENCHMARK_CAPTURE(Repaint, BestFit_I, 'I')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, Normal_N, 'N')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, Half_H, 'H')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, Quarter_Q, 'Q')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, Double_D, 'D')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, Four_4, '4')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, NoBorder_B, 'B')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, FullScreen_F, 'F')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, Zoom_Z, 'Z')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, SameAspect_O, 'O')->Unit(benchmark::kMillisecond);

// A zoom command as the user gives it: the window is sized and placed for the mode, and the
// client area painted, starting from best fit each time.
void ZoomChange(benchmark::State& state, char mode)
{
    HeadlessPlatform& desk = Setup(LargeWidth, LargeHeight);
    for (auto _ : state) {
        state.PauseTiming();
        SetViewMode(MainWindow, 'I');
        state.ResumeTiming();
        SetViewMode(MainWindow, mode);
        desk.Paint();
        benchmark::DoNotOptimize(desk.Frame.data());
    }
}
BENCHMARK_CAPTURE(ZoomChange, BestFit_I, 'I')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZoomChange, Double_D, 'D')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZoomChange, Four_4, '4')->Unit(benchmark::kMillisecond);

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
