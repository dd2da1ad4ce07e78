// File Information and System Resources, with this machine's facts.
//
// File facts come from statx: the size, the birth time (where the file system keeps one),
// the last access and the last change, and the attribute letters mapped to what Linux has:
// A a regular file (every new or changed file carries the archive mark), C compressed
// (the file system's compression flag), D a directory, H a name beginning with '.', R a
// file the user may not write, S anything that is neither file nor directory (a device, a
// FIFO, a socket), T never (no temporary files of that kind here).
//
// System facts come from /proc/meminfo, uname, sysconf and the mount table: the memory
// lines give MemTotal and MemAvailable, the virtual lines the commit limit and what is
// left of it; the report has no system directory and no application address range here,
// and names the processor's architecture where a number stood.
#include "shell/file_info.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/stat.h>
#include <mntent.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/current_image.h"
#include "core/messages.h"
#include "core/text.h"
#include "exif/exif_report.h"
#include "formats/jpeg.h"
#include "shell/shell_state.h"

namespace {

// The file's facts; a fact a call could not give stays empty.
struct FileFacts {
    bool Known = false;
    std::uint64_t Size = 0;
    std::string Attributes = "_ _ _ _ _ _ _";
    std::optional<std::time_t> Created, Accessed, Written;
};

FileFacts ReadFileFacts(const std::string& path)
{
    FileFacts facts;
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return facts;
    facts.Known = true;
    facts.Size = info.stx_size;
    const mode_t type = info.stx_mode & S_IFMT;
    const std::string_view name = FileNamePart(path);
    const char letters[7] = {
        type == S_IFREG ? 'A' : '_',
        (info.stx_attributes & STATX_ATTR_COMPRESSED) ? 'C' : '_',
        type == S_IFDIR ? 'D' : '_',
        !name.empty() && name[0] == '.' ? 'H' : '_',
        access(path.c_str(), W_OK) != 0 ? 'R' : '_',
        type != S_IFREG && type != S_IFDIR ? 'S' : '_',
        '_',
    };
    facts.Attributes.clear();
    for (char letter : letters) {
        if (!facts.Attributes.empty())
            facts.Attributes += ' ';
        facts.Attributes += letter;
    }
    if ((info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec != 0)
        facts.Created = static_cast<std::time_t>(info.stx_btime.tv_sec);
    if (info.stx_mask & STATX_ATIME)
        facts.Accessed = static_cast<std::time_t>(info.stx_atime.tv_sec);
    if (info.stx_mask & STATX_MTIME)
        facts.Written = static_cast<std::time_t>(info.stx_mtime.tv_sec);
    return facts;
}

// The picture's name as shown: for a picture opened from a thumbnail sheet, from the
// title's 17th character up to the first blank after a '.'; otherwise the path's name part.
std::string ShownName(const std::string& path)
{
    if (ThumbnailMode == 2) {
        const std::string& title = CurrentImage.Title;
        if (title.size() <= 16)
            return {};
        std::string name = title.substr(16);
        const std::size_t dot = name.find('.');
        if (dot != std::string::npos) {
            const std::size_t blank = name.find(' ', dot);
            if (blank != std::string::npos)
                name.resize(blank);
        }
        return name;
    }
    return std::string(FileNamePart(path));
}

} // namespace

std::string FileTimeText(std::optional<std::time_t> time)
{
    if (!time)
        return "Not Determined";
    std::tm local{};
    if (!localtime_r(&*time, &local))
        return "Not Determined";
    return FormatText("%2d/%02d/%02d %2d:%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year % 100,
                      local.tm_hour, local.tm_min, local.tm_sec & ~1);
}

int ShowFileInformation(WindowHandle window, const std::string& path)
{
    const CurrentImageRecord& image = CurrentImage;
    const FileFacts facts = ReadFileFacts(path);
    const std::string name = ShownName(path);
    InfoFileName = name;
    const bool capture = name.size() >= 7 && StartsWithNoCase(name, "Capture");

    std::string text = FormatText(
        "Information on file: %s\n\nFile Pathname: %s\nDimensions: %d * %d * %d bits per pixel\n"
        "Using %ld bytes of screen memory\n",
        name.c_str(), capture ? "Nil" : FilePathname.c_str(), image.Width, image.Height,
        static_cast<int>(image.FileBitsPerPixel),
        static_cast<long>(DibStride(image.Width, image.BitsPerPixel) * image.Height));
    if (!capture) {
        // A file that went after it was loaded has no facts to show.
        if (facts.Known)
            text += FormatText("Filesize = %ld Bytes\n", static_cast<long>(facts.Size));
        else
            text += "Filesize = Not Determined\n";
        text += FormatText("Attributes = %s\n", facts.Attributes.c_str());
        text += FormatText("File creation time = %s\n", FileTimeText(facts.Created).c_str());
        text += FormatText("File last accessed = %s\n", FileTimeText(facts.Accessed).c_str());
        text += FormatText("File time last written = %s\n", FileTimeText(facts.Written).c_str());
    }
    if (!image.FileTypeText.empty())
        text += FormatText("File type = %s\n", image.FileTypeText.c_str());
    if (!image.ApplicationText.empty())
        text += FormatText("Application = %s\n", image.ApplicationText.c_str());
    if (!image.CommentText.empty())
        text += FormatText("File comment = \n%s\n", image.CommentText.c_str());

    if (image.FileKind == 4 && JpegExifFlag) {
        InfoCreationTime = FileTimeText(facts.Created);
        InfoFileSize = static_cast<std::int64_t>(facts.Size);
        text += "\n\nShow more detail?\n";
        const int answer =
            ThePlatform().MessageBox(window, text, "QOB File Information", MB_ICONINFORMATION | MB_YESNO);
        return answer == IDYES ? 1 : 0;
    }
    ThePlatform().MessageBox(window, text, "QOB File Information", MB_ICONINFORMATION | MB_OK);
    return 1;
}

void FileInformationCommand(WindowHandle window)
{
    if (ShowFileInformation(window, CurrentPath) == 1 && CurrentImage.FileKind == 4 && JpegExifFlag)
        ShowExifReport(window, CurrentPath);
}

// --- System Resources ---------------------------------------------------------------------

namespace {

constexpr std::uint64_t Megabyte = 1u << 20;

// The kB figures of /proc/meminfo by name.
std::uint64_t MeminfoKb(const std::string& meminfo, const char* key)
{
    const std::string prefix = std::string(key) + ":";
    const std::size_t at = meminfo.find(prefix);
    if (at == std::string::npos)
        return 0;
    return std::strtoull(meminfo.c_str() + at + prefix.size(), nullptr, 10);
}

std::string Asctime(const std::tm& time)
{
    char buffer[64];
    return std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y\n", &time) ? buffer : "\n";
}

// The kind of drive a mount is, by its file system; nullptr for the system's own
// file systems (processes, devices, control groups ...), which are no drives.
const char* DriveType(const std::string& fileSystem, const std::string& source)
{
    static const char* const network[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs"};
    for (const char* name : network)
        if (fileSystem == name)
            return "Network drive";
    if (fileSystem == "iso9660" || fileSystem == "udf")
        return "CD-ROM   drive";
    if (fileSystem == "ramfs")
        return "RAM disk";
    if (!source.empty() && source[0] == '/')
        return "Local hard disk";
    if (fileSystem == "overlay" || fileSystem == "btrfs" || fileSystem == "zfs")
        return "Local hard disk";
    return nullptr;
}

} // namespace

SystemFacts GatherSystemFacts()
{
    SystemFacts facts;
    std::ifstream file("/proc/meminfo");
    std::stringstream content;
    content << file.rdbuf();
    const std::string meminfo = content.str();
    const std::uint64_t total = MeminfoKb(meminfo, "MemTotal"), available = MeminfoKb(meminfo, "MemAvailable");
    const std::uint64_t limit = MeminfoKb(meminfo, "CommitLimit"), committed = MeminfoKb(meminfo, "Committed_AS");
    facts.MemoryLoad = total ? static_cast<unsigned>((total - std::min(available, total)) * 100 / total) : 0;
    facts.PhysicalMb = total * 1024 / Megabyte;
    facts.FreePhysicalMb = available * 1024 / Megabyte;
    facts.VirtualMb = limit * 1024 / Megabyte;
    facts.FreeVirtualMb = (limit - std::min(committed, limit)) * 1024 / Megabyte;

    struct utsname system {};
    if (uname(&system) == 0) {
        facts.SystemName = system.sysname;
        std::sscanf(system.release, "%d.%d.%d", &facts.Version[0], &facts.Version[1], &facts.Version[2]);
        facts.Processor = system.machine;
    }
    facts.PageSize = sysconf(_SC_PAGESIZE);

    const std::time_t now = std::time(nullptr);
    std::tm utc{}, local{};
    gmtime_r(&now, &utc);
    localtime_r(&now, &local);
    facts.SystemTime = Asctime(utc);
    facts.LocalTime = Asctime(local);

    if (FILE* mounts = setmntent("/proc/self/mounts", "r")) {
        while (const mntent* entry = getmntent(mounts)) {
            const char* type = DriveType(entry->mnt_type, entry->mnt_fsname);
            struct statvfs space {};
            if (!type || statvfs(entry->mnt_dir, &space) != 0 || space.f_blocks == 0)
                continue;
            DriveFacts drive;
            drive.Root = entry->mnt_dir;
            drive.Type = type;
            drive.FileSystem = entry->mnt_type;
            drive.Name = entry->mnt_fsname;
            // In 64 bits, so disks of any size come out right.
            drive.SizeMb = static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize / Megabyte;
            drive.FreeMb = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize / Megabyte;
            facts.Drives.push_back(drive);
        }
        endmntent(mounts);
    }
    return facts;
}

std::string SystemResourcesText(const SystemFacts& facts)
{
    std::string text;
    text += FormatText("Memory in Use:\t\t%u%%\n", facts.MemoryLoad);
    text += FormatText("Physical Memory:\t\t%lluMb\n", static_cast<unsigned long long>(facts.PhysicalMb));
    text += FormatText("Free Physical Memory:\t%lluMb\n", static_cast<unsigned long long>(facts.FreePhysicalMb));
    text += FormatText("Virtual Memory:\t\t%lluMb\n", static_cast<unsigned long long>(facts.VirtualMb));
    text += FormatText("Free Virtual Memory:\t%lluMb\n", static_cast<unsigned long long>(facts.FreeVirtualMb));
    text += FormatText("Operating System:\t\t%s %d:%d:%d\n", facts.SystemName.c_str(), facts.Version[0],
                       facts.Version[1], facts.Version[2]);
    text += FormatText("\nPage Size:\t\t%ldKb\n", facts.PageSize / 1024);
    text += "System Time:\t\t" + facts.SystemTime;
    text += "Local Time:\t\t" + facts.LocalTime;
    text += FormatText("Processor Type:\t\t%s\n\nDisk Drive Information:\n", facts.Processor.c_str());
    for (const DriveFacts& drive : facts.Drives)
        text += FormatText("Drive %s\tSize: %lluMb, Free: %lluMb,\tType: <%s>\t%s\tName: <%s>\n", drive.Root.c_str(),
                           static_cast<unsigned long long>(drive.SizeMb), static_cast<unsigned long long>(drive.FreeMb),
                           drive.FileSystem.c_str(), drive.Type.c_str(), drive.Name.c_str());
    return text;
}

void ShowSystemResources(WindowHandle window)
{
    Platform& desk = ThePlatform();
    desk.SetWindowTitle(window, "Gathering System Information - Please Wait!!");
    const std::string text = SystemResourcesText(GatherSystemFacts());
    ShowWarning(window, text, "System Info", MB_ICONINFORMATION);
    const std::string& title = CurrentImage.Title;
    desk.SetWindowTitle(window, !title.empty() && title[0] == ' ' ? "Quobrix" : title);
}
