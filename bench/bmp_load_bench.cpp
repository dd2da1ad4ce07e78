// Loading a large 24-bit bitmap against reading its bytes: the load of an uncompressed
// file should cost little more than getting the file into memory.
//
// A 6000 x 4000 24-bit file is made once in /tmp. ReadFileIntoMemory reads it with
// read() into a new buffer each time; LoadBmpFile runs LoadImageFile on it
// through the load pipeline on the headless backend and frees the picture again. The
// ratios of the load to the reads are printed at the end; the aim is 1.5 or less against
// ReadFileIntoMemory.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "platform/headless/headless_platform.h"

namespace {

constexpr std::uint32_t Width = 6000, Height = 4000;
const char* const BenchFile = "/tmp/qob-bench-bmp-6000x4000.bmp";

void PutLe(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Writes the test file unless it is already there with the right size.
std::uint64_t MakeFile()
{
    const std::uint64_t stride = DibStride(Width, 24);
    const std::uint64_t size = 54 + stride * Height;
    struct stat info {};
    if (stat(BenchFile, &info) == 0 && static_cast<std::uint64_t>(info.st_size) == size)
        return size;
    std::uint8_t header[54] = {'B', 'M'};
    PutLe(header + 2, static_cast<std::uint32_t>(size), 4); // bfSize
    PutLe(header + 10, 54, 4);                               // bfOffBits
    PutLe(header + 14, 40, 4);                               // biSize
    PutLe(header + 18, Width, 4);                            // biWidth
    PutLe(header + 22, Height, 4);                           // biHeight
    PutLe(header + 26, 1, 2);                                // biPlanes
    PutLe(header + 28, 24, 2);                               // biBitCount
    FILE* file = std::fopen(BenchFile, "wb");
    if (!file)
        return 0;
    std::fwrite(header, 1, sizeof header, file);
    std::vector<std::uint8_t> row(stride);
    for (std::uint32_t y = 0; y < Height; ++y) {
        for (std::uint32_t x = 0; x < Width; ++x) {
            row[3 * x + 0] = static_cast<std::uint8_t>(x);
            row[3 * x + 1] = static_cast<std::uint8_t>(y);
            row[3 * x + 2] = static_cast<std::uint8_t>(x ^ y);
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
    return size;
}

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

void ReadFileIntoMemory(benchmark::State& state)
{
    const std::uint64_t size = MakeFile();
    for (auto _ : state) {
        const int fd = open(BenchFile, O_RDONLY | O_CLOEXEC);
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
        std::uint64_t done = 0;
        while (done < size) {
            const ssize_t got = read(fd, buffer.get() + done, size - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::uint64_t>(got);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.get());
        if (done != size)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(ReadFileIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadBmpFile(benchmark::State& state)
{
    const std::uint64_t size = MakeFile();
    QuietPlatform();
    for (auto _ : state) {
        CurrentImage.FileKind = 0;
        std::string path = BenchFile;
        if (LoadImageFile(nullptr, path) < 0)
            state.SkipWithError("load failed");
        FreeDib();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(LoadBmpFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping each benchmark's real time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median, reported after the single runs, is kept.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                Times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    std::map<std::string, std::pair<double, double>> Times; // real, processor
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // On a busy machine the real times include waiting for the processor; the processor
    // times show the work alone.
    const auto load = reporter.Times.find("LoadBmpFile");
    for (const char* baseline : {"ReadFileIntoMemory"}) {
        const auto read = reporter.Times.find(baseline);
        if (read == reporter.Times.end() || load == reporter.Times.end() || read->second.first <= 0 ||
            read->second.second <= 0)
            continue;
        std::printf("LoadBmpFile / %s = %.2f in real time, %.2f in processor time\n", baseline,
                    load->second.first / read->second.first, load->second.second / read->second.second);
    }
    std::remove(BenchFile);
    return 0;
}
