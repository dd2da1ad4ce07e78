/*
 * Builds, orders and walks the one FileList. BuildFileList scans Directory and keeps the names
 * that match either FileSpec or the enabled FileMasks. SortFileList orders the entries by
 * Settings.SortOrder and reads sizes and times only when the order needs them. StepFileList then
 * moves Position and turns the entry into an openable path through FileListPath. All of these
 * share the global FileList and ListMode. The Random order depends on NextFileListRandom, which
 * ResetFileListPosition seeds.
 */
#include "collections/file_list.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <ctime>
#include <memory>

#include "core/current_image.h"
#include "core/messages.h"
#include "core/settings_record.h"
#include "core/text.h"

// The index of each mask matches the index of its flag in FileTypeFlags, and mask order is bucket
// order in the scan.
const std::array<const char*, FileMaskCount> FileMasks = {
    "*.BMP", "*.RLE", "*.GIF", "*.PCX", "*.JPG", "*.JPEG", "*.TIF", "*.TGA", "*.PNG", "*.CUR", "*.ANI", "*.ICO",
};

FileListRecord FileList;
bool ListMode = false;

namespace {

void RestoreWindowTitle(WindowHandle window)
{
    ThePlatform().SetWindowTitle(window, CurrentImage.Title);
}

// "Loading Files into Memory |", the last character turning by one step a mask.
void ShowScanProgress(WindowHandle window)
{
    static constexpr char Spinner[] = {'|', '\\', '-', '/'};
    // ScanProgress counts up on every call and the modulo picks the character, so a wrap of the
    // unsigned counter is harmless. For example, a count of 5 shows '\\'.
    const char c = Spinner[FileList.ScanProgress++ % 4];
    ThePlatform().SetWindowTitle(window, FormatText("Loading Files into Memory %c", c));
}

std::string FolderOf(const std::string& directory)
{
    // An empty Directory means the process's current directory.
    return directory.empty() ? std::string(".") : directory;
}

// Reads the size and last-write time of an entry that does not have them yet. A file that
// cannot be examined counts as empty and as old as the epoch.
void ReadMetadata(FileEntry& entry, const std::string& path)
{
    if (entry.HaveMetadata)
        return;
    // The flag is set before stat, so a file that cannot be examined is not tried again. It keeps
    // Size 0 and WriteTime 0.
    entry.HaveMetadata = true;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return;
    // Only the low 32 bits are kept, so a 5 GiB file sorts as if it held 1 GiB.
    entry.Size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(info.st_size));
    // Seconds and nanoseconds are combined into one count, so two files written within the same
    // second still order correctly.
    entry.WriteTime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    // Bytes are compared after tolower. When one name is a prefix of the other, the shorter one
    // sorts first, so "abc" comes before "ABCd".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        const int ca = std::tolower(static_cast<unsigned char>(a[k]));
        const int cb = std::tolower(static_cast<unsigned char>(b[k]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view LastCharacters(std::string_view text, std::size_t count)
{
    // The min keeps the subtraction from underflowing, so a name shorter than `count` is returned
    // whole.
    return text.substr(text.size() - std::min(count, text.size()));
}

// The comparison of two entries by the magnitude of the order (Random is not sorted this
// way but shuffled).
int CompareEntries(const FileEntry& a, const FileEntry& b, int order)
{
    // Order 3 compares the last four characters, so "x.jpg" and "y.jpg" tie on ".jpg" and fall
    // back to the full name. "a.jpeg" compares as "jpeg". Order 4 and any unknown order compare as
    // equal.
    switch (order) {
    case 1: return CompareNoCase(a.Name, b.Name);
    case 2: return CompareNoCase(FileNamePart(a.Name), FileNamePart(b.Name));
    case 3: {
        const int ends = CompareNoCase(LastCharacters(a.Name, 4), LastCharacters(b.Name, 4));
        return ends != 0 ? ends : CompareNoCase(a.Name, b.Name);
    }
    case 5: return a.Size == b.Size ? 0 : (a.Size > b.Size ? 1 : -1);
    case 6: return a.WriteTime == b.WriteTime ? 0 : (a.WriteTime > b.WriteTime ? 1 : -1);
    default: return 0;
    }
}

// A Fisher-Yates shuffle driven by the list's generator: every order equally likely (a
// sort with a comparator that answers at random gives neither that nor a defined result).
void ShuffleEntries(std::vector<FileEntry>& entries)
{
    // This is the standard descending form: entry k-1 swaps with a random index in [0, k). It
    // stops at 2 because a single entry has nothing to swap with.
    for (std::size_t k = entries.size(); k > 1; --k) {
        // 30 bits from two draws, so that lists longer than 32768 are shuffled throughout.
        const std::uint32_t draw = (static_cast<std::uint32_t>(NextFileListRandom()) << 15) |
                                   static_cast<std::uint32_t>(NextFileListRandom());
        std::swap(entries[k - 1], entries[draw % k]);
    }
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

int NextFileListRandom()
{
    // The state is unsigned and wraps modulo 2^32. Bits 16 to 30 of the new state are returned.
    FileList.RandomState = FileList.RandomState * 214013u + 2531011u;
    return static_cast<int>((FileList.RandomState >> 16) & 0x7FFF);
}

void ResetFileListPosition()
{
    FileList.Position = -1;
    // Position -1 means the next +1 step lands on entry 0.
    FileList.RandomState = static_cast<std::uint32_t>(std::time(nullptr)) & 0xFFFF;
}

void SetFileMask(const std::string& mask)
{
    FileList.FileSpec = mask;
    // The text is truncated to 99 characters before the first-character test.
    LimitText(FileList.FileSpec, 99);
    // A mask that starts with a space or control character is kept as text but ignored. Bytes
    // above 127 count as active because of the unsigned cast.
    FileList.FileSpecActive = !FileList.FileSpec.empty() && static_cast<unsigned char>(FileList.FileSpec[0]) > 32;
}

int BuildFileList(WindowHandle window)
{
    FileListRecord& list = FileList;
    // Every return path below restores this cursor and the window title.
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    list.Entries.clear();
    list.ListOrderLocked = false;

    auto fail = [&](const std::string& name) {
        ShowWarning(window,
                    FormatText("File not found for line %d in list file: %s", static_cast<int>(list.Entries.size()),
                               name.c_str()),
                    "ReadFileList");
        RestoreWindowTitle(window);
        ThePlatform().SetCursor(oldCursor);
        return -1;
    };

    const bool anyType = std::any_of(list.FileTypeFlags.begin(), list.FileTypeFlags.end(), [](bool on) { return on; });
    // With no usable FileSpec and every type flag off, nothing could match, so the scan is
    // reported as a failure.
    if (!list.FileSpecActive && !anyType)
        return fail(list.FileSpec);

    // One pass over the folder reads the names only; each name goes to the bucket of the
    // first mask it matches, and the buckets in mask order give the scan order.
    const std::string folder = FolderOf(list.Directory);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return fail(list.FileSpecActive ? list.FileSpec : std::string(FileMasks[0]));

    std::array<std::vector<std::string>, FileMaskCount> buckets;
    while (const dirent* found = readdir(dir.get())) {
        const char* name = found->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // FileMaskCount serves as the value for "matched nothing".
        std::size_t mask = FileMaskCount;
        if (list.FileSpecActive) {
            // FNM_CASEFOLD matches letters regardless of case, so "pic.jpg" fits "*.JPG".
            if (fnmatch(list.FileSpec.c_str(), name, FNM_CASEFOLD) == 0)
                mask = 0;
        } else {
            // Only the first enabled mask that a name matches counts, so each name lands in one
            // bucket.
            for (std::size_t p = 0; p < FileMaskCount; ++p)
                if (list.FileTypeFlags[p] && fnmatch(FileMasks[p], name, FNM_CASEFOLD) == 0) {
                    mask = p;
                    break;
                }
        }
        if (mask == FileMaskCount)
            continue;
        // Sub-folders are not listed, even when named like a picture.
        if (found->d_type == DT_DIR)
            continue;
        // Some file systems report DT_UNKNOWN, and a link may point to a folder, so both cases are
        // checked with stat.
        if ((found->d_type == DT_UNKNOWN || found->d_type == DT_LNK) &&
            IsFolder(folder + "/" + name))
            continue;
        buckets[mask].emplace_back(name);
    }
    dir.reset();

    for (std::size_t p = 0; p < FileMaskCount; ++p) {
        // A FileSpec puts every match in bucket 0, so the other buckets are empty and are skipped.
        if (list.FileSpecActive && p > 0)
            break;
        ShowScanProgress(window);
        for (std::string& name : buckets[p]) {
            // Reaching the cap returns 0 and keeps the entries gathered so far.
            if (list.Entries.size() >= MaxFileListEntries) {
                ThePlatform().SetCursor(oldCursor);
                RestoreWindowTitle(window);
                return 0;
            }
            // Metadata is left unread; SortFileList reads it only for orders 5 and 6.
            FileEntry entry;
            entry.Name = std::move(name);
            list.Entries.push_back(std::move(entry));
        }
    }
    RestoreWindowTitle(window);
    ThePlatform().SetCursor(oldCursor);
    return 1;
}

void SortFileList()
{
    FileListRecord& list = FileList;
    const int order = Settings.SortOrder;
    if (order == 0)
        return;
    // A list file's own order survives when ForceListOrder is set.
    if (Settings.ForceListOrder && list.ListOrderLocked)
        return;
    const CursorShape oldCursor = ThePlatform().SetCursor(CursorShape::Wait);
    // A negative SortOrder uses the same comparison reversed, so -5 puts the largest file first.
    const int magnitude = order < 0 ? -order : order;
    if (magnitude == 4) {
        ShuffleEntries(list.Entries);
    } else {
        if (magnitude == 5 || magnitude == 6)
            for (std::size_t k = 0; k < list.Entries.size(); ++k)
                ReadMetadata(list.Entries[k], FileListPath(k));
        const bool reversed = order < 0;
        // With a stable sort, entries that compare equal keep their scan order. This holds in both
        // directions, because the reversed test is c > 0 rather than a negation of c < 0.
        std::stable_sort(list.Entries.begin(), list.Entries.end(),
                         [magnitude, reversed](const FileEntry& a, const FileEntry& b) {
                             const int c = CompareEntries(a, b, magnitude);
                             return reversed ? c > 0 : c < 0;
                         });
    }
    ThePlatform().SetCursor(oldCursor);
}

void LocateCurrentFile(const std::string& path)
{
    // Only name parts are compared, so a file with the same name in another folder also counts as
    // a match.
    const std::string_view name = FileNamePart(path);
    FileList.Position = -1;
    for (std::size_t k = 0; k < FileList.Entries.size(); ++k)
        if (CompareNoCase(FileNamePart(FileList.Entries[k].Name), name) == 0) {
            FileList.Position = static_cast<int>(k);
            return;
        }
}

int StepFileList(int step, std::string& path)
{
    FileListRecord& list = FileList;
    const int count = static_cast<int>(list.Entries.size());
    // A position left over from a longer list is brought inside this one first.
    int old = list.Position;
    if (old >= count)
        old = count - 1;
    // With 10 entries: +1 from 9 goes to 0, +5 from 3 goes to 8, and +5 from 4 goes to 0. -5 from
    // 2 stops at 0, and -1 from 0 wraps to 9.
    int next;
    switch (step) {
    case 1: next = old >= count - 1 ? 0 : old + 1; break;
    case 5: next = old + 5 >= count - 1 ? 0 : old + 5; break;
    case -5: next = old - 5 < 0 ? 0 : old - 5; break;
    case -1: next = old == 0 ? count - 1 : old - 1; break;
    default: next = 0; break;
    }
    // Position is written even for an empty list, where it can become 0 or -2 before the -1
    // return.
    list.Position = next;
    if (count <= 0)
        return -1;
    // A step of -1 from -1 gives -2, which this line corrects to the first entry.
    if (list.Position < 0 || list.Position >= count)
        list.Position = 0;
    path = FileListPath(static_cast<std::size_t>(list.Position));
    return 0;
}

std::string FileListPath(std::size_t index)
{
    const FileEntry& entry = FileList.Entries[index];
    // List-file lines and absolute names are opened exactly as written.
    if (ListMode || FileList.Directory.empty() || entry.Name.empty() || entry.Name.front() == '/')
        return entry.Name;
    std::string path = FileList.Directory;
    // Directory is non-empty here, so back() is valid.
    if (path.back() != '/')
        path += '/';
    return path + entry.Name;
}

int SetListDirectory(WindowHandle window, const std::string& path)
{
    // Without a slash, Directory keeps its previous value and the whole path becomes the mask.
    // With a slash, Directory keeps the trailing slash.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        SetFileMask(path);
    } else {
        FileList.Directory = path.substr(0, slash + 1);
        SetFileMask(path.substr(slash + 1));
    }
    return BuildFileList(window);
}

void ResetFileListState()
{
    // The default member values turn every type flag back on.
    FileList = FileListRecord{};
    ListMode = false;
}
