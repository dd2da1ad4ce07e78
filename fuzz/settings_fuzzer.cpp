// Feeds bytes to the settings-file reader as a QOB.INI, then writes the settings back as
// the program does at exit. Every written line must be short enough for the reader to
// take it whole, so nothing read from one file can turn into a setting of its own.
#include <cstdint>
#include <sstream>
#include <string>

#include "config/settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Settings = SettingsRecord{};
    std::string openingPath;
    std::uint32_t openingKind = 0;
    ParseConfigFile(MemoryFilePath(data, size), openingPath, openingKind);

    std::ostringstream text;
    WriteConfig(text);
    // What was written reads back without complaint.
    const std::string written = text.str();
    ParseConfigFile(MemoryFilePath(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));

    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 479)
            __builtin_trap();
    return 0;
}
