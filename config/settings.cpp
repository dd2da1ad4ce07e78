// The settings file QOB.INI: one "Key=value" line a setting, read once when the main window
// is created and written back whole, after a backup copy, when it is destroyed.
//
// Reading follows the file's long-standing rules, quirks included, so that files written
// by hand keep meaning what they meant: a key must start the line and is compared without
// regard to case over its own length with its '='; a line is read 479 characters at a
// time (a longer line goes on as a line of its own); TRUE/FALSE values are TRUE exactly
// when they start with an upper-case 'T'; unknown keys and malformed values are ignored
// without a word; the later of two lines wins.
//
// Writing goes through SafeFileWriter, so a failed write leaves the old file in place. A
// text value that the reader could not give back as it is (it holds a line break, or its
// line is longer than the reader's 479 characters, whose rest would be read as a setting
// of its own) is written as its key with an empty value.
#include "config/settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <sys/stat.h>

#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/safe_file.h"
#include "core/text.h"

namespace {

// A line is read into a buffer of this size: 479 characters and the terminating zero.
constexpr int LineBufferSize = 480;

// The "could not be found" warning waiting for ShowHeldConfigWarning; empty when none.
std::string HeldConfigWarning;

// The directory of the running program, ending with '/'; empty when it cannot be learnt.
std::string RunningProgramDir()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return std::string(DirectoryPart(self.string()));
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The leading decimal integer of `text` as the C library's atoi reads it (white space,
// a sign, digits), saturated to the range of int instead of overflowing.
int LeadingInteger(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

// The rest of a line kept by a key that takes text: trailing line feeds and spaces go.
std::string TextValue(std::string_view value)
{
    std::string text(value);
    TrimTrailingBlanks(text);
    return text;
}

bool IsTrue(std::string_view value)
{
    return !value.empty() && value.front() == 'T';
}

// One component of ZTreeBGColour from two hexadecimal digits: (16 x first + second)
// taken modulo 256 into 0..255 (a character that is no digit counts -1).
std::uint16_t ColourComponent(char high, char low)
{
    const int sum = 16 * HexDigitValue(high) + HexDigitValue(low);
    return static_cast<std::uint16_t>(((sum % 256) + 256) % 256);
}

// Applies one line of the settings file. The keys are tried in this order; the first
// that starts the line handles it.
void ApplyConfigLine(std::string_view line, int& mode, std::string& openingPath, std::uint32_t& openingKind)
{
    auto key = [&line](std::string_view name) { return StartsWithNoCase(line, name); };
    auto valueAfter = [&line](std::string_view name) { return line.substr(name.size()); };

    if (key("OpeningBitmap=")) {
        const std::string_view value = valueAfter("OpeningBitmap=");
        if (StartsWithNoCase(value, "none")) {
            mode = static_cast<int>(OpeningMode::None);
            Settings.OpeningBitmap = "none";
        } else if (StartsWithNoCase(value, "default")) {
            mode = static_cast<int>(OpeningMode::Default);
            Settings.OpeningBitmap = "default";
        } else {
            const std::string path = TextValue(value);
            if (path.empty())
                return;
            std::uint32_t kind = 0;
            if (FileKindFromName(path, kind) == 0) {
                mode = static_cast<int>(OpeningMode::Path);
                Settings.OpeningBitmap = path;
                openingPath = path;
                openingKind = kind;
            } else {
                mode = static_cast<int>(OpeningMode::Default);
                Settings.OpeningBitmap = "default";
            }
        }
        Settings.OpeningBitmapMode = static_cast<OpeningMode>(mode);
    } else if (key("ZTreePath=")) {
        // An empty value stays empty: a lone "/" would send the file-manager link to the
        // root folder.
        Settings.ZTreePath = WithSlash(TextValue(valueAfter("ZTreePath=")));
    } else if (key("LastFileViewed=")) {
        Settings.LastFileViewed = TextValue(valueAfter("LastFileViewed="));
    } else if (key("SaveDir=")) {
        const std::string value = TextValue(valueAfter("SaveDir="));
        if (StartsWithNoCase(value, "Curren") || value.empty()) {
            Settings.SaveDirMode = 'C';
        } else {
            // The directory is what comes before the last '/'; a value without one keeps
            // only its first character.
            Settings.SaveDirMode = 'U';
            const std::size_t slash = value.rfind('/');
            Settings.SaveDir = value.substr(0, slash == std::string::npos ? 1 : slash + 1);
        }
    } else if (key("GIFAnimation=")) {
        if (IsTrue(valueAfter("GIFAnimation=")))
            Settings.GIFAnimation = true;
    } else if (key("CursorHotSpot=")) {
        if (IsTrue(valueAfter("CursorHotSpot=")))
            Settings.CursorHotSpot = true;
    } else if (key("AnimationCount=")) {
        const int count = LeadingInteger(valueAfter("AnimationCount="));
        Settings.AnimationCount = static_cast<std::int16_t>(count < 1 ? 1 : (count > INT16_MAX ? INT16_MAX : count));
    } else if (key("DefaultJPEGQuality=")) {
        const int quality = LeadingInteger(valueAfter("DefaultJPEGQuality="));
        Settings.DefaultJPEGQuality = quality < 0 ? 0 : (quality > 100 ? 100 : quality);
    } else if (key("DefaultViewFull=")) {
        const std::string_view value = valueAfter("DefaultViewFull=");
        const char first = value.empty() ? '\0' : value.front();
        Settings.DefaultViewFull = first == 'B' ? BIG : (first == 'F' ? FULL : NORMAL);
    } else if (key("SlideShowDuration=")) {
        const int seconds = LeadingInteger(valueAfter("SlideShowDuration="));
        constexpr int Limit = INT_MAX / 1000;
        Settings.SlideShowDuration = (seconds > Limit ? Limit : (seconds < -Limit ? -Limit : seconds)) * 1000;
    } else if (key("WarningFlag=")) {
        Settings.WarningFlag = IsTrue(valueAfter("WarningFlag="));
    } else if (key("ChangeInputDir=")) {
        Settings.ChangeInputDir = IsTrue(valueAfter("ChangeInputDir="));
    } else if (key("SlideShowBorder=")) {
        Settings.SlideShowBorder = IsTrue(valueAfter("SlideShowBorder="));
    } else if (key("SlideShowCursor=")) {
        Settings.SlideShowCursor = IsTrue(valueAfter("SlideShowCursor="));
    } else if (key("NextFileBorder=")) {
        Settings.NextFileBorder = IsTrue(valueAfter("NextFileBorder="));
    } else if (key("NextFileCursor=")) {
        Settings.NextFileCursor = IsTrue(valueAfter("NextFileCursor="));
    } else if (key("SaveExifHeaderToFile=")) {
        Settings.SaveExifHeaderToFile = IsTrue(valueAfter("SaveExifHeaderToFile="));
    } else if (key("ForceListOrder=")) {
        Settings.ForceListOrder = IsTrue(valueAfter("ForceListOrder="));
    } else if (key("SortOrder=")) {
        const std::string_view value = valueAfter("SortOrder=");
        switch (value.empty() ? '\0' : value.front()) {
        case 'A':
        case 'F': Settings.SortOrder = 1; break;
        case 'E': Settings.SortOrder = 3; break;
        case 'R': Settings.SortOrder = 4; break;
        case 'S': Settings.SortOrder = 5; break;
        case 'T': Settings.SortOrder = 6; break;
        case 'U': Settings.SortOrder = 0; break;
        default: break; // an unknown letter leaves the order as it was
        }
    } else if (key("CropAspectRatio=")) {
        ParseCropAspectRatio(valueAfter("CropAspectRatio="));
    } else if (key("SaveJPEGImmediate=")) {
        Settings.SaveJPEGImmediate = IsTrue(valueAfter("SaveJPEGImmediate="));
    } else if (key("ZTreeBGColour=")) {
        // Six digits RRGGBB; a shorter value leaves the colour as it was.
        const std::string value = TextValue(valueAfter("ZTreeBGColour="));
        if (value.size() >= 6)
            for (int k = 0; k < 3; ++k)
                Settings.ZTreeBGColour[k] = ColourComponent(value[2 * k], value[2 * k + 1]);
    }
}

// "Key=value" with its line feed, or "Key=" and the line feed when the value could not be
// read back as it is.
void WriteTextLine(std::ostream& out, std::string_view key, const std::string& value)
{
    const bool breaksLine = value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    const bool tooLong = key.size() + value.size() > LineBufferSize - 1;
    out << key;
    if (!breaksLine && !tooLong)
        out << value;
    out << '\n';
}

const char* TrueFalse(bool value)
{
    return value ? "TRUE" : "FALSE";
}

// The two messages of SaveConfig go to the screen as they are (not through ShowWarning),
// except during a command-line batch run, where they are log lines.
void SaveConfigMessage(WindowHandle window, const std::string& text)
{
    if (MessagesGoToLog()) {
        WriteMessageLogLine(text);
        return;
    }
    ThePlatform().MessageBox(window, text, "Save QOB.INI", MB_ICONWARNING);
    ThePlatform().Beep(MB_ICONWARNING);
}

// The backup beside the settings file: its file-name part with the extension replaced
// by ".bak" (a name that only starts with '.' keeps it).
std::string BackupName(const std::string& path)
{
    const std::string_view name = FileNamePart(path);
    const std::size_t dot = name.rfind('.');
    std::string backup = path;
    if (dot != std::string_view::npos && dot > 0)
        backup.erase(path.size() - name.size() + dot);
    return backup + ".bak";
}

// Copies `from` over `to` through a SafeFileWriter, so a failed copy keeps the old backup.
bool CopySettingsFile(const std::string& from, const std::string& to)
{
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in)
        return false;
    SafeFileWriter writer;
    bool good = writer.Open(to);
    char chunk[16384];
    while (good) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        if (got > 0)
            good = writer.Write(chunk, got);
        if (got < sizeof chunk) {
            good = good && !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    return good && writer.Commit();
}

} // namespace

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void ParseCropAspectRatio(std::string_view value)
{
    // Every character that is not a decimal digit counts as a space; then up to two
    // numbers are read, width first.
    std::size_t at = 0;
    for (int field = 0; field < 2; ++field) {
        while (at < value.size() && !(value[at] >= '0' && value[at] <= '9'))
            ++at;
        if (at == value.size())
            return;
        const std::size_t start = at;
        while (at < value.size() && value[at] >= '0' && value[at] <= '9')
            ++at;
        Settings.CropAspectRatio[field] = LeadingInteger(value.substr(start, at - start));
    }
}

std::vector<std::string> ConfigCandidates(const std::string& name)
{
    std::vector<std::string> candidates;
    // The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path,
    // else ~/.config.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (configHome && configHome[0] == '/')
        candidates.push_back(WithSlash(configHome) + "quobrix/" + name);
    else if (home && home[0] != '\0')
        candidates.push_back(WithSlash(home) + ".config/quobrix/" + name);
    // Each folder of $QOB_CONFIG_PATH, in its order.
    if (const char* list = std::getenv("QOB_CONFIG_PATH")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            if (!folder.empty())
                candidates.push_back(WithSlash(std::string(folder)) + name);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // The program's own folder.
    const std::string programDir = Settings.ProgramDir.empty() ? RunningProgramDir() : Settings.ProgramDir;
    if (!programDir.empty())
        candidates.push_back(programDir + name);
    return candidates;
}

namespace {

// Where a settings file is written when none was found: the first place looked in.
std::string NewSettingsPath()
{
    const std::vector<std::string> candidates = ConfigCandidates(ConfigFileName);
    return candidates.empty() ? std::string(ConfigFileName) : candidates.front();
}

} // namespace

std::string UserSettingsFolder()
{
    const std::string programDir = Settings.ProgramDir.empty() ? RunningProgramDir() : Settings.ProgramDir;
    if (!Settings.SettingsPath.empty()) {
        const std::string folder(DirectoryPart(Settings.SettingsPath));
        if (!folder.empty() && folder != programDir)
            return folder;
    }
    const std::vector<std::string> candidates = ConfigCandidates(ConfigFileName);
    if (candidates.empty())
        return {};
    const std::string folder(DirectoryPart(candidates.front()));
    return folder == programDir ? std::string() : folder;
}

int FindConfig(const std::string& name, std::string& openingPath, std::uint32_t& openingKind)
{
    for (const std::string& candidate : ConfigCandidates(name)) {
        const int mode = ParseConfigFile(candidate, openingPath, openingKind);
        if (mode != ConfigCouldNotOpen)
            return mode;
    }
    return ConfigCouldNotOpen;
}

int ParseConfigFile(const std::string& path, std::string& openingPath, std::uint32_t& openingKind)
{
    Settings.GIFAnimation = false;
    Settings.AnimationCount = 1;
    Settings.WarningFlag = false;
    CurrentImage.FileKind = 0;
    int mode = static_cast<int>(OpeningMode::Default);

    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return ConfigCouldNotOpen;
    // Only a plain file counts: a folder or a pipe of that name is no settings file.
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return ConfigCouldNotOpen;
    }
    Settings.SettingsPath = path;

    char buffer[LineBufferSize];
    while (std::fgets(buffer, LineBufferSize, file)) {
        const std::string_view line(buffer, std::strlen(buffer));
        if (line.empty() || line.front() == ';')
            continue;
        ApplyConfigLine(line, mode, openingPath, openingKind);
    }
    std::fclose(file);
    return mode;
}

int ParseConfigFile(const std::string& path)
{
    std::string openingPath;
    std::uint32_t openingKind = 0;
    return ParseConfigFile(path, openingPath, openingKind);
}

OpeningMode ReadConfig(WindowHandle window, std::string& openingPath, std::uint32_t& openingKind)
{
    Settings.SettingsPath.clear();
    Settings.ZTreePath.clear();
    HeldConfigWarning.clear();
    Settings.ProgramDir = RunningProgramDir();
    Settings.HelpFilePath = FormatText("%sQobHelp.html", Settings.ProgramDir.c_str());

    const int mode = FindConfig(ConfigFileName, openingPath, openingKind);
    if (Settings.SettingsPath.empty()) {
        // Shown by ShowHeldConfigWarning once the command line is known, so a batch run
        // logs it instead of stopping at a box.
        // The warning names the file that will be written when the program ends.
        HeldConfigWarning = FormatText("QOB.INI could not be found in the path: %s", NewSettingsPath().c_str());
        return OpeningMode::Default;
    }
    return mode == ConfigCouldNotOpen ? OpeningMode::Default : static_cast<OpeningMode>(mode);
}

void ResetConfigState()
{
    HeldConfigWarning.clear();
}

void ShowHeldConfigWarning(WindowHandle window)
{
    if (HeldConfigWarning.empty())
        return;
    const std::string text = std::move(HeldConfigWarning);
    HeldConfigWarning.clear();
    ShowWarning(window, text, "ReadConfig", MB_ICONWARNING);
}

void WriteConfig(std::ostream& out)
{
    static const char* const Rule = ";========================================================================\n";
    out << Rule
        << "; Configuration File for Quobrix Picture Viewer and Converter: the Quobrix developers, December 2026\n"
        << Rule
        << ";\n"
        << "; Note the config lines must start at character 0 and are case sensitive\n"
        << ";\n"
        << "; Comments are started with a ; character\n"
        << ";\n"
        << "; OpeningBitmap can be default, none or \"full-bitmap-path\" (without the \n"
        << "; quotes) where bitmap-path is the full path to your opening bitmap. \n"
        << "; Even if it is in the same directory as QOB, full path is required.\n"
        << ";\n"
        << "; The opening bitmap must be file type supported by QOB. However it is \n"
        << "; recommended that a windows bitmap format (.BMP) be used to speed up\n"
        << "; initial loading time.\n"
        << ";\n"
        << ";OpeningBitmap=none\n"
        << ";OpeningBitmap=default\n";
    WriteTextLine(out, "OpeningBitmap=", Settings.OpeningBitmap);
    out << ";OpeningBitmap=/usr/share/quobrix/samples/opening.gif\n"
        << ";OpeningBitmap=/usr/share/quobrix/samples/opening.pcx\n"
        << ";OpeningBitmap=/home/user/Pictures/opening.tif\n"
        << ";OpeningBitmap=/home/user/Pictures/opening.bmp\n"
        << ";\n"
        << "; The default extension for the image can be set by removing the comment\n"
        << "; character \";\" from the beginning of the line with the required extension.\n"
        << ";\n"
        << "; GIFAnimation can be set to TRUE as a default for GIF files to be\n"
        << "; animated if the file supports it.\n"
        << ";\n"
        << "GIFAnimation=" << TrueFalse(Settings.GIFAnimation) << '\n'
        << ";GIFAnimation=FALSE\n"
        << ";\n"
        << "; DefaultViewFull=NORMAL display all images normally.\n"
        << "; DefaultViewFull=FULL   will force all images to be shown maximised.\n"
        << "; DefaultViewFull=BIG    will force images to be shown maximised only if \n"
        << ";                        bigger than the screen.\n"
        << ";\n"
        << "DefaultViewFull="
        << (Settings.DefaultViewFull == BIG ? "BIG" : (Settings.DefaultViewFull == FULL ? "FULL" : "NORMAL")) << '\n'
        << ";\n"
        << "; DefaultJPEGQuality is used to set the quality, in percent, of the \n"
        << "; JPEG picture. High numbers give better results but produce larger\n"
        << "; files.\n"
        << ";\n"
        << "DefaultJPEGQuality=" << Settings.DefaultJPEGQuality << '\n'
        << ";\n"
        << "; CursorHotSpot=TRUE will display a cursor hot spot as a red pixel.\n"
        << ";\n"
        << "CursorHotSpot=" << TrueFalse(Settings.CursorHotSpot) << '\n'
        << ";\n"
        << "; WarningFlag=TRUE will display a warning message on the screen. Else \n"
        << "; warnings are inhibited and QOB continues without display\n"
        << ";\n"
        << "WarningFlag=" << TrueFalse(Settings.WarningFlag) << '\n'
        << ";\n"
        << "; SortOrder is used to tell QOB which order to display images during \n"
        << "; SlideShow or ViewNextFile. Options include: Unsorted=unsorted, \n"
        << "; Alpha=alphabetical, Rand=random, Ext=file extension. Forward order is \n"
        << "; assumed.\n"
        << ";\n"
        << "SortOrder=";
    // A reversed order has no word: the line is left open and the next ';' joins it,
    // which the reader takes as no order at all.
    switch (Settings.SortOrder) {
    case 0: out << "Unsorted\n"; break;
    case 1:
    case 2: out << "Alpha\n"; break;
    case 3: out << "Ext\n"; break;
    case 4: out << "Rand\n"; break;
    case 5: out << "Size\n"; break;
    case 6: out << "Time\n"; break;
    default: break;
    }
    out << ";\n"
        << "; The full path for the program ZTreeWin is specified for the ZAAP \n"
        << "; functionality\n"
        << ";\n";
    WriteTextLine(out, "ZTreePath=", Settings.ZTreePath);
    out << ";\n"
        << "; Change the input file directory to the SaveAs directory?\n"
        << ";\n"
        << "ChangeInputDir=" << TrueFalse(Settings.ChangeInputDir) << '\n'
        << ";\n"
        << "; Change the number of seconds between images in SlideShow\n"
        << ";\n"
        << "SlideShowDuration=" << Settings.SlideShowDuration / 1000 << '\n'
        << ";\n"
        << "; During SlideShow, display border, menues or cursor?\n"
        << "SlideShowBorder=" << TrueFalse(Settings.SlideShowBorder) << '\n'
        << "SlideShowCursor=" << TrueFalse(Settings.SlideShowCursor) << '\n'
        << ";\n"
        << "; During View Next File, display border, menues or cursor?\n"
        << "NextFileBorder=" << TrueFalse(Settings.NextFileBorder) << '\n'
        << "NextFileCursor=" << TrueFalse(Settings.NextFileCursor) << '\n'
        << ";\n"
        << "; Last file viewed\n";
    WriteTextLine(out, "LastFileViewed=", Settings.LastFileViewed);
    out << ";\n"
        << "; SaveAs file directory can be 'CurrentDir' for current directory, \n"
        << "; 'LastFile' for the Last Viewed file from QOB.INI or defined by the user\n"
        << ";\n";
    if (Settings.SaveDirMode == 'C')
        out << "SaveDir=CurrentDir\n";
    else if (Settings.SaveDirMode == 'U')
        WriteTextLine(out, "SaveDir=", Settings.SaveDir);
    else
        out << "SaveDir="; // no known mode: the next ';' joins the line
    out << ";\n"
        << "; Force the order of viewing files in a *.lst file to be in the \n"
        << "; same order as they appear in the file independant of sort flags\n"
        << ";\n"
        << "ForceListOrder=" << TrueFalse(Settings.ForceListOrder) << '\n'
        << ";\n"
        << "; Save the EXIF header information into the JPEG file?\n"
        << ";\n"
        << "SaveExifHeaderToFile=" << TrueFalse(Settings.SaveExifHeaderToFile) << '\n'
        << ";\n"
        << "; Save the aspect ratio for Crop Aspect Ratio\n"
        << ";\n"
        << "CropAspectRatio=" << Settings.CropAspectRatio[0] << ',' << Settings.CropAspectRatio[1] << '\n'
        << ";\n"
        << "; Save JPEG file immediately after crop and exit QOB\n"
        << ";\n"
        << "SaveJPEGImmediate=" << TrueFalse(Settings.SaveJPEGImmediate) << '\n'
        << ";\n"
        << "; Save ZTreeWin Thumbnail Background colour\n"
        << ";\n"
        << FormatText("ZTreeBGColour=%02X%02X%02X\n", Settings.ZTreeBGColour[0], Settings.ZTreeBGColour[1],
                      Settings.ZTreeBGColour[2])
        << ";\n";
}

int SaveConfig(WindowHandle window)
{
    bool newFile = false;
    if (!Settings.SettingsPath.empty()) {
        if (!CopySettingsFile(Settings.SettingsPath, BackupName(Settings.SettingsPath)))
            SaveConfigMessage(window, FormatText("File: %s not found", Settings.SettingsPath.c_str()));
    } else {
        Settings.SettingsPath = NewSettingsPath();
        newFile = true;
    }
    const std::string path = Settings.SettingsPath;

    // A settings file reached through a symbolic link is replaced where it lives, so the
    // link stays.
    std::string target = path;
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const std::filesystem::path real = std::filesystem::canonical(path, error);
        if (!error)
            target = real.string();
    }
    if (newFile) {
        const std::string folder(DirectoryPart(target));
        if (!folder.empty())
            std::filesystem::create_directories(folder, error);
    }

    std::ostringstream text;
    WriteConfig(text);
    const std::string bytes = text.str();
    SafeFileWriter writer;
    if (!writer.Open(target)) {
        SaveConfigMessage(window, FormatText("Can't open file: %s", path.c_str()));
        return 0;
    }
    if (!writer.Write(bytes.data(), bytes.size()) || !writer.Commit())
        SaveConfigMessage(window, FormatText("Can't write file: %s", path.c_str()));
    return 0;
}
