// The growth of the process's peak resident memory over a piece of work, for tests that a
// few bytes of a file cannot make the program take a large amount of memory. The peak is
// reset through /proc/self/clear_refs first, so a larger peak of an earlier test does not
// hide the work's own.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace peak_memory {

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS").
inline std::uint64_t StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

} // namespace peak_memory

// How far the peak resident memory rose above the memory resident when `work` started;
// nothing when the peak cannot be reset on this machine.
template <typename Work>
std::optional<std::uint64_t> PeakMemoryGrowth(Work&& work)
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush))
            return std::nullopt;
    }
    const std::uint64_t before = peak_memory::StatusBytes("VmRSS");
    if (before == 0)
        return std::nullopt;
    work();
    const std::uint64_t peak = peak_memory::StatusBytes("VmHWM");
    return peak > before ? peak - before : 0;
}
