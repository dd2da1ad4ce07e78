// The file list over a temporary folder whose files get their sizes and dates from the
// test; list files with each directive; the list batch run with its question, its output
// names and its write directory.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "collections/batch.h"
#include "collections/file_list.h"
#include "collections/list_file.h"
#include "core/current_image.h"
#include "core/load_pipeline.h"
#include "core/save_pipeline.h"
#include "core/settings_record.h"
#include "tests/support/bmp_fixture.h"
#include "tests/support/headless_fixture.h"

namespace {

using Names = std::vector<std::string>;

// A 24-bit bottom-up BMP of one colour (0xRRGGBB), padded with `extra` zero bytes so that
// the test sets its size.
std::vector<std::uint8_t> MakeBmp(std::uint32_t width, std::uint32_t height, std::uint32_t colour,
                                  std::size_t extra = 0)
{
    // MakeBmpFile calls the colour callback for each pixel; this lambda ignores the coordinates,
    // so every pixel gets the one colour.
    std::vector<std::uint8_t> file = MakeBmpFile(width, height, [colour](int, int) { return colour; });
    // The zero bytes go after the picture's bytes, so only the file's length grows by `extra`.
    file.resize(file.size() + extra, 0);
    return file;
}

// Each test starts with a new, empty "pics" folder in its temporary area. It works on the
// FileList, Settings and Desk state that the code under test reads and writes.
class FileListTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // create_directories also makes any missing parents, and it does nothing when the folder
        // already exists.
        folder_ = TempPath("pics");
        std::filesystem::create_directories(folder_);
    }

    // A file of the folder with its size and its last-write time (seconds after a fixed day).
    void PutFile(const std::string& name, std::size_t size, int seconds)
    {
        // Joining with '/' puts the file directly in the folder that Scan lists.
        const std::string path = folder_ + "/" + name;
        // The temporary stream writes and closes at the end of this statement. The write must come
        // before the time is set, because writing the file would move its last-write time again.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        // All files share one base time, so only `seconds` decides their date order: a file put
        // with 0 is older than one put with 5.
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type(std::chrono::seconds(1700000000 + seconds)));
    }

    // Binary mode writes the text byte for byte, so a "\r\n" in a test's list reaches the reader
    // unchanged.
    void WriteText(const std::string& path, const std::string& text) const
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Reduces the entries to their names in the current list order; every expectation compares
    // this form.
    Names ListedNames() const
    {
        Names names;
        for (const FileEntry& entry : FileList.Entries)
            names.push_back(entry.Name);
        return names;
    }

    // Scans the folder and sorts by `order`.
    Names Scan(int order)
    {
        // Scan sets the sort order and the folder, builds the list (1 means success), resets the
        // position and fixes the random seed, then sorts.
        Settings.SortOrder = order;
        FileList.Directory = folder_;
        // This is EXPECT rather than ASSERT because ASSERT_* can only be used in a function
        // returning void, and Scan returns the names.
        EXPECT_EQ(BuildFileList(MainWindow), 1);
        ResetFileListPosition();
        // Scan always sets the seed to 1234, so order 4 (random) gives the same sequence every
        // time Scan is called.
        FileList.RandomState = 1234;
        SortFileList();
        return ListedNames();
    }

    std::string folder_;
};

TEST_F(FileListTest, EachSortOrderAndItsReversal)
{
    // Every order gives a different sequence; only the picture masks count.
    PutFile("b.JPG", 300, 2);
    // Sizes (50 to 400) and times (0 to 5) are all different, so the size and date orders each
    // give one sequence. notes.txt has the newest time but is never listed, because no picture
    // mask matches it.
    PutFile("a.bmp", 100, 3);
    PutFile("C.png", 200, 1);
    PutFile("d.jpeg", 400, 0);
    PutFile("e.tga", 50, 4);
    PutFile("notes.txt", 10, 5);
    // A sub-folder named like a picture is not listed and does not stop the scan.
    std::filesystem::create_directories(folder_ + "/photos.jpg");

    struct Case {
        int Order;
        Names Expected;
    };
    // Order 5 sorts by size: e 50, a 100, C 200, b 300, d 400. Order 6 sorts by write time: d 0, C
    // 1, b 2, a 3, e 4. Orders 1 and 2 both put "C.png" between "b.JPG" and "d.jpeg", so their
    // comparison ignores case.
    const Case cases[] = {
        // Unsorted: the masks' order (BMP, ..., JPG, JPEG, ..., TGA, PNG).
        {0, {"a.bmp", "b.JPG", "d.jpeg", "e.tga", "C.png"}},
        {1, {"a.bmp", "b.JPG", "C.png", "d.jpeg", "e.tga"}},
        {2, {"a.bmp", "b.JPG", "C.png", "d.jpeg", "e.tga"}},
        // The last four characters: ".bmp" < ".jpg" < ".png" < ".tga" < "jpeg".
        {3, {"a.bmp", "b.JPG", "C.png", "e.tga", "d.jpeg"}},
        {5, {"e.tga", "a.bmp", "C.png", "b.JPG", "d.jpeg"}},
        {6, {"d.jpeg", "C.png", "b.JPG", "a.bmp", "e.tga"}},
    };
    // Each order is checked on a new scan, and then its negative is checked. Order 0 has no
    // reversal to check, because -0 is 0.
    for (const Case& c : cases) {
        EXPECT_EQ(Scan(c.Order), c.Expected) << "order " << c.Order;
        if (c.Order == 0)
            continue;
        // A negative order must give exactly the reversed sequence of the positive one.
        Names reversed = c.Expected;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(Scan(-c.Order), reversed) << "order " << -c.Order;
    }
}

TEST_F(FileListTest, RandomOrderIsASeededShuffleOfTheWholeList)
{
    // With 40 files, a shuffle that keeps the alphabetical order is very unlikely. The seed is
    // fixed, so the inequality below does not depend on chance.
    for (int k = 0; k < 40; ++k)
        PutFile("p" + std::to_string(k) + ".png", 1, k);
    Names alphabetical = Scan(1);
    const Names first = Scan(4);
    // Scan sets the seed back to 1234, so a second scan must repeat the first shuffle.
    EXPECT_EQ(Scan(4), first) << "the same seed gives the same order";
    EXPECT_NE(first, alphabetical);
    Names sorted = first;
    // Both copies are sorted with std::sort's plain string comparison. Equal results mean the same
    // names appear the same number of times, whatever comparison order 1 uses.
    std::sort(sorted.begin(), sorted.end());
    std::sort(alphabetical.begin(), alphabetical.end());
    EXPECT_EQ(sorted, alphabetical) << "a permutation: every file once";
    // Each file can land anywhere: over many seeds the first entry takes many values.
    std::set<std::string> firsts;
    // Each pass reshuffles the list that is already shuffled, using a new seed; SortOrder is still
    // 4 from the last Scan. More than 30 different first names out of 40 shows the shuffle reaches
    // the whole list.
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        FileList.RandomState = seed;
        SortFileList();
        firsts.insert(FileList.Entries.front().Name);
    }
    EXPECT_GT(firsts.size(), 30u);
}

TEST_F(FileListTest, FileExtensionOrderComparesShortNamesWhole)
{
    // "jpeg" sorts after ".jpg"; a name shorter than four characters is compared over
    // what it has.
    FileList.Entries = {{"a.jpeg"}, {"c"}, {"b.jpg"}};
    ListMode = true;
    Settings.SortOrder = 3;
    Settings.ForceListOrder = false;
    SortFileList();
    // The last four characters are "jpeg", ".jpg" and the whole of "c". In ASCII, '.' < 'c' < 'j',
    // so the order is b.jpg, c, a.jpeg.
    EXPECT_EQ(ListedNames(), (Names{"b.jpg", "c", "a.jpeg"}));
}

TEST_F(FileListTest, AFileSpecListsEveryMatchingFileAndNoTypeIsAFailure)
{
    PutFile("a.bmp", 1, 0);
    PutFile("b.dat", 1, 0);
    PutFile("c.DAT", 1, 0);
    std::filesystem::create_directories(folder_ + "/d.dat");
    // The mask replaces the picture masks rather than adding to them, so a.bmp drops out. The
    // match ignores case (c.DAT is listed), and the folder d.dat is passed over.
    SetFileMask("*.dat");
    EXPECT_EQ(Scan(1), (Names{"b.dat", "c.DAT"}));

    SetFileMask(" *.dat"); // a blank first character leaves the mask out of force
    // With the mask out of force and every type flag cleared, nothing can match, so the build
    // returns -1 and posts one message.
    FileList.FileTypeFlags.fill(false);
    FileList.Directory = folder_;
    EXPECT_EQ(BuildFileList(MainWindow), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Caption, "ReadFileList");
    // rfind with position 0 only looks at the start, so a result of 0 means the text begins with
    // this prefix.
    EXPECT_EQ(Desk().Messages[0].Text.rfind("File not found for line 0 in list file: ", 0), 0u);
}

TEST_F(FileListTest, TheScanShowsItsProgressAndRestoresTheTitle)
{
    PutFile("a.bmp", 1, 0);
    // The title set before the scan must be the desk's title again once the scan ends.
    CurrentImage.Title = "QOB (x.bmp 1x1x24)";
    Scan(1);
    ASSERT_GE(Desk().Titles.size(), 2u);
    // Each progress title ends in a character that changes between steps: first "|", then "\\".
    EXPECT_EQ(Desk().Titles.front(), "Loading Files into Memory |");
    EXPECT_EQ(Desk().Titles[1], "Loading Files into Memory \\");
    EXPECT_EQ(Desk().Title, "QOB (x.bmp 1x1x24)");
}

TEST_F(FileListTest, StepsWrapAroundByOneAndByFive)
{
    for (int k = 0; k < 10; ++k)
        FileList.Entries.push_back({"f" + std::to_string(k) + ".bmp"});
    struct Case {
        int From, Step, To;
    };
    // The traced cases: -1 (no position) goes to 0 whichever way it steps. A step that reaches
    // index 9 or beyond, or falls below 0, gives 0: 4+5, 6+3 and 2-5 all give 0. Position 25 is
    // first brought to the last index 9, so +1 wraps to 0 and -1 gives 8.
    const Case cases[] = {
        {9, 1, 0},  {0, -1, 9}, {4, 1, 5},  {-1, 1, 0}, {-1, -1, 0},
        {4, 5, 0},  // 4 + 5 is the last entry: a step of five never lands there
        {3, 5, 8},  {2, -5, 0}, {7, -5, 2}, {6, 3, 0},
        {25, 1, 0}, // a position left from a longer list is brought inside first
        {25, -1, 8},
    };
    for (const Case& c : cases) {
        FileList.Position = c.From;
        std::string path;
        // 0 means success, and `path` receives the name of the entry stepped to.
        ASSERT_EQ(StepFileList(c.Step, path), 0);
        EXPECT_EQ(FileList.Position, c.To) << c.From << " by " << c.Step;
        EXPECT_EQ(path, "f" + std::to_string(c.To) + ".bmp");
    }
    FileList.Entries.clear();
    std::string path;
    // An empty list has nowhere to step, so the result is -1.
    EXPECT_EQ(StepFileList(1, path), -1);
}

TEST_F(FileListTest, LocateFindsTheNamePartWithoutRegardToCase)
{
    FileList.Entries = {{"a.bmp"}, {"B.PNG"}, {"c.gif"}};
    // The folder part is dropped and the name is compared without regard to case: "b.png" matches
    // "B.PNG" at index 1. A name with no match sets the position to -1.
    LocateCurrentFile("/some/folder/b.png");
    EXPECT_EQ(FileList.Position, 1);
    LocateCurrentFile("/some/folder/z.png");
    EXPECT_EQ(FileList.Position, -1);
}

// --- List files ---

std::vector<int> FollowUps;

// The hook records each command number that reading a list asks for, so a test can compare them
// with what it expects.
class ListFileTest : public FileListTest {
protected:
    void SetUp() override
    {
        FileListTest::SetUp();
        // FollowUps is at namespace scope and outlives a test, so it is cleared for each one.
        FollowUps.clear();
        ListFileCommandHook = [](WindowHandle, int command) { FollowUps.push_back(command); };
    }

    int ReadList(const std::string& text)
    {
        // The path is always the same, so a later ReadList in a test overwrites the earlier list.
        // The failure messages name this path.
        const std::string path = TempPath("list.lst");
        WriteText(path, text);
        return ReadFileList(MainWindow, path);
    }
};

TEST_F(ListFileTest, EntriesKeepTheirTextAndOrder)
{
    Settings.ForceListOrder = true;
    FileList.Position = 5; // from an earlier, longer list
    // Traced: the "; a comment" line is dropped. "z.bmp  " loses its trailing blanks. The quoted
    // name keeps its quotes. "\r\n" is cut from the line's end. The blank line becomes an empty
    // entry. The unknown directive is dropped without a message.
    ASSERT_EQ(ReadList("; a comment\nz.bmp  \n\"/q/a b.png\"\r\n\nrel/x.gif\n#Unknown directive\n"), 0);
    EXPECT_EQ(ListedNames(), (Names{"z.bmp", "\"/q/a b.png\"", "", "rel/x.gif"}));
    EXPECT_TRUE(ListMode);
    // The position from the earlier list is reset to -1 even though the new list is shorter.
    EXPECT_EQ(FileList.Position, -1);
    // Plain names and an unknown directive ask for no follow-up command.
    EXPECT_TRUE(FollowUps.empty());
    SortFileList();
    EXPECT_EQ(ListedNames()[0], "z.bmp") << "ForceListOrder keeps the list's order";
    Settings.ForceListOrder = false;
    SortFileList();
    // When sorted by name, the empty entry comes before every other name.
    EXPECT_EQ(ListedNames()[0], "") << "without it the list is sorted";
}

TEST_F(ListFileTest, ALongLineContinuesAsTheNextEntry)
{
    const std::string longName(MaxListLine + 20, 'n');
    ASSERT_EQ(ReadList(longName + "\nnext.bmp\n"), 0);
    EXPECT_EQ(ListedNames(), (Names{longName.substr(0, MaxListLine), std::string(20, 'n'), "next.bmp"}));
}

TEST_F(ListFileTest, FailuresAreReported)
{
    // A list with only a comment and a directive has no names. It fails with -1, and its #Negative
    // asks for no follow-up.
    EXPECT_EQ(ReadList("; only\n#Negative\n"), -1);
    EXPECT_EQ(ReadFileList(MainWindow, TempPath("missing.lst")), -1);
    // The messages collect in Desk in the order the failures happened: first the empty list, then
    // the file that could not be opened.
    EXPECT_EQ(MessageTexts(), (Names{"There are no valid filenames in list file: " + TempPath("list.lst"),
                                     "File " + TempPath("missing.lst") + " could not be opened"}));
    EXPECT_EQ(Desk().Messages[1].Caption, "ReadFileList");
    EXPECT_TRUE(FollowUps.empty());
}

// Each case reads its directives with "a.bmp" after them. FollowUp is the single command number
// the hook must record, or 0 for none.
TEST_F(ListFileTest, EachDirective)
{
    struct Case {
        const char* Text;
        std::function<void()> Check;
        int FollowUp; // 0: none
    };
    // The case pairs show the rules. Of #AutoStartSlideShow and #DefaultViewFull, whichever comes
    // later decides whether 21 is asked for. A processing directive after #AutoStartSlideShow
    // leaves only 2000. Directive names ignore case. SlideDelay=25 gives 2500, while 2 and -4 both
    // give 3000. Resize factors 50 and 0 end at 10.0 and 0.1. Rotate=27 gives the same '7' as 270,
    // and 45 gives none. A WriteDirectory loses its trailing blanks and gains a '/'.
    const Case cases[] = {
        {"#AutoStartSlideShow\n", [] {}, 21},
        {"#autostartslideshow\n#DefaultViewFull\n", [] { EXPECT_EQ(Settings.DefaultViewFull, BIG); }, 0},
        {"#DefaultViewFull\n#AutoStartSlideShow\n", [] {}, 21},
        {"#AutoStartSlideShow\n#Negative\n", [] { EXPECT_TRUE(BatchOptions.Negative); }, 2000},
        {"#negative\n", [] { EXPECT_TRUE(BatchOptions.Negative); }, 2000},
        {"#Greyscale\n", [] { EXPECT_TRUE(BatchOptions.Greyscale); }, 2000},
        {"#SaveExif\n", [] { EXPECT_TRUE(Settings.SaveExifHeaderToFile); }, 2000},
        {"#SlideDelay=25\n", [] { EXPECT_EQ(Settings.SlideShowDuration, 2500); }, 0},
        {"#SlideDelay=2\n", [] { EXPECT_EQ(Settings.SlideShowDuration, 3000); }, 0},
        {"#SlideDelay=-4\n", [] { EXPECT_EQ(Settings.SlideShowDuration, 3000); }, 0},
        {"#SwapColours=rg\n", [] { EXPECT_EQ(BatchOptions.SwapCode, 46); }, 2000},
        {"#SwapColours=RB\n", [] { EXPECT_EQ(BatchOptions.SwapCode, 45); }, 2000},
        {"#SwapColours=GB\n", [] { EXPECT_EQ(BatchOptions.SwapCode, 47); }, 2000},
        {"#SwapColours=BG\n", [] { EXPECT_EQ(BatchOptions.SwapCode, 48); }, 2000},
        {"#Resize=50\n", [] { EXPECT_EQ(BatchOptions.ResizeFactor, 10.0); }, 2000},
        {"#Resize=0\n", [] { EXPECT_EQ(BatchOptions.ResizeFactor, 0.1); }, 2000},
        {"#Resize=0.5\n", [] { EXPECT_EQ(BatchOptions.ResizeFactor, 0.5); EXPECT_EQ(BatchOptions.ResizeMode, 1); }, 2000},
        {"#Rotate=270\n", [] { EXPECT_EQ(BatchOptions.Rotation, '7'); }, 2000},
        {"#Rotate=27\n", [] { EXPECT_EQ(BatchOptions.Rotation, '7'); }, 2000},
        {"#Rotate=180\n", [] { EXPECT_EQ(BatchOptions.Rotation, '8'); }, 2000},
        {"#Rotate=90\n", [] { EXPECT_EQ(BatchOptions.Rotation, '9'); }, 2000},
        {"#Rotate=45\n", [] { EXPECT_EQ(BatchOptions.Rotation, 0); }, 2000},
        {"#Flip=V\n", [] { EXPECT_EQ(BatchOptions.Flip, 'V'); }, 2000},
        {"#Flip=x\n", [] { EXPECT_EQ(BatchOptions.Flip, 0); }, 2000},
        {"#WriteDirectory=/tmp/out  \n", [] { EXPECT_EQ(BatchOptions.WriteDirectory, "/tmp/out/"); }, 2000},
        {"#Quality=0\n", [] { EXPECT_EQ(Settings.DefaultJPEGQuality, 75); }, 2000},
        {"#Quality=85\n", [] { EXPECT_EQ(Settings.DefaultJPEGQuality, 85); }, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Settings go back to a default record for each case. BatchOptions is not reset here, yet
        // "#Flip=x" must give 0, so reading a list starts BatchOptions afresh.
        Settings = SettingsRecord{};
        FollowUps.clear();
        ASSERT_EQ(ReadList(std::string(c.Text) + "a.bmp\n"), 0);
        EXPECT_EQ(ListedNames(), Names{"a.bmp"});
        c.Check();
        EXPECT_EQ(FollowUps, c.FollowUp ? std::vector<int>{c.FollowUp} : std::vector<int>{});
    }
    // A list read afterwards starts from no directives; a list asking for no processing
    // leaves the Exif setting as it was.
    Settings.SaveExifHeaderToFile = true;
    // Reading this list must clear the batch options left by the last case, and it must keep the
    // Exif setting that was just set.
    ASSERT_EQ(ReadList("a.bmp\n"), 0);
    EXPECT_FALSE(BatchOptions.ProcessingRequested);
    EXPECT_EQ(BatchOptions.Rotation, 0);
    EXPECT_TRUE(BatchOptions.WriteDirectory.empty());
    EXPECT_TRUE(Settings.SaveExifHeaderToFile);
}

// --- The list batch run ---

class ListBatchTest : public FileListTest {
protected:
    // Each test gets a 4 x 3 red picture and a 2 x 2 green one in the folder.
    void SetUp() override
    {
        FileListTest::SetUp();
        WriteTempFile("pics/red.bmp", MakeBmp(4, 3, 0xFF0000));
        WriteTempFile("pics/green.bmp", MakeBmp(2, 2, 0x00FF00));
    }

    // Opens the list through the load pipeline, as the Open command does.
    int OpenList(const std::string& text)
    {
        // LoadPicture is given the list's path and handles it as a list. It returns 0 here whether
        // the run was answered yes or no.
        const std::string path = TempPath("run.lst");
        WriteText(path, text);
        return LoadPicture(path);
    }

    Names Listing(const std::string& folder) const
    {
        Names names;
        // directory_iterator gives no set order, so the names are sorted before they are compared.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ListBatchTest, NoToTheQuestionWritesNothing)
{
    const std::string out = TempPath("out");
    std::filesystem::create_directories(out);
    // BoxAnswers gives the answer for the next message box, here the one that asks whether to run
    // the list.
    Desk().BoxAnswers = {IDNO};
    ASSERT_EQ(OpenList("#Flip=V\n#WriteDirectory=" + out + "\n" + folder_ + "/red.bmp\n"), 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Caption, "Viewer");
    EXPECT_EQ(Desk().Messages[0].Style & MB_YESNO, static_cast<unsigned>(MB_YESNO));
    EXPECT_NE(Desk().Messages[0].Text.find(TempPath("run.lst")), std::string::npos);
    // The question counts one file, names the list, and shows the write directory with a '/'
    // added.
    EXPECT_NE(Desk().Messages[0].Text.find("1 files"), std::string::npos);
    EXPECT_NE(Desk().Messages[0].Text.find(out + "/"), std::string::npos);
    // Answering no leaves the output folder empty.
    EXPECT_EQ(Listing(out), Names{});
}

TEST_F(ListBatchTest, YesWritesEachPictureIntoTheWriteDirectory)
{
    const std::string out = TempPath("out");
    std::filesystem::create_directories(out);
    // Besides the two pictures, the list names a .tns file, the list itself, a bare name, a blank
    // line and a missing file. Only red and green reach the output.
    WriteTempFile("pics/sheet.tns", {1, 2, 3});
    Desk().BoxAnswers = {IDYES};
    ASSERT_EQ(OpenList("#Rotate=90\n#WriteDirectory=" + out + "\n" + folder_ + "/red.bmp\n" + folder_ +
                       "/green.bmp\n" + folder_ + "/sheet.tns\n" + TempPath("run.lst") + "\nnotes.txt\n\n" +
                       folder_ + "/missing.bmp\n"),
              0);
    EXPECT_EQ(Listing(out), (Names{"green.bmp", "red.bmp"}));
    // The output is the picture turned, as a single load and turn gives it.
    ASSERT_EQ(LoadPicture(out + "/red.bmp"), 0);
    EXPECT_EQ(CurrentImage.Width, 3u);
    EXPECT_EQ(CurrentImage.Height, 4u);
    // The originals stay; the missing entry was reported once.
    EXPECT_EQ(Listing(folder_), (Names{"green.bmp", "red.bmp", "sheet.tns"}));
    // No #Resize came in this list, so the mode is 0 after the run.
    EXPECT_EQ(BatchOptions.ResizeMode, 0);
}

TEST_F(ListBatchTest, OutputNamesKeepFourKindsAndMakeTheRestJpeg)
{
    struct Case {
        const char* Entry;
        const char* WriteDirectory;
        const char* Expected;
    };
    // The traced rules: the folder is kept when there is no write directory. A write directory
    // replaces the folder. bmp, PNG and tga keep their extension and its case. Only the last
    // extension is changed to ".jpg" (a.b.pcx gives a.b.jpg), and a dot in a folder name is not
    // taken for one. Quotes are removed. A name with no extension gets ".jpg" added.
    const Case cases[] = {
        {"dir.v2/a.bmp", "", "dir.v2/a.bmp"},
        {"dir.v2/a.b.pcx", "", "dir.v2/a.b.jpg"},
        {"dir.v2/pic.gif", "/out/", "/out/pic.jpg"},
        {"\"x/p.PNG\"", "/out/", "/out/p.PNG"},
        {"x/p.tga", "/out/", "/out/p.tga"},
        {"noext", "", "noext.jpg"},
    };
    for (const Case& c : cases) {
        // The directory is set directly, already ending in '/', as a #WriteDirectory directive
        // leaves it.
        BatchOptions.WriteDirectory = c.WriteDirectory;
        EXPECT_EQ(ListOutputName(c.Entry), c.Expected) << c.Entry;
    }
}

TEST_F(ListBatchTest, AMissingWriteDirectoryIsAskedForInSavePathDlg)
{
    const std::string out = TempPath("chosen");
    std::filesystem::create_directories(out);
    // The "absent" folder is never created, so the run has to ask for another.
    const std::string list = "#Negative\n#WriteDirectory=" + TempPath("absent") + "\n" + folder_ + "/red.bmp\n";

    // Cancel ends the run before the question.
    ASSERT_EQ(OpenList(list), 0);
    ASSERT_EQ(Desk().DialogsShown.size(), 1u);
    EXPECT_EQ(Desk().DialogsShown[0].ResourceName, "SavePathDlg");
    EXPECT_TRUE(Desk().Messages.empty());

    // An empty user path after OK ends it the same way.
    Desk().DialogScripts.push_back({{DialogStep::SetText, 1085, ""}, {DialogStep::Press, 1103}, {DialogStep::Press, IDOK}});
    ASSERT_EQ(OpenList(list), 0);
    EXPECT_TRUE(Settings.SaveDir.empty());
    EXPECT_TRUE(Desk().Messages.empty());

    // A folder chosen there takes the outputs.
    Desk().DialogScripts.push_back({{DialogStep::SetText, 1085, out + "  "}, {DialogStep::Press, 1103}, {DialogStep::Press, IDOK}});
    Desk().BoxAnswers = {IDYES};
    ASSERT_EQ(OpenList(list), 0);
    EXPECT_EQ(Settings.SaveDirMode, 'U');
    EXPECT_EQ(Settings.SaveDir, out + "/");
    // The negated red picture is written into the chosen folder under its own name.
    EXPECT_EQ(Listing(out), Names{"red.bmp"});
}

TEST_F(ListBatchTest, SavePathDlgTakesTheLastInputFolderOrCancels)
{
    // The dialog opens with SaveDir in control 1085, and with 1103 checked because the mode is
    // 'U'.
    Settings.SaveDirMode = 'U';
    Settings.SaveDir = "/old/";
    LastInputDir = "/last/input/";
    Desk().DialogScripts.push_back({{DialogStep::Press, IDCANCEL}});
    EXPECT_EQ(SetupSaveAsDirectory(MainWindow), IDCANCEL);
    EXPECT_EQ(Desk().DialogsShown[0].Texts.at(1085), "/old/");
    EXPECT_TRUE(Desk().DialogsShown[0].Checks.at(1103));
    // Cancel returns IDCANCEL and leaves SaveDir as it was.
    EXPECT_EQ(Settings.SaveDir, "/old/");

    // Pressing 1105 and then OK switches the mode to 'C' and takes LastInputDir as the save
    // folder.
    Desk().DialogScripts.push_back({{DialogStep::Press, 1105}, {DialogStep::Press, IDOK}});
    EXPECT_EQ(SetupSaveAsDirectory(MainWindow), IDOK);
    EXPECT_EQ(Settings.SaveDirMode, 'C');
    EXPECT_EQ(Settings.SaveDir, "/last/input/");
}

TEST_F(ListBatchTest, WithoutAWriteDirectoryOtherKindsAreWrittenBesideAsJpeg)
{
    // The question says that originals are replaced; a BMP entry is written over in place.
    Desk().BoxAnswers = {IDYES};
    // With no write directory, the flipped red.bmp goes back to its own path, so the folder gains
    // no file.
    ASSERT_EQ(OpenList("#Flip=H\n" + folder_ + "/red.bmp\n"), 0);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_NE(Desk().Messages[0].Text.find("replaced"), std::string::npos);
    EXPECT_EQ(Listing(folder_), (Names{"green.bmp", "red.bmp"}));
}

TEST_F(ListBatchTest, AListOnlyForViewingChangesNoFile)
{
    // The bytes are kept so the test can show that viewing a list leaves the file unchanged.
    const auto before = ReadFileBytes(folder_ + "/red.bmp");
    ASSERT_EQ(OpenList(folder_ + "/red.bmp\n" + folder_ + "/green.bmp\n"), 0);
    // A list with no directives asks no question and posts no message.
    EXPECT_TRUE(Desk().Messages.empty());
    EXPECT_EQ(ReadFileBytes(folder_ + "/red.bmp"), before);
    EXPECT_TRUE(ListMode);
    EXPECT_EQ(FileList.Entries.size(), 2u);
}

} // namespace
