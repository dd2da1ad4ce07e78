// The two read-only reports of the main window: File Information about the current
// picture (right mouse button), which leads on to the Exif report for a JPEG photo, and
// System Resources (command 400, Tab) about memory, the system and the mounted drives.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// A file time as "%2d/%02d/%02d %2d:%02d:%02d" (day, month, year modulo 100, hour, minute,
// second) in the local time zone; seconds in two-second steps, as the report has always
// shown them. "Not Determined" when the time is not known.
std::string FileTimeText(std::optional<std::time_t> time);

// The File Information box for `path`. 1 when shown and, for a JPEG photo with camera data,
// answered Yes; 0 when answered No.
int ShowFileInformation(WindowHandle window, const std::string& path);

// The right click: File Information, then the Exif report when asked for.
void FileInformationCommand(WindowHandle window);

// What System Resources shows, as this machine tells it.
struct DriveFacts {
    std::string Root;        // the mount point
    std::string Type;        // "Local hard disk", "Network drive", "CD-ROM   drive", "RAM disk"
    std::string FileSystem;  // the file system's name
    std::string Name;        // the device or share mounted there
    std::uint64_t SizeMb = 0;
    std::uint64_t FreeMb = 0;
};
struct SystemFacts {
    unsigned MemoryLoad = 0;          // per cent of physical memory in use
    std::uint64_t PhysicalMb = 0;     // MemTotal
    std::uint64_t FreePhysicalMb = 0; // MemAvailable
    std::uint64_t VirtualMb = 0;      // CommitLimit: what may be promised to programs
    std::uint64_t FreeVirtualMb = 0;  // CommitLimit - Committed_AS
    std::string SystemName;           // uname: "Linux"
    int Version[3] = {0, 0, 0};       // the kernel release's numbers
    long PageSize = 0;                // bytes
    std::string SystemTime;           // asctime form, UTC (ends with a line feed)
    std::string LocalTime;            // the same in local time
    std::string Processor;            // the machine's architecture ("x86_64")
    std::vector<DriveFacts> Drives;
};

SystemFacts GatherSystemFacts();
// The report's text for those facts.
std::string SystemResourcesText(const SystemFacts& facts);
// Command 400.
void ShowSystemResources(WindowHandle window);
