// The Settings record: every QOB.INI value with its default. Plain data that the whole
// program reads; config/settings.h reads it from the settings file and writes it back.
// Settings of the operation dialogs that last for the run only are kept by their
// operations, not here.
#pragma once

#include <cstdint>
#include <string>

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
