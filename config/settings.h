// The Settings record (every QOB.INI value with its default) and the settings file:
// found and read once when the main window is created, written back with a backup copy
// when it is destroyed.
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

// What is shown at start when no file is named.
enum class OpeningMode : int { None = 0, Default = 1, Path = 2 };

struct SettingsRecord {
    std::string OpeningBitmap;          // "none", "default" or a picture path
    OpeningMode OpeningBitmapMode = OpeningMode::Default;
    std::string ZTreePath;              // ends with '/'
    std::string LastFileViewed;
    char SaveDirMode = 'C';             // 'C' last input directory, 'U' user path
    std::string SaveDir;                // ends with '/'
    bool GIFAnimation = false;
    bool CursorHotSpot = false;
    std::int16_t AnimationCount = 1;
    int DefaultJPEGQuality = 75;
    std::uint8_t DefaultViewFull = 0;   // 0 NORMAL, 1 FULL, 2 BIG
    int SlideShowDuration = 3000;       // milliseconds
    bool WarningFlag = false;
    bool ChangeInputDir = false;
    bool SlideShowBorder = false;
    bool SlideShowCursor = false;
    bool NextFileBorder = false;
    bool NextFileCursor = false;
    bool SaveExifHeaderToFile = false;
    bool ForceListOrder = true;
    int SortOrder = 1;
    int CropAspectRatio[2] = {0, 0};    // width, height
    bool SaveJPEGImmediate = false;
    std::uint16_t ZTreeBGColour[3] = {128, 128, 128}; // red, green, blue
    std::string SettingsPath;           // the file read; empty when none was found
    std::string ProgramDir;             // ends with '/'
    std::string HelpFilePath;
};

// Values of DefaultViewFull.
constexpr std::uint8_t NORMAL = 0, FULL = 1, BIG = 2;

extern SettingsRecord Settings;

#include "platform/platform.h"

// Reads the settings file. Returns the OpeningBitmapMode; `openingPath` receives the
// start-up picture when the mode is Path, and `openingKind` its file kind.
OpeningMode ReadConfig(WindowHandle window, std::string& openingPath, std::uint32_t& openingKind);

// Writes the settings file back after a backup copy. Always returns 0.
int SaveConfig(WindowHandle window);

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
