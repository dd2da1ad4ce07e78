// Feeds bytes to the list-file reader as a .lst file. The follow-up a list asks for (a
// batch run, a slide show) is only recorded, never run: a fuzz input must not convert or
// overwrite files it names. The list read is then sorted in every order, stepped through
// and named as a list run would name its outputs.
#include <cstdint>
#include <string>

#include "collections/batch.h"
#include "collections/file_list.h"
#include "collections/list_file.h"
#include "core/settings_record.h"
#include "fuzz/fuzz_support.h"

namespace {

int FollowUp = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietPlatform();
    ListFileCommandHook = [](WindowHandle, int command) { FollowUp = command; };
    FollowUp = 0;
    Settings = SettingsRecord{};
    ResetCollectionsState();

    const int result = ReadFileList(nullptr, MemoryFilePath(data, size));

    const auto& entries = FileList.Entries;
    if ((result == 0) != !entries.empty() || entries.size() > MaxFileListEntries)
        __builtin_trap();
    if (result < 0 && FollowUp != 0)
        __builtin_trap();
    for (const FileEntry& entry : entries)
        if (entry.Name.size() > MaxListLine || entry.Name.find('\n') != std::string::npos)
            __builtin_trap();
    if (Settings.SlideShowDuration < 0 || Settings.DefaultJPEGQuality < 1 || Settings.DefaultJPEGQuality > 100)
        __builtin_trap();
    if (BatchOptions.ResizeMode == 1 && !(BatchOptions.ResizeFactor > 0.01 && BatchOptions.ResizeFactor <= 10.0))
        __builtin_trap();

    Settings.ForceListOrder = false;
    for (int order = -6; order <= 6; ++order) {
        Settings.SortOrder = order;
        FileList.ListOrderLocked = true;
        SortFileList();
        if (FileList.Entries.size() != entries.size())
            __builtin_trap();
    }
    std::string stepped;
    for (int step : {1, 5, -1, -5, 1, 3, -1}) {
        if (StepFileList(step, stepped) == 0 &&
            (FileList.Position < 0 || static_cast<std::size_t>(FileList.Position) >= entries.size()))
            __builtin_trap();
    }
    for (std::size_t k = 0; k < entries.size() && k < 64; ++k)
        (void)ListOutputName(entries[k].Name);
    return 0;
}
