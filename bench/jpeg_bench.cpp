// JPEG speed side by side with the library's own tools, in one run:
//   load of a 6000 x 4000 JPEG through the load pipeline  vs  djpeg -ppm of the same file;
//   lossless 90-degree turn of that file in place          vs  jpegtran -rotate 90 -copy all.
// The picture is written once by the program's own writer (quality 90, 4:2:0) into a
// temporary folder. The tools are run as programs, so their times include starting them.
// Besides the wall time, each row has a counter cpu_ms: processor time (user + system) per
// iteration, of this process for the program's own work and of the child for a tool. On a
// machine shared with other work the wall times wander; cpu_ms compares the work itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/connections.h"
#include "config/settings.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "formats/jpeg.h"
#include "formats/jpeg_transform.h"
#include "platform/headless/headless_platform.h"

extern char** environ;

namespace {

const std::filesystem::path Folder = std::filesystem::temp_directory_path() / ("qob-jpeg-bench-" + std::to_string(getpid()));
const std::string Picture = (Folder / "big.jpg").string();
const std::string Turned = (Folder / "turned.jpg").string();

double ProcessorMilliseconds(const rusage& usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double OwnProcessorMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return ProcessorMilliseconds(usage);
}

// Runs a tool and adds its processor time to `cpu`. Its exit status, or -1.
int Run(std::vector<std::string> arguments, double& cpu)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    cpu += ProcessorMilliseconds(usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 6000 x 4000 photograph stand-in: smooth gradients with fine texture, so the coder
// sees both flat and busy blocks.
void MakePicture()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    auto platform = std::make_unique<HeadlessPlatform>();
    platform->EchoBoxes = false;
    SetPlatform(std::move(platform));
    // The load pipeline finds the JPEG reader in the program's registry; the allocator
    // keeps freed pictures as the program has it keep them.
    ConnectProgram();
    KeepFreedPictureMemory();
    std::filesystem::create_directories(Folder);
    CurrentImage.Width = 6000;
    CurrentImage.Height = 4000;
    CurrentImage.BitsPerPixel = 24;
    AllocateDib(nullptr, "bench");
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < 4000; ++y) {
        std::uint8_t* row = DibRow(y);
        for (std::uint32_t x = 0; x < 6000; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 28) - 8;
            row[3 * x + 0] = static_cast<std::uint8_t>(std::clamp(int((x / 24 + y / 40) % 256) + grain, 0, 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(int((x * y / 50000) % 256) + grain, 0, 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(int(y / 16 % 256) + grain, 0, 255));
        }
    }
    Settings.DefaultJPEGQuality = 90;
    WriteJpeg(nullptr, Picture, "JPG Viewer", false);
    std::filesystem::copy_file(Picture, Turned, std::filesystem::copy_options::overwrite_existing);
}

void LoadPipeline(benchmark::State& state)
{
    MakePicture();
    const double start = OwnProcessorMilliseconds();
    for (auto _ : state) {
        CurrentImage.FileKind = 4;
        std::string path = Picture;
        if (LoadImageFile(nullptr, path) < 0)
            state.SkipWithError("load failed");
    }
    state.counters["cpu_ms"] = benchmark::Counter(OwnProcessorMilliseconds() - start, benchmark::Counter::kAvgIterations);
}

void DjpegPpm(benchmark::State& state)
{
    MakePicture();
    double cpu = 0;
    for (auto _ : state)
        if (Run({"/usr/bin/djpeg", "-ppm", "-outfile", "/dev/null", Picture}, cpu) != 0)
            state.SkipWithError("djpeg failed");
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void LosslessTurn(benchmark::State& state)
{
    MakePicture();
    const double start = OwnProcessorMilliseconds();
    for (auto _ : state)
        if (TransformJpegFile(nullptr, LosslessRotate90, Turned) < 0)
            state.SkipWithError("transform failed");
    state.counters["cpu_ms"] = benchmark::Counter(OwnProcessorMilliseconds() - start, benchmark::Counter::kAvgIterations);
}

void JpegtranTurn(benchmark::State& state)
{
    MakePicture();
    const std::string output = (Folder / "jpegtran.jpg").string();
    double cpu = 0;
    for (auto _ : state)
        if (Run({"/usr/bin/jpegtran", "-rotate", "90", "-copy", "all", "-outfile", output, Picture}, cpu) != 0)
            state.SkipWithError("jpegtran failed");
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

BENCHMARK(LoadPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(DjpegPpm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(LosslessTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(JpegtranTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // QOB_BENCH_KEEP=1 keeps the picture for a look with other tools.
    if (!std::getenv("QOB_BENCH_KEEP")) {
        std::error_code error;
        std::filesystem::remove_all(Folder, error);
    }
    return 0;
}
