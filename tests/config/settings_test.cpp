// The settings file: reading every key by its own rule, writing the whole file back with a
// backup, where the file is looked for, and the messages when it is missing or unwritable.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/resource.h>

#include "collections/batch.h"
#include "config/settings.h"
#include "core/current_image.h"
#include "tests/support/headless_fixture.h"

namespace {

// Copies the bytes one for one into a string, so a file read back from disk can be compared with
// or searched as text.
std::string ToText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Renders what WriteConfig produces for the current Settings into memory and touches no file, so
// tests can compare it with what SaveConfig put on disk.
std::string Written()
{
    std::ostringstream out;
    WriteConfig(out);
    return out.str();
}

// Splits on '\n' with getline, which adds no empty last entry after a final newline, so a text of
// 112 newline-ended lines gives 112 entries; a '\r' stays inside its entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    // The name pointer is kept as given, not copied, so it must outlive the object; the string
    // literals passed here do. A null value removes the variable for the test.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // An unset variable leaves old_ empty, which the destructor reads as "remove it again"
        // rather than restoring an empty value.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SettingsTest : public HeadlessTest {
protected:
    // Writes a settings file into the user's configuration folder (the first place looked).
    std::string WriteConfigFile(const std::string& text, const std::string& folder = "quobrix")
    {
        // Creates the folder before writing the file into it; the returned full path is what tests
        // compare with Settings.SettingsPath after a search.
        std::filesystem::create_directories(temp_ / folder);
        return WriteTempFile(folder + "/QOB.INI", std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // Reads `text` as a settings file; returns the mode.
    int Parse(const std::string& text)
    {
        // The file is named parse.ini at the top of the test folder, which is none of the names
        // the search tries, so ReadConfig's search plays no part.
        return ParseConfigFile(WriteTempFile("parse.ini", std::vector<std::uint8_t>(text.begin(), text.end())));
    }
};

// Every key here is set away from the built-in default written in
// TheWrittenFileHasEveryLineInItsPlace, so a key that failed to load or to save would show up; the
// first line checks that ';' comments are skipped.
const char* const FullFile =
    "; every key set away from its default\n"
    "OpeningBitmap=/pics/start.png\n"
    "ZTreePath=/opt/ztree/\n"
    "LastFileViewed=/pics/holiday/last one.jpg\n"
    "SaveDir=/out/pics/\n"
    "GIFAnimation=TRUE\n"
    "CursorHotSpot=TRUE\n"
    "AnimationCount=7\n"
    "DefaultJPEGQuality=90\n"
    "DefaultViewFull=BIG\n"
    "SlideShowDuration=5\n"
    "WarningFlag=TRUE\n"
    "ChangeInputDir=TRUE\n"
    "SlideShowBorder=TRUE\n"
    "SlideShowCursor=TRUE\n"
    "NextFileBorder=TRUE\n"
    "NextFileCursor=TRUE\n"
    "SaveExifHeaderToFile=TRUE\n"
    "ForceListOrder=FALSE\n"
    "SortOrder=Time\n"
    "CropAspectRatio=4,3\n"
    "SaveJPEGImmediate=TRUE\n"
    "ZTreeBGColour=1A2B3C\n";

// Leaves AnimationCount to the caller because it does not survive a save. Worked values:
// SlideShowDuration=5 in seconds is held as 5000, and a SaveDir path sets SaveDirMode to 'U'.
void ExpectFullFileSettings()
{
    EXPECT_EQ(Settings.OpeningBitmapMode, OpeningMode::Path);
    EXPECT_EQ(Settings.OpeningBitmap, "/pics/start.png");
    EXPECT_EQ(Settings.ZTreePath, "/opt/ztree/");
    EXPECT_EQ(Settings.LastFileViewed, "/pics/holiday/last one.jpg");
    EXPECT_EQ(Settings.SaveDirMode, 'U');
    EXPECT_EQ(Settings.SaveDir, "/out/pics/");
    EXPECT_TRUE(Settings.GIFAnimation);
    EXPECT_TRUE(Settings.CursorHotSpot);
    EXPECT_EQ(Settings.DefaultJPEGQuality, 90);
    EXPECT_EQ(Settings.DefaultViewFull, BIG);
    EXPECT_EQ(Settings.SlideShowDuration, 5000);
    EXPECT_TRUE(Settings.WarningFlag);
    EXPECT_TRUE(Settings.ChangeInputDir);
    EXPECT_TRUE(Settings.SlideShowBorder);
    EXPECT_TRUE(Settings.SlideShowCursor);
    EXPECT_TRUE(Settings.NextFileBorder);
    EXPECT_TRUE(Settings.NextFileCursor);
    EXPECT_TRUE(Settings.SaveExifHeaderToFile);
    EXPECT_FALSE(Settings.ForceListOrder);
    EXPECT_EQ(Settings.SortOrder, 6);
    EXPECT_EQ(Settings.CropAspectRatio[0], 4);
    EXPECT_EQ(Settings.CropAspectRatio[1], 3);
    EXPECT_TRUE(Settings.SaveJPEGImmediate);
    EXPECT_EQ(Settings.ZTreeBGColour[0], 0x1A);
    EXPECT_EQ(Settings.ZTreeBGColour[1], 0x2B);
    EXPECT_EQ(Settings.ZTreeBGColour[2], 0x3C);
}

TEST_F(SettingsTest, EveryKeyIsReadWrittenBackAndReadAgainUnchanged)
{
    const std::string path = WriteConfigFile(FullFile);
    std::string openingPath;
    std::uint32_t openingKind = 99;
    // openingKind starts at a value ReadConfig has to replace, so the check after the call shows
    // it was set.
    EXPECT_EQ(ReadConfig(nullptr, openingPath, openingKind), OpeningMode::Path);
    EXPECT_EQ(openingPath, "/pics/start.png");
    EXPECT_EQ(openingKind, 10u);
    // SettingsPath records which candidate file was read; the save below writes back to it.
    EXPECT_EQ(Settings.SettingsPath, path);
    EXPECT_EQ(Settings.AnimationCount, 7);
    ExpectFullFileSettings();

    // Saving the loaded values must return 0 and raise no message box.
    EXPECT_EQ(SaveConfig(nullptr), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    // The record is reset so that everything checked after the second read must have come from the
    // file just written.
    Settings = SettingsRecord{};
    openingPath.clear();
    EXPECT_EQ(ReadConfig(nullptr, openingPath, openingKind), OpeningMode::Path);
    EXPECT_EQ(openingPath, "/pics/start.png");
    ExpectFullFileSettings();
    // AnimationCount is read but never written back.
    EXPECT_EQ(Settings.AnimationCount, 1);
    // Searching the saved bytes shows the key is absent from the file itself, not merely skipped
    // when reading.
    EXPECT_EQ(ToText(ReadFileBytes(path)).find("AnimationCount"), std::string::npos);
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(SettingsTest, EachKeyFollowsItsOwnReadingRule)
{
    // Each case pairs a file text with a lambda that checks whatever fields that text should set.
    struct Case {
        const char* file;
        std::function<void()> check;
    };
    // Where a key appears twice the later line wins, as the WarningFlag, SortOrder,
    // CropAspectRatio and SaveDir pairs show. The WarningFlag cases also show a value counts as
    // true by its leading upper-case 'T': "Tuesday" counts, "true" does not.
    const Case cases[] = {
        // OpeningBitmap: a value starting "none" means none, whatever follows.
        {"OpeningBitmap=nonexistent.gif\n",
         [] {
             EXPECT_EQ(Settings.OpeningBitmapMode, OpeningMode::None);
             EXPECT_EQ(Settings.OpeningBitmap, "none");
         }},
        {"OpeningBitmap=/pics/readme.txt\n",
         [] {
             EXPECT_EQ(Settings.OpeningBitmapMode, OpeningMode::Default);
             EXPECT_EQ(Settings.OpeningBitmap, "default");
         }},
        {"OpeningBitmap=DEFAULT\n", [] { EXPECT_EQ(Settings.OpeningBitmap, "default"); }},
        {"OpeningBitmap=/pics/Start.GIF  \r\n",
         [] {
             EXPECT_EQ(Settings.OpeningBitmapMode, OpeningMode::Path);
             EXPECT_EQ(Settings.OpeningBitmap, "/pics/Start.GIF");
         }},
        // Keys ignore case, values do not; the key must start the line.
        {"warningflag=TRUE\n", [] { EXPECT_TRUE(Settings.WarningFlag); }},
        {"WarningFlag=Tuesday\n", [] { EXPECT_TRUE(Settings.WarningFlag); }},
        {"WarningFlag=true\n", [] { EXPECT_FALSE(Settings.WarningFlag); }},
        {" WarningFlag=TRUE\n", [] { EXPECT_FALSE(Settings.WarningFlag); }},
        {"\tWarningFlag=TRUE\n", [] { EXPECT_FALSE(Settings.WarningFlag); }},
        {";WarningFlag=TRUE\n", [] { EXPECT_FALSE(Settings.WarningFlag); }},
        {"WarningFlag TRUE\n", [] { EXPECT_FALSE(Settings.WarningFlag); }},
        {"WarningFlag=TRUE\nWarningFlag=FALSE\n", [] { EXPECT_FALSE(Settings.WarningFlag); }},
        // A line longer than 479 characters goes on as a line of its own.
        {"x", [] { EXPECT_TRUE(Settings.WarningFlag); }},
        // Numbers.
        {"DefaultJPEGQuality=150\n", [] { EXPECT_EQ(Settings.DefaultJPEGQuality, 100); }},
        {"DefaultJPEGQuality=-5\n", [] { EXPECT_EQ(Settings.DefaultJPEGQuality, 0); }},
        {"DefaultJPEGQuality=99999999999999999999\n", [] { EXPECT_EQ(Settings.DefaultJPEGQuality, 100); }},
        {"SlideShowDuration=2.5\n", [] { EXPECT_EQ(Settings.SlideShowDuration, 2000); }},
        {"AnimationCount=0\n", [] { EXPECT_EQ(Settings.AnimationCount, 1); }},
        {"AnimationCount=-4\n", [] { EXPECT_EQ(Settings.AnimationCount, 1); }},
        {"AnimationCount=12 frames\n", [] { EXPECT_EQ(Settings.AnimationCount, 12); }},
        {"DefaultViewFull=FULL\n", [] { EXPECT_EQ(Settings.DefaultViewFull, FULL); }},
        {"DefaultViewFull=big\n", [] { EXPECT_EQ(Settings.DefaultViewFull, NORMAL); }},
        // Sort orders by first letter; an unknown letter leaves the order as it was.
        {"SortOrder=Time\n", [] { EXPECT_EQ(Settings.SortOrder, 6); }},
        {"SortOrder=Size\nSortOrder=time\n", [] { EXPECT_EQ(Settings.SortOrder, 5); }},
        {"SortOrder=Rand\nSortOrder=File\n", [] { EXPECT_EQ(Settings.SortOrder, 1); }},
        {"SortOrder=Ext\n", [] { EXPECT_EQ(Settings.SortOrder, 3); }},
        {"SortOrder=Unsorted\n", [] { EXPECT_EQ(Settings.SortOrder, 0); }},
        {"SortOrder=;\n", [] { EXPECT_EQ(Settings.SortOrder, 1); }},
        // Crop aspect ratio: any non-digit separates; a missing number changes nothing.
        {"CropAspectRatio=16:9\n",
         [] {
             EXPECT_EQ(Settings.CropAspectRatio[0], 16);
             EXPECT_EQ(Settings.CropAspectRatio[1], 9);
         }},
        {"CropAspectRatio=3,2\nCropAspectRatio=-7\n",
         [] {
             EXPECT_EQ(Settings.CropAspectRatio[0], 7);
             EXPECT_EQ(Settings.CropAspectRatio[1], 2);
         }},
        // Background colour: RRGGBB; a short value changes nothing.
        {"ZTreeBGColour=FF8000\n",
         [] {
             EXPECT_EQ(Settings.ZTreeBGColour[0], 255);
             EXPECT_EQ(Settings.ZTreeBGColour[1], 128);
             EXPECT_EQ(Settings.ZTreeBGColour[2], 0);
         }},
        {"ZTreeBGColour=ff80\n", [] { EXPECT_EQ(Settings.ZTreeBGColour[0], 128); }},
        {"ZTreeBGColour=0G0000\n", [] { EXPECT_EQ(Settings.ZTreeBGColour[0], 255); }},
        // Paths: ZTreePath gets its '/', SaveDir keeps what comes before its last '/'.
        {"ZTreePath=/opt/ztree  \n", [] { EXPECT_EQ(Settings.ZTreePath, "/opt/ztree/"); }},
        {"ZTreePath=\n", [] { EXPECT_EQ(Settings.ZTreePath, ""); }},
        {"SaveDir=/out/pics\n",
         [] {
             EXPECT_EQ(Settings.SaveDirMode, 'U');
             EXPECT_EQ(Settings.SaveDir, "/out/");
         }},
        {"SaveDir=abc\n", [] { EXPECT_EQ(Settings.SaveDir, "a"); }},
        {"SaveDir=/out/\nSaveDir=currentDIR\n", [] { EXPECT_EQ(Settings.SaveDirMode, 'C'); }},
        {"SaveDir=/out/\nSaveDir=\n", [] { EXPECT_EQ(Settings.SaveDirMode, 'C'); }},
        {"LastFileViewed=/pics/a b.jpg \r\n", [] { EXPECT_EQ(Settings.LastFileViewed, "/pics/a b.jpg"); }},
        // Unknown keys and odd bytes are ignored.
        {"Colour=Blue\n=\n\n;\nGIFAnimation\n", [] { EXPECT_FALSE(Settings.GIFAnimation); }},
    };
    // Every case starts from a fresh record, so a field one case sets cannot make a later case
    // pass.
    for (const Case& item : cases) {
        std::string file = item.file;
        // A file text of just "x" is expanded here: 479 'x' characters fill the reader's first
        // piece, so "WarningFlag=TRUE" starts a line of its own and is read as a key.
        if (file == "x")
            file = std::string(479, 'x') + "WarningFlag=TRUE\n";
        SCOPED_TRACE(file);
        Settings = SettingsRecord{};
        // Only the opening has to succeed; the returned mode is not what these cases check.
        EXPECT_NE(Parse(file), ConfigCouldNotOpen);
        item.check();
    }
}

TEST_F(SettingsTest, ReadingStartsGifAnimationAndWarningsOffAndCountsFromOne)
{
    // These fields are set away from their starting values; WarningFlag and AnimationCount are not
    // in the file, so only the reset at the start of parsing can change them.
    Settings.GIFAnimation = true;
    Settings.WarningFlag = true;
    Settings.AnimationCount = 9;
    CurrentImage.FileKind = 4;
    // With no OpeningBitmap line the returned mode is Default.
    EXPECT_EQ(Parse("GIFAnimation=FALSE\n"), static_cast<int>(OpeningMode::Default));
    EXPECT_FALSE(Settings.GIFAnimation);
    EXPECT_FALSE(Settings.WarningFlag);
    EXPECT_EQ(Settings.AnimationCount, 1);
    EXPECT_EQ(CurrentImage.FileKind, 0u);
    // A missing file gives ConfigCouldNotOpen rather than a mode.
    EXPECT_EQ(ParseConfigFile(TempPath("missing.ini")), ConfigCouldNotOpen);
    // A folder of that name is no settings file.
    std::filesystem::create_directories(temp_ / "folder.ini");
    EXPECT_EQ(ParseConfigFile(TempPath("folder.ini")), ConfigCouldNotOpen);
}

TEST_F(SettingsTest, TheWrittenFileHasEveryLineInItsPlace)
{
    // 109 numbered lines, the four sample paths counting as one.
    const std::vector<std::string> lines = Lines(Written());
    // The four sample paths share one number, so 109 numbered lines plus 3 give 112 entries.
    ASSERT_EQ(lines.size(), 112u);
    // The banner is ';' followed by 72 '=' characters, and entry 2 repeats it.
    EXPECT_EQ(lines[0], ";" + std::string(72, '='));
    EXPECT_EQ(lines[1].rfind("; Configuration File for Quobrix", 0), 0u);
    EXPECT_EQ(lines[2], lines[0]);
    EXPECT_EQ(lines[8], "; OpeningBitmap can be default, none or \"full-bitmap-path\" (without the ");
    EXPECT_EQ(lines[35], "; DefaultViewFull=BIG    will force images to be shown maximised only if ");
    EXPECT_EQ(lines[111], ";");
    // Each sample path begins with ';', so reading the file back skips all four.
    for (int k = 19; k < 23; ++k)
        EXPECT_EQ(lines[k].rfind(";OpeningBitmap=/", 0), 0u) << lines[k];
    EXPECT_NE(lines[19].find(".gif"), std::string::npos);
    EXPECT_NE(lines[20].find(".pcx"), std::string::npos);
    EXPECT_NE(lines[21].find(".tif"), std::string::npos);
    EXPECT_NE(lines[22].find(".bmp"), std::string::npos);

    // The setting lines of the built-in defaults, at their line numbers.
    const std::pair<int, const char*> settingLines[] = {
        {18, "OpeningBitmap="},         {30, "GIFAnimation=FALSE"},    {38, "DefaultViewFull=NORMAL"},
        {44, "DefaultJPEGQuality=75"},  {48, "CursorHotSpot=FALSE"},   {53, "WarningFlag=FALSE"},
        {60, "SortOrder=Alpha"},        {65, "ZTreePath="},            {69, "ChangeInputDir=FALSE"},
        {73, "SlideShowDuration=3"},    {76, "SlideShowBorder=FALSE"}, {77, "SlideShowCursor=FALSE"},
        {80, "NextFileBorder=FALSE"},   {81, "NextFileCursor=FALSE"},  {84, "LastFileViewed="},
        {89, "SaveDir=CurrentDir"},     {94, "ForceListOrder=TRUE"},   {98, "SaveExifHeaderToFile=FALSE"},
        {102, "CropAspectRatio=0,0"},   {106, "SaveJPEGImmediate=FALSE"}, {110, "ZTreeBGColour=808080"},
    };
    // Each pair is a zero-based entry of Lines and its exact text.
    for (const auto& [index, text] : settingLines)
        EXPECT_EQ(lines[index], text);
}

TEST_F(SettingsTest, WritingKeepsTheFileFormatsOwnQuirks)
{
    // A reversed order has no word and its line runs into the next comment.
    Settings.SortOrder = -6;
    std::string text = Written();
    // Reading that text back with SortOrder preset to 4 shows the ';' after '=' is taken as an
    // unknown letter, so the order is left as it was.
    EXPECT_NE(text.find("\nSortOrder=;\n"), std::string::npos);
    Settings = SettingsRecord{};
    Settings.SortOrder = 4;
    Parse(text);
    EXPECT_EQ(Settings.SortOrder, 4);

    // Sorting by name is written as Alpha and comes back as sorting by full path.
    Settings.SortOrder = 2;
    // 2 is written as Alpha and read back as 1, so one save and load turns 2 into 1.
    Parse(Written());
    EXPECT_EQ(Settings.SortOrder, 1);

    // Colours in upper-case hexadecimal; seconds by integer division.
    Settings.ZTreeBGColour[0] = 255;
    Settings.ZTreeBGColour[1] = 128;
    Settings.ZTreeBGColour[2] = 0;
    // 2999 ms becomes 2999 / 1000 = 2 seconds, dropping 999 ms; reading 2 back would give 2000.
    Settings.SlideShowDuration = 2999;
    // AnimationCount is set away from 1 to show that even a changed count is not written.
    Settings.AnimationCount = 5;
    text = Written();
    EXPECT_NE(text.find("\nZTreeBGColour=FF8000\n"), std::string::npos);
    EXPECT_NE(text.find("\nSlideShowDuration=2\n"), std::string::npos);
    EXPECT_EQ(text.find("AnimationCount"), std::string::npos);

    // A mode that is neither 'C' nor 'U' leaves the SaveDir line open too.
    Settings.SaveDirMode = 'X';
    EXPECT_NE(Written().find("\nSaveDir=;\n"), std::string::npos);
}

TEST_F(SettingsTest, ATextValueThatCouldNotBeReadBackIsWrittenEmpty)
{
    struct Case {
        std::string value;
        bool kept;
    };
    // 479 minus the 15 characters of "LastFileViewed=" is 464, so the longest value makes a line
    // of exactly 479 characters; one more character would carry the line past what the reader
    // takes in one piece.
    const std::string longest(479 - std::string("LastFileViewed=").size(), 'a');
    // A value with '\n' would, if written as is, put "WarningFlag=TRUE" on a line of its own; the
    // WarningFlag check below shows it never does.
    const Case cases[] = {
        {"/pics/a.jpg", true},
        {"/pics/a\nWarningFlag=TRUE", false},
        {"/pics/a\r.jpg", false},
        {longest, true},
        {longest + "a", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.value.size());
        Settings = SettingsRecord{};
        Settings.LastFileViewed = item.value;
        const std::string text = Written();
        Settings = SettingsRecord{};
        Parse(text);
        EXPECT_EQ(Settings.LastFileViewed, item.kept ? item.value : "");
        EXPECT_FALSE(Settings.WarningFlag);
        // Every save yields 112 lines whether or not the value was kept, so a newline inside a
        // value never adds a line.
        EXPECT_EQ(Lines(text).size(), 112u);
    }
    // The same holds for the other text values.
    Settings = SettingsRecord{};
    Settings.OpeningBitmap = "/a\n.gif";
    Settings.ZTreePath = "/z\n/";
    Settings.SaveDirMode = 'U';
    Settings.SaveDir = "/s\n/";
    const std::string text = Written();
    // All three are written with nothing after '='.
    EXPECT_NE(text.find("\nOpeningBitmap=\n"), std::string::npos);
    EXPECT_NE(text.find("\nZTreePath=\n"), std::string::npos);
    EXPECT_NE(text.find("\nSaveDir=\n"), std::string::npos);
}

TEST_F(SettingsTest, LocationsAreSearchedInOrderAndTheFirstThatOpensIsRead)
{
    // QOB_CONFIG_PATH is a ':'-separated list tried in order after the user's folder; "missing"
    // holds no file, so "second" is the first that opens.
    ScopedEnv path("QOB_CONFIG_PATH", (TempPath("missing") + ":" + TempPath("second") + ":" + TempPath("third")).c_str());
    const std::string second = WriteConfigFile("DefaultJPEGQuality=20\n", "second");
    WriteConfigFile("DefaultJPEGQuality=30\n", "third");
    std::string openingPath;
    std::uint32_t openingKind = 0;

    // The user's folder has none: the first folder of QOB_CONFIG_PATH that has one wins.
    ReadConfig(nullptr, openingPath, openingKind);
    EXPECT_EQ(Settings.SettingsPath, second);
    EXPECT_EQ(Settings.DefaultJPEGQuality, 20);

    // The user's folder comes first.
    const std::string user = WriteConfigFile("DefaultJPEGQuality=10\n");
    ReadConfig(nullptr, openingPath, openingKind);
    EXPECT_EQ(Settings.SettingsPath, user);
    EXPECT_EQ(Settings.DefaultJPEGQuality, 10);

    // The program's folder comes last, and gives the help file its place.
    const std::vector<std::string> candidates = ConfigCandidates("QOB.INI");
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0], TempPath("quobrix/QOB.INI"));
    EXPECT_EQ(candidates[1], TempPath("missing/QOB.INI"));
    EXPECT_EQ(candidates[3], TempPath("third/QOB.INI"));
    ASSERT_FALSE(Settings.ProgramDir.empty());
    // ProgramDir ends with '/', so file names are appended to it directly.
    EXPECT_EQ(Settings.ProgramDir.back(), '/');
    EXPECT_EQ(candidates[4], Settings.ProgramDir + "QOB.INI");
    EXPECT_EQ(Settings.HelpFilePath, Settings.ProgramDir + "QobHelp.html");

    // Only the program-folder file is left, so the search must fall through to the last candidate;
    // it sets no OpeningBitmap, hence Default.
    Settings.ProgramDir = TempPath("program/");
    const std::string program = WriteConfigFile("DefaultJPEGQuality=40\n", "program");
    std::filesystem::remove_all(temp_ / "quobrix");
    std::filesystem::remove_all(temp_ / "second");
    std::filesystem::remove_all(temp_ / "third");
    EXPECT_EQ(FindConfig("QOB.INI", openingPath, openingKind), static_cast<int>(OpeningMode::Default));
    EXPECT_EQ(Settings.SettingsPath, program);
}

TEST_F(SettingsTest, WithoutXdgConfigHomeTheUsersConfigFolderIsUnderHome)
{
    // With XDG_CONFIG_HOME removed and HOME at the test folder, the user's folder becomes
    // HOME/.config/quobrix.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", temp_.c_str());
    EXPECT_EQ(ConfigCandidates("QOB.INI").front(), TempPath(".config/quobrix/QOB.INI"));
}

TEST_F(SettingsTest, AMissingFileIsReportedOnceAfterTheCommandLineAndWrittenAtExit)
{
    std::string openingPath;
    std::uint32_t openingKind = 0;
    // Without any file the defaults give mode Default and SettingsPath stays empty; SaveConfig
    // fills it in below.
    EXPECT_EQ(ReadConfig(nullptr, openingPath, openingKind), OpeningMode::Default);
    EXPECT_TRUE(Settings.SettingsPath.empty());
    EXPECT_TRUE(Desk().Messages.empty()); // held until the command line is known

    // The second call adds nothing, so the warning is shown once only.
    ShowHeldConfigWarning(nullptr);
    ShowHeldConfigWarning(nullptr);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Caption, "ReadConfig");
    EXPECT_EQ(Desk().Messages[0].Style, static_cast<unsigned>(MB_ICONWARNING));

    // At exit the file is made in the user's folder, which is created; there is no backup.
    Settings.WarningFlag = true;
    EXPECT_EQ(SaveConfig(nullptr), 0);
    EXPECT_EQ(Settings.SettingsPath, TempPath("quobrix/QOB.INI"));
    EXPECT_NE(ToText(ReadFileBytes(TempPath("quobrix/QOB.INI"))).find("\nWarningFlag=TRUE\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "quobrix/QOB.bak"));
    // The count stays at one, so making the new file raised no further message.
    EXPECT_EQ(Desk().Messages.size(), 1u);
}

TEST_F(SettingsTest, TheMissingFileWarningNamesTheFileThatWillBeWritten)
{
    struct Case {
        bool ConfigHomeSet;  // XDG_CONFIG_HOME is the test's folder, else not set (HOME is)
        const char* Written; // inside the test's folder
    };
    // One case per way of finding the user's folder: from XDG_CONFIG_HOME, or from HOME when it is
    // unset.
    const Case cases[] = {{true, "quobrix/QOB.INI"}, {false, ".config/quobrix/QOB.INI"}};
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.ConfigHomeSet ? temp_.c_str() : nullptr);
        ScopedEnv home("HOME", temp_.c_str());
        // Desk keeps its messages across the loop, so they are cleared before each case.
        Desk().Messages.clear();
        std::string openingPath;
        std::uint32_t openingKind = 0;
        ReadConfig(nullptr, openingPath, openingKind);
        ShowHeldConfigWarning(nullptr);
        ASSERT_EQ(Desk().Messages.size(), 1u) << c.Written;
        EXPECT_EQ(Desk().Messages[0].Text, "QOB.INI could not be found in the path: " + TempPath(c.Written));
        SaveConfig(nullptr);
        EXPECT_EQ(Settings.SettingsPath, TempPath(c.Written));
        EXPECT_TRUE(std::filesystem::is_regular_file(TempPath(c.Written)));
    }
}

TEST_F(SettingsTest, InABatchRunTheMissingFileIsALogLine)
{
    std::string openingPath;
    std::uint32_t openingKind = 0;
    ReadConfig(nullptr, openingPath, openingKind);
    // From here on messages go to standard output, each line prefixed with "in.bmp: "; the held
    // warning still appears once.
    RouteMessagesToLog("in.bmp");
    ShowHeldConfigWarning(nullptr);
    ShowHeldConfigWarning(nullptr);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(Desk().StandardOutput, "in.bmp: QOB.INI could not be found in the path: " + TempPath("quobrix/QOB.INI") + "\n");
}

TEST_F(SettingsTest, SavingCopiesTheOldFileToItsBackupFirst)
{
    const std::string old = "WarningFlag=TRUE\nAnimationCount=3\n";
    const std::string path = WriteConfigFile(old);
    // The stale backup must be replaced with the settings file's old text, not kept.
    WriteTempFile("quobrix/QOB.bak", {'o', 'l', 'd'});
    std::string openingPath;
    std::uint32_t openingKind = 0;
    ReadConfig(nullptr, openingPath, openingKind);
    Settings.DefaultJPEGQuality = 33;
    EXPECT_EQ(SaveConfig(nullptr), 0);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(ToText(ReadFileBytes(TempPath("quobrix/QOB.bak"))), old);
    // The file on disk equals what WriteConfig gives now, so the old AnimationCount=3 is gone.
    EXPECT_EQ(ToText(ReadFileBytes(path)), Written());
    EXPECT_NE(Written().find("\nDefaultJPEGQuality=33\n"), std::string::npos);
    // Only the file and its backup are left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_ / "quobrix"), std::filesystem::directory_iterator()), 2);
}

TEST_F(SettingsTest, TheBackupReplacesTheExtensionOfTheFileNameOnly)
{
    // The folder name has a dot and the file name none; the backup must be settings.bak beside the
    // file, with the folder's ".d" left alone.
    std::filesystem::create_directories(temp_ / "conf.d");
    const std::string path = WriteTempFile("conf.d/settings", {'x', '\n'});
    Settings.SettingsPath = path;
    SaveConfig(nullptr);
    EXPECT_EQ(ToText(ReadFileBytes(TempPath("conf.d/settings.bak"))), "x\n");
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(SettingsTest, AFileThatCannotBeReplacedGivesBothMessages)
{
    // The folder "gone" does not exist, so neither the backup nor the new file can be made in it.
    Settings.SettingsPath = TempPath("gone/QOB.INI");
    EXPECT_EQ(SaveConfig(nullptr), 0);
    ASSERT_EQ(Desk().Messages.size(), 2u);
    // The first message comes from the backup step, the second from opening the file for writing;
    // each also beeps, giving two beeps.
    EXPECT_EQ(Desk().Messages[0].Text, "File: " + TempPath("gone/QOB.INI") + " not found");
    EXPECT_EQ(Desk().Messages[1].Text, "Can't open file: " + TempPath("gone/QOB.INI"));
    for (const auto& message : Desk().Messages) {
        EXPECT_EQ(message.Caption, "Save QOB.INI");
        EXPECT_EQ(message.Style, static_cast<unsigned>(MB_ICONWARNING));
    }
    EXPECT_EQ(Desk().Beeps.size(), 2u);
    // Unlike a save with no SettingsPath, this save does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(temp_ / "gone"));
}

TEST_F(SettingsTest, InABatchRunSavingMessagesAreLogLines)
{
    RouteMessagesToLog("in.bmp");
    Settings.SettingsPath = TempPath("gone/QOB.INI");
    SaveConfig(nullptr);
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(Desk().StandardOutput, "in.bmp: File: " + TempPath("gone/QOB.INI") + " not found\n" +
                                         "in.bmp: Can't open file: " + TempPath("gone/QOB.INI") + "\n");
}

TEST_F(SettingsTest, AFailedWriteLeavesTheOldFile)
{
    const std::string old = "DefaultJPEGQuality=50\n";
    const std::string path = WriteConfigFile(old);
    ASSERT_EQ(ParseConfigFile(path), static_cast<int>(OpeningMode::Default));

    // Files may grow to 100 bytes only: the backup fits, the whole settings file does not.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 100;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    SaveConfig(nullptr);
    // The limit and handler are put back before any check, so later steps can write freely.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // Only the write failure is reported; the backup step succeeded.
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Can't write file: " + path);
    EXPECT_EQ(Desk().Messages[0].Caption, "Save QOB.INI");
    EXPECT_EQ(ToText(ReadFileBytes(path)), old);
    EXPECT_EQ(ToText(ReadFileBytes(TempPath("quobrix/QOB.bak"))), old);
    // Two entries means the failed save left no partial or extra file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_ / "quobrix"), std::filesystem::directory_iterator()), 2);
}

TEST_F(SettingsTest, ASettingsFileReachedByALinkIsReplacedWhereItLives)
{
    std::filesystem::create_directories(temp_ / "real");
    // A lone "T" is enough for WarningFlag to read as true.
    const std::string real = WriteTempFile("real/QOB.INI", {'W', 'a', 'r', 'n', 'i', 'n', 'g', 'F', 'l', 'a', 'g', '=', 'T', '\n'});
    std::filesystem::create_directories(temp_ / "quobrix");
    // The searched name in the user's folder is a link to the real file in another folder.
    std::filesystem::create_symlink(real, temp_ / "quobrix/QOB.INI");
    std::string openingPath;
    std::uint32_t openingKind = 0;
    ReadConfig(nullptr, openingPath, openingKind);
    EXPECT_TRUE(Settings.WarningFlag);
    SaveConfig(nullptr);
    // After saving, the name is still a link and its target holds the new text.
    EXPECT_TRUE(std::filesystem::is_symlink(temp_ / "quobrix/QOB.INI"));
    EXPECT_EQ(ToText(ReadFileBytes(real)), Written());
}

TEST_F(SettingsTest, HexDigitsAndCropRatios)
{
    // Upper- and lower-case digits are both accepted; any other character, '\0' included, gives
    // -1.
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('g'), -1);
    EXPECT_EQ(HexDigitValue('\0'), -1);
    Settings.CropAspectRatio[0] = 5;
    Settings.CropAspectRatio[1] = 6;
    // A text with no digits leaves both numbers as they were.
    ParseCropAspectRatio("none\n");
    EXPECT_EQ(Settings.CropAspectRatio[0], 5);
    // 99999999999 exceeds the int range and is held at 2147483647, the int maximum; " x "
    // separates the numbers, and in "1.5" the '.' ends the second one, giving 1.
    ParseCropAspectRatio("99999999999 x 1.5");
    EXPECT_EQ(Settings.CropAspectRatio[0], 2147483647);
    EXPECT_EQ(Settings.CropAspectRatio[1], 1);
}

} // namespace
