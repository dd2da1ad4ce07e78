// Scanning and sorting a folder of 10,000 pictures (empty files named like JPEG, PNG and
// BMP pictures, with sizes and dates spread out): the scan reads names only, and the size
// and date orders read the metadata they need. The folder is made once in /tmp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "collections/file_list.h"
#include "core/settings_record.h"
#include "platform/headless/headless_platform.h"

namespace {

constexpr int Pictures = 10000;

const std::string& Folder()
{
    static const std::string folder = [] {
        auto platform = std::make_unique<HeadlessPlatform>();
        platform->EchoBoxes = false;
        platform->EchoStandardOutput = false;
        SetPlatform(std::move(platform));
        const std::string path = "/tmp/qob-bench-folder-" + std::to_string(getpid());
        std::filesystem::create_directories(path);
        const char* kinds[] = {".jpg", ".png", ".BMP", ".jpeg"};
        for (int k = 0; k < Pictures; ++k) {
            const std::string name = path + "/picture" + std::to_string((k * 7919) % Pictures) + kinds[k % 4];
            std::ofstream(name) << std::string(static_cast<std::size_t>(k % 97), 'x');
            std::filesystem::last_write_time(
                name, std::filesystem::file_time_type(std::chrono::seconds(1700000000 + (k * 104729) % 86400)));
        }
        std::atexit([] { std::filesystem::remove_all("/tmp/qob-bench-folder-" + std::to_string(getpid())); });
        return path;
    }();
    return folder;
}

void ScanAndSort(benchmark::State& state)
{
    const std::string& folder = Folder();
    Settings.SortOrder = static_cast<int>(state.range(0));
    Settings.ForceListOrder = true;
    for (auto _ : state) {
        ResetFileListState();
        FileList.Directory = folder;
        if (BuildFileList(nullptr) != 1 || FileList.Entries.size() != Pictures)
            state.SkipWithError("the scan did not list every picture");
        SortFileList();
        benchmark::DoNotOptimize(FileList.Entries.data());
    }
    state.SetItemsProcessed(state.iterations() * Pictures);
}

} // namespace

// Unsorted, by full path, by extension, random, by size, by date, and by date reversed.
BENCHMARK(ScanAndSort)->Arg(0)->Arg(1)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(-6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
