// The viewer's one FileList: the pictures of a folder (or the names of a list file) in the
// chosen order. The navigation commands and the slide show step through it; batch runs and
// thumbnail sheets walk it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct FileEntry {
    std::string Name;            // as found: a bare name from a folder scan, or a list file's line
    std::uint32_t Size = 0;      // low 32 bits of the file's size
    std::int64_t WriteTime = 0;  // last write, nanoseconds since the epoch
    bool HaveMetadata = false;   // size and time were read (only the orders that need them read them)
};

constexpr std::size_t MaxFileListEntries = 40000;
constexpr std::size_t FileMaskCount = 12;

// The masks of a folder scan, in scan order (the Setup Slide Show check boxes 1010 to 1021).
extern const std::array<const char*, FileMaskCount> FileMasks;

struct FileListRecord {
    std::vector<FileEntry> Entries;
    int Position = -1;           // the current entry; -1 before the first
    // The folder a scan reads and whose files the bare names of its entries are in; empty
    // for the process's current directory.
    std::string Directory;
    bool ListOrderLocked = false; // filled from a list file: ForceListOrder keeps its order
    std::string ListPath;        // the list file last read
    std::array<bool, FileMaskCount> FileTypeFlags{true, true, true, true, true, true,
                                                  true, true, true, true, true, true};
    std::string FileSpec;        // the user's mask, at most 99 characters
    bool FileSpecActive = false; // its first character is above a space
    std::uint32_t RandomState = 0; // the generator of the Random order
    unsigned ScanProgress = 0;   // which of "|\-/" the scan's title shows next
};

extern FileListRecord FileList;

// The list came from a list file: it is never rescanned from a folder (owned here, read
// and cleared by the shell).
extern bool ListMode;

// Before the first entry; the generator reseeded from the clock (low 16 bits of seconds).
void ResetFileListPosition();

// Rescans the folder with the masks. 1 when the scan completed, 0 when it stopped at
// MaxFileListEntries, -1 after a reported failure.
int BuildFileList(WindowHandle window);

// Sorts by the SortOrder setting (nothing for 0, or for a list file's order under
// ForceListOrder).
void SortFileList();

// Position = the first entry whose name equals the name part of `path`, letters compared
// without regard to case; -1 when none does.
void LocateCurrentFile(const std::string& path);

// Moves by `step` (+1, -1, +5, -5; anything else goes to the first entry) with the list's
// wrap-around rules and gives the entry's path in `path`. -1 when the list is empty.
int StepFileList(int step, std::string& path);

// The path by which entry `index` is opened: a scanned name inside the scanned folder, a
// list file's line or an absolute name as written.
std::string FileListPath(std::size_t index);

// For batch runs: the folder part of `path` becomes the scanned folder and the rest the
// FileSpec; then the folder is scanned.
int SetListDirectory(WindowHandle window, const std::string& path);

// The FileSpec text and whether it is in force.
void SetFileMask(const std::string& mask);

// The next value of the list's generator (0 to 32767).
int NextFileListRandom();

// The list empty, every type on, no FileSpec (test fixtures).
void ResetFileListState();
