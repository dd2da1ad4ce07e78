// The settings file QOB.INI: found and read once when the main window is created into the
// Settings record (core/settings_record.h), written back with a backup copy when it is
// destroyed.
//
// Locations, in the order searched: $XDG_CONFIG_HOME/quobrix/ (default ~/.config/quobrix/),
// each directory of $QOB_CONFIG_PATH (':'-separated), then the program's directory.
// A new file is written to the first of these.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_record.h"
#include "platform/platform.h"

// Reads the settings file. Returns the OpeningBitmapMode; `openingPath` receives the
// start-up picture when the mode is Path, and `openingKind` its file kind.
OpeningMode ReadConfig(WindowHandle window, std::string& openingPath, std::uint32_t& openingKind);

// Writes the settings file back after a backup copy. Always returns 0.
int SaveConfig(WindowHandle window);

// No held warning (test fixtures).
void ResetConfigState();

// The "could not be found" warning of ReadConfig is held until the command line is parsed
// (so that a batch run logs it instead of showing a box); this shows it, once.
void ShowHeldConfigWarning(WindowHandle window);

// --- The parts of ReadConfig and SaveConfig, open to tests and the fuzz target ---

// ParseConfigFile's answer when the file cannot be opened (the modes are 0, 1 and 2).
constexpr int ConfigCouldNotOpen = 3;

// The settings file's name in each location.
inline constexpr const char* ConfigFileName = "QOB.INI";

// The places where the settings file `name` is looked for, in the order searched. A new
// file is written to the first.
std::vector<std::string> ConfigCandidates(const std::string& name);

// The user's own settings folder, for the program's other files when the program's folder
// cannot be written: the folder of the settings file in use unless that is the program's
// folder, else the folder of the first place searched. Ends with '/'; empty when none is
// known.
std::string UserSettingsFolder();

// Reads the first candidate that opens. Returns its mode, or ConfigCouldNotOpen when none
// did (SettingsPath is then empty).
int FindConfig(const std::string& name, std::string& openingPath, std::uint32_t& openingKind);

// Reads one settings file into Settings. Returns the OpeningBitmapMode found (0, 1, 2) or
// ConfigCouldNotOpen; on success SettingsPath is `path`. When the mode is Path, the
// start-up picture and its file kind are handed back.
int ParseConfigFile(const std::string& path, std::string& openingPath, std::uint32_t& openingKind);
int ParseConfigFile(const std::string& path);

// Writes the whole settings file, every line in its place, from Settings.
void WriteConfig(std::ostream& out);

// '0'..'9' give 0..9, 'A'..'F' and 'a'..'f' give 10..15, anything else -1.
int HexDigitValue(char c);

// Reads "W:H" (any non-digits between) into Settings.CropAspectRatio; a missing number
// leaves its field as it was.
void ParseCropAspectRatio(std::string_view value);
