// File Information, System Resources, the wallpaper and the help file.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>

#include "config/settings.h"
#include "core/text.h"
#include "exif/exif_report.h"
#include "formats/jpeg.h"
#include "shell/file_info.h"
#include "shell/wallpaper.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/ordinary_user.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // Copies any old value into old_ before calling setenv or unsetenv, since those calls may
    // invalidate the pointer getenv returned. A null value removes the variable for the test
    // instead of setting it.
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        // tzset makes the C library read TZ again at once. Without it, local-time conversions in
        // the test could keep using the zone read earlier.
        tzset();
    }
    // Destructors of nested instances run in reverse order. An inner scope therefore restores the
    // outer scope's value first, and the outer one then restores the value from before the test.
    ~ScopedEnvironment()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
        tzset();
    }

private:
    // Only the pointer is kept, so the name string must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // Empty when the variable was absent, which the destructor keeps apart from a variable that
    // was set to an empty string.
    std::optional<std::string> old_;
};

// 2024-03-05 23:30:01 UTC.
constexpr std::time_t LateEvening = 1709681401;

// Adds a helper that writes a real picture file with controlled timestamps, so the File
// Information report has known facts to print.
class FileInfoTest : public ShellTest {
protected:
    // A BMP of the picture in the test's folder, last accessed and written at known times.
    std::string WritePictureFile(const std::string& name)
    {
        // FileBitsPerPixel and FileTypeText are what the report prints as "24 bits per pixel" and
        // "File type = BMP\nRGB".
        MakePicture(4, 2, {}, name);
        CurrentImage.FileBitsPerPixel = 24;
        CurrentImage.FileTypeText = "BMP\nRGB";
        SaveKind = 0;
        const std::string path = TempPath(name);
        EXPECT_EQ(WriteCurrentImage(MainWindow, path), 0);
        // For utimensat, times[0] is the access time and times[1] the modification time. The file
        // is last accessed one hour before it is last written, so under AEST-10 the report shows
        // 8:30:00 and 9:30:00.
        const timespec times[2] = {{LateEvening - 3600, 0}, {LateEvening, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        CurrentPath = path;
        // The trailing slash is part of the expected "File Pathname:" line.
        FilePathname = temp_.string() + "/";
        return path;
    }
};

TEST_F(FileInfoTest, FileTimesAreLocalWithEvenSeconds)
{
    // Ten hours east of UTC: half past eleven at night is half past nine the next morning.
    ScopedEnvironment zone("TZ", "AEST-10");
    // In AEST-10, LateEvening falls at 9:30:01 the next morning. It prints as 9:30:00, with the
    // odd second dropped to an even one. The day and hour are padded with a space rather than a
    // zero.
    EXPECT_EQ(FileTimeText(LateEvening), " 6/03/24  9:30:00");
    // Nested inside zone: UTC is in force for the next two checks, and the destructors then unwind
    // back through AEST-10 to the original TZ.
    ScopedEnvironment utc("TZ", "UTC0");
    EXPECT_EQ(FileTimeText(LateEvening), " 5/03/24 23:30:00");
    // A time that could not be determined is printed as the text "Not Determined" rather than a
    // date.
    EXPECT_EQ(FileTimeText(std::nullopt), "Not Determined");
}

TEST_F(FileInfoTest, ReportShowsTheFilesSizeLocalDatesAndThePicture)
{
    ScopedEnvironment zone("TZ", "AEST-10");
    const std::string path = WritePictureFile("pic.bmp");
    const auto size = std::filesystem::file_size(path);
    EXPECT_EQ(ShowFileInformation(MainWindow, path), 1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    const RecordedMessage& box = Desk().Messages[0];
    EXPECT_EQ(box.Caption, "QOB File Information");
    EXPECT_EQ(box.Style, MB_ICONINFORMATION | MB_OK);
    // Only the text up to "File creation time = " is compared, since utimensat cannot set a
    // creation time. Screen memory is 4 * 2 pixels * 3 bytes = 24 bytes, and the attributes are
    // seven slots with only A set.
    const std::string head = "Information on file: pic.bmp\n\nFile Pathname: " + temp_.string() +
                             "/\nDimensions: 4 * 2 * 24 bits per pixel\nUsing 24 bytes of screen memory\n"
                             "Filesize = " + std::to_string(size) + " Bytes\nAttributes = A _ _ _ _ _ _\n"
                             "File creation time = ";
    EXPECT_EQ(box.Text.substr(0, head.size()), head);
    EXPECT_NE(box.Text.find("\nFile last accessed =  6/03/24  8:30:00\n"
                            "File time last written =  6/03/24  9:30:00\nFile type = BMP\nRGB\n"),
              std::string::npos)
        << box.Text;
    // The report records the name part of the path it showed.
    EXPECT_EQ(InfoFileName, "pic.bmp");

    // A file deleted after it was loaded has no facts to show.
    std::filesystem::remove(path);
    Desk().Messages.clear();
    // The report still returns 1 for a missing file. Every file fact reads "Not Determined" and
    // all seven attribute slots are blank.
    EXPECT_EQ(ShowFileInformation(MainWindow, path), 1);
    const std::string& text = Desk().Messages.at(0).Text;
    EXPECT_NE(text.find("Filesize = Not Determined\nAttributes = _ _ _ _ _ _ _\n"
                        "File creation time = Not Determined\nFile last accessed = Not Determined\n"
                        "File time last written = Not Determined\n"),
              std::string::npos)
        << text;
}

TEST_F(FileInfoTest, AttributeLettersOfAReadOnlyHiddenFile)
{
    // The leading dot makes the file hidden (H) and mode 0444 makes it read-only (R), giving A _ _
    // H R _ _. The test skips when the helper cannot run the call as an ordinary user.
    const std::string path = WritePictureFile(".hidden.bmp");
    chmod(path.c_str(), 0444);
    const auto messages = MessagesAsOrdinaryUser(Desk(), temp_, [&] { ShowFileInformation(MainWindow, path); });
    if (!messages)
        GTEST_SKIP() << "could not run as an ordinary user";
    ASSERT_EQ(messages->size(), 1u);
    EXPECT_NE(messages->at(0).find("Attributes = A _ _ H R _ _\n"), std::string::npos) << messages->at(0);
}

// A file named like a capture gets "Nil" as its pathname and no size or times, even though the
// file exists on disk.
TEST_F(FileInfoTest, CaptureHasNoPathnameOrFileFacts)
{
    WritePictureFile("Capture 1.bmp");
    ShowFileInformation(MainWindow, CurrentPath);
    const std::string& text = Desk().Messages.at(0).Text;
    EXPECT_NE(text.find("File Pathname: Nil\n"), std::string::npos);
    EXPECT_EQ(text.find("Filesize"), std::string::npos);
    EXPECT_EQ(text.find("File creation time"), std::string::npos);
}

TEST_F(FileInfoTest, CameraPhotoAsksForMoreDetailAndOpensTheExifReport)
{
    // A camera JPEG from the test corpus. Loading it must set JpegExifFlag, which makes the report
    // offer more detail.
    const std::string photo = std::string(QOB_CORPUS_DIR) + "/exif-samples/jpg/Canon_40D.jpg";
    CurrentPath = photo;
    FilePathname = std::string(DirectoryPart(photo));
    ASSERT_GE(LoadPicture(photo), 0);
    PictureLoaded = true;
    OpeningBitmapShown = false;
    ASSERT_TRUE(JpegExifFlag);

    // No: the report ends there.
    Desk().BoxAnswers.push_back(IDNO);
    // A right button press in the main window opens the report. BoxAnswers supplies the answers to
    // message boxes in the order they are asked.
    MainWindowMouse(MainWindow, MouseAction::RightDown, 5, 5, false, false);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Style, MB_ICONINFORMATION | MB_YESNO);
    const std::string& text = Desk().Messages[0].Text;
    // "\n\nShow more detail?\n" is 2 + 17 + 1 = 20 characters, so this checks that the question
    // closes the text.
    EXPECT_EQ(text.substr(text.size() - 20), "\n\nShow more detail?\n");
    EXPECT_TRUE(Desk().DialogsShown.empty());

    // Yes: the Exif report with what File Information found.
    Desk().BoxAnswers.push_back(IDYES);
    MainWindowMouse(MainWindow, MouseAction::RightDown, 5, 5, false, false);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "ExifThumbDlg");
    // The Exif report separates fields with tabs and ends lines with \r\n. rfind(prefix, 0) == 0
    // is a starts-with test.
    const std::string report = Desk().DialogsShown[0].Texts.at(ExifReportEdit);
    EXPECT_EQ(report.rfind("File name\t\t: Canon_40D.jpg\r\nFile size\t\t: " +
                               std::to_string(std::filesystem::file_size(photo)) + " bytes\r\n",
                           0),
              0u)
        << report;
}

TEST_F(FileInfoTest, SystemResourcesReportThisMachine)
{
    // Fixed facts make the formatting exact. The version parts are joined with colons (6:1:55) and
    // PageSize 4096 is shown in Kb as 4096 / 1024 = 4. Each time string keeps its own newline, and
    // a blank line follows the operating system line.
    SystemFacts facts;
    facts.MemoryLoad = 42;
    facts.PhysicalMb = 2048;
    facts.FreePhysicalMb = 1024;
    facts.VirtualMb = 4096;
    facts.FreeVirtualMb = 3000;
    facts.SystemName = "Linux";
    facts.Version[0] = 6;
    facts.Version[1] = 1;
    facts.Version[2] = 55;
    facts.PageSize = 4096;
    facts.SystemTime = "Tue Mar  5 23:30:01 2024\n";
    facts.LocalTime = "Wed Mar  6 09:30:01 2024\n";
    facts.Processor = "x86_64";
    facts.Drives.push_back({"/", "Local hard disk", "ext4", "/dev/sda1", 6000000, 123});
    EXPECT_EQ(SystemResourcesText(facts),
              "Memory in Use:\t\t42%\nPhysical Memory:\t\t2048Mb\nFree Physical Memory:\t1024Mb\n"
              "Virtual Memory:\t\t4096Mb\nFree Virtual Memory:\t3000Mb\nOperating System:\t\tLinux 6:1:55\n"
              "\nPage Size:\t\t4Kb\nSystem Time:\t\tTue Mar  5 23:30:01 2024\n"
              "Local Time:\t\tWed Mar  6 09:30:01 2024\nProcessor Type:\t\tx86_64\n\nDisk Drive Information:\n"
              "Drive /\tSize: 6000000Mb, Free: 123Mb,\tType: <ext4>\tLocal hard disk\tName: </dev/sda1>\n");

    // This machine's own facts, through the Tab key's command.
    const SystemFacts here = GatherSystemFacts();
    // Only loose bounds are checked for real facts: physical memory is nonzero, free memory does
    // not exceed total, and the page size is a whole number of Kb.
    EXPECT_GT(here.PhysicalMb, 0u);
    EXPECT_LE(here.FreePhysicalMb, here.PhysicalMb);
    EXPECT_EQ(here.PageSize % 1024, 0);
    MakePicture(4, 2);
    const std::string title = CurrentImage.Title;
    // Tab gathers the facts while the title shows a wait message, then puts the picture's title
    // back. That is why the next to last title set is the wait text and the final title equals the
    // one saved beforehand.
    Key(VK_TAB);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Caption, "System Info");
    EXPECT_EQ(Desk().Messages[0].Style, MB_ICONINFORMATION);
    EXPECT_EQ(Desk().Messages[0].Text.rfind("Memory in Use:\t\t", 0), 0u);
    EXPECT_NE(Desk().Messages[0].Text.find("\nDisk Drive Information:\n"), std::string::npos);
    ASSERT_GE(Desk().Titles.size(), 2u);
    EXPECT_EQ(Desk().Titles[Desk().Titles.size() - 2], "Gathering System Information - Please Wait!!");
    EXPECT_EQ(Desk().Title, title);
}

TEST_F(FileInfoTest, WallpaperIsWrittenFirstThenHandedToTheDesktop)
{
    // Points the data folder into the test folder, so the wallpaper bitmap lands at
    // temp_/quobrix/QOBWallPaper.bmp.
    ScopedEnvironment data("XDG_DATA_HOME", temp_.c_str());
    const std::string bitmap = temp_.string() + "/quobrix/QOBWallPaper.bmp";
    const std::string uri = "file://" + temp_.string() + "/quobrix/QOBWallPaper.bmp";
    struct Case {
        const char* Desktop;
        std::vector<std::vector<std::string>> Programs;
    };
    const Case cases[] = {
        {"GNOME",
         {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
          {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}}},
        {"ubuntu:GNOME",
         {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
          {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}}},
        {"KDE", {{"plasma-apply-wallpaperimage", bitmap}}},
        {"XFCE",
         {{"xfconf-query", "--channel", "xfce4-desktop", "--property",
           "/backdrop/screen0/monitor0/workspace0/last-image", "--create", "--type", "string", "--set", bitmap}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Desktop);
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.Desktop);
        // Removing the bitmap before each case makes each case prove that it wrote a fresh file.
        std::filesystem::remove(bitmap);
        MakePicture(5, 3);
        Desk().ProgramsRun.clear();
        Desk().Messages.clear();
        // Each program finds the whole bitmap in place when it runs.
        Desk().ProgramRunner = [&](const std::vector<std::string>&) {
            const auto bytes = ReadFileBytes(bitmap);
            return bytes.size() == 54 + 3 * 16 && bytes[0] == 'B' && bytes[1] == 'M' ? 0 : 99;
        };
        // Ctrl+W, since the third argument is the Ctrl flag.
        Key('W', false, true);
        EXPECT_EQ(Desk().ProgramsRun, c.Programs);
        EXPECT_TRUE(Desk().Messages.empty());
        EXPECT_EQ(SavePath, bitmap);
        EXPECT_EQ(SaveKind, 0u);
        EXPECT_FALSE(CommandAllowed(4)); // no quick JPEG save of the wallpaper file
    }
}

TEST_F(FileInfoTest, WallpaperFailuresAreReported)
{
    ScopedEnvironment data("XDG_DATA_HOME", temp_.c_str());
    const std::string bitmap = temp_.string() + "/quobrix/QOBWallPaper.bmp";
    MakePicture(5, 3);

    // A desktop the program does not know: the message names what it knows and the file.
    {
        // For an unknown desktop no program is run. The message quotes the variable's value and
        // the bitmap path so the user can set the wallpaper by hand.
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "Sway");
        Command(9);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Caption, "Set Wallpaper");
        EXPECT_NE(Desk().Messages[0].Text.find("XDG_CURRENT_DESKTOP=<Sway>"), std::string::npos);
        EXPECT_NE(Desk().Messages[0].Text.find(bitmap), std::string::npos);
        EXPECT_TRUE(Desk().ProgramsRun.empty());
    }
    // The desktop's tool fails, or cannot be started.
    ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "KDE");
    // Status 1 stands for a tool that ran and failed, and -1 for one that could not be started.
    // Both produce the same warning with the status and the bitmap path.
    for (const int status : {1, -1}) {
        Desk().Messages.clear();
        Desk().ProgramResults = {status};
        Command(9);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, FormatText("Error type <%d> in file: <%s>", status, bitmap.c_str()));
        EXPECT_EQ(Desk().Messages[0].Style, MB_ICONWARNING);
    }
    // A bitmap that cannot be written is not set as the wallpaper, and the quick save stays.
    std::filesystem::remove_all(temp_ / "quobrix");
    // A plain file where the quobrix folder should be makes the bitmap write fail. The command
    // then stops with one message, runs no program and leaves SavePath and SaveKind unchanged.
    WriteTempFile("quobrix", {1}); // a file where the folder should be
    SavePath = "/somewhere/kept.jpg";
    SaveKind = 4;
    Desk().ProgramsRun.clear();
    Desk().Messages.clear();
    Command(9);
    EXPECT_TRUE(Desk().ProgramsRun.empty());
    EXPECT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(SavePath, "/somewhere/kept.jpg");
    EXPECT_EQ(SaveKind, 4u);
}

TEST_F(FileInfoTest, HelpOpensTheProgramsOwnFileBesideIt)
{
    std::string openingPath;
    std::uint32_t openingKind = 0;
    // ReadConfig fills Settings.HelpFilePath, which must name QobHelp.html installed beside the
    // program.
    ReadConfig(MainWindow, openingPath, openingKind);
    const std::string help = Settings.HelpFilePath;
    EXPECT_EQ(std::string(FileNamePart(help)), "QobHelp.html");
    ASSERT_TRUE(std::filesystem::is_regular_file(help)) << help << " is installed beside the program";
    Desk().Messages.clear();
    // F1 and command 111 each open the same help file, so it is recorded twice.
    Key(VK_F1);
    Command(111);
    EXPECT_EQ(Desk().OpenedFiles, (std::vector<std::string>{help, help}));
    EXPECT_TRUE(Desk().Messages.empty());

    // A help file that is not there, or a desktop that cannot open it, is reported.
    Settings.HelpFilePath = TempPath("QobHelp.html");
    Command(110);
    Settings.HelpFilePath = help;
    Desk().OpenerWorks = false;
    Command(110);
    ASSERT_EQ(Desk().Messages.size(), 2u);
    EXPECT_EQ(Desk().Messages[0].Text, "Can't open the help file: <" + TempPath("QobHelp.html") + ">");
    EXPECT_EQ(Desk().Messages[1].Text, "Can't open the help file: <" + help + ">");
}

} // namespace
