// Feeds bytes to the settings-file reader as a QOB.INI, then writes the settings back as
// the program does at exit. Every written line must be short enough for the reader to
// take it whole, so nothing read from one file can turn into a setting of its own.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string stem = "/tmp/qob-fuzz-" + std::to_string(getpid()) + "-settings";
    const std::string input = stem + ".ini";
    const std::string output = stem + "-out.ini";
    if (std::FILE* file = std::fopen(input.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }

    Settings = SettingsRecord{};
    std::string openingPath;
    std::uint32_t openingKind = 0;
    ParseConfigFile(input, openingPath, openingKind);
    std::remove(input.c_str());

    std::ostringstream text;
    WriteConfig(text);
    {
        std::ofstream out(output, std::ios::binary);
        out << text.str();
    }
    // What was written reads back without complaint.
    ParseConfigFile(output);
    std::remove(output.c_str());

    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 479)
            __builtin_trap();
    return 0;
}
