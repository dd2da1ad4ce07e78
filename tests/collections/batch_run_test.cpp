// Command-line runs end to end through the program itself, without a display: the
// program expands a wildcard pattern, names each output after its input, logs warnings as
// "file: message" lines and tells by its exit status whether every file converted.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/current_image.h"
#include "tests/support/bmp_fixture.h"
#include "tests/support/headless_fixture.h"

namespace {

// A tiny 24-bit bottom-up BMP of one grey.
std::vector<std::uint8_t> MakeBmp(std::uint32_t width, std::uint32_t height)
{
    // Every pixel is the same grey, so these files test names, folders and exit codes rather than
    // pixel work.
    return MakeBmpFile(width, height, [](int, int) { return 0x404040u; });
}

// Status stays -1 when popen fails or when the program does not end by a normal exit, such as on a
// signal.
struct RunResult {
    int Status = -1;
    std::string Output; // standard output
    std::string Errors; // standard error
};

// Each test gets a fresh tree under TempPath("run") with in, out and config folders. Every run
// points XDG_CONFIG_HOME at that config folder.
class BatchRunTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        root_ = TempPath("run");
        // Clearing first keeps files left by an earlier test in the same temporary folder out of
        // Listing.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ + "/in");
        std::filesystem::create_directories(root_ + "/out");
        std::filesystem::create_directories(root_ + "/config");
    }

    // The path is relative to root_, and its folder must already exist; a stream that fails to
    // open writes nothing and reports nothing.
    void Put(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
    {
        std::ofstream(root_ + "/" + relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Runs the program in `directory` with the given (already quoted) arguments.
    RunResult Run(const std::string& directory, const std::string& arguments) const
    {
        // popen reads only standard output, so standard error goes to this file and is read back
        // after pclose has waited for the program to end.
        const std::string errors = root_ + "/stderr.txt";
        // The cd makes relative inputs and a folderless SaveFile resolve against `directory`.
        // Unsetting DISPLAY and WAYLAND_DISPLAY keeps the program headless. Arguments are pasted
        // in as given, so callers single-quote wildcard patterns to keep the shell from expanding
        // them and leave that to the program.
        const std::string command = "cd '" + directory + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                                    root_ + "/config' '" + QOB_BINARY + "' " + arguments + " 2>'" + errors + "'";
        RunResult result;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return result;
        char chunk[4096];
        std::size_t got = 0;
        // The pipe is drained to its end before pclose, so the program never blocks on a full
        // pipe.
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            result.Output.append(chunk, got);
        const int status = pclose(pipe);
        // An exit code is taken only from a normal exit; a run ended by a signal reports -1.
        result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::vector<std::uint8_t> written = ReadFileBytes(errors);
        result.Errors.assign(written.begin(), written.end());
        return result;
    }

    // Only the file names are kept, and they are sorted because directory_iterator yields entries
    // in no set order.
    std::vector<std::string> Listing(const std::string& relative) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_ + "/" + relative))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_;
};

using Names = std::vector<std::string>;

TEST_F(BatchRunTest, AWildcardRunWritesNameDotExtensionIntoSaveFilesFolder)
{
    Put("in/a.bmp", MakeBmp(5, 3));
    Put("in/b.x.bmp", MakeBmp(4, 4));
    Put("in/c.v2.bmp", MakeBmp(2, 2));

    const RunResult run = Run(root_, "'" + root_ + "/in/*.bmp' '/SaveFile=" + root_ + "/out/x.png' /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(Listing("out"), (Names{"a.png", "b.x.png", "c.v2.png"}));
    EXPECT_EQ(ReadFileBytes(root_ + "/out/a.png").at(1), 'P');
}

// The run starts in out, and the relative pattern reaches back into in. With /Negative but no
// SaveFile, nothing is written in out, and the inputs are not overwritten.
TEST_F(BatchRunTest, AWildcardRunWithoutSaveFileSavesNothing)
{
    Put("in/a.bmp", MakeBmp(5, 3));
    Put("in/b.bmp", MakeBmp(4, 4));

    const RunResult run = Run(root_ + "/out", "'../in/*.bmp' /Negative /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(Listing("out"), Names{});
    EXPECT_EQ(Listing("in"), (Names{"a.bmp", "b.bmp"}));
}

// The y of y.tga is dropped again, and the outputs land in the run's current directory, which is
// out here.
TEST_F(BatchRunTest, ASaveFileWithoutAFolderWritesIntoTheCurrentDirectory)
{
    Put("in/a.bmp", MakeBmp(5, 3));
    Put("in/b.bmp", MakeBmp(4, 4));

    const RunResult run = Run(root_ + "/out", "'" + root_ + "/in/*.bmp' /SaveFile=y.tga /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(Listing("out"), (Names{"a.tga", "b.tga"}));
}

// The star matches a list file, a .tns file, a text file and a folder named like a bitmap. None of
// them is named in a log line, and only a.bmp gives an output.
TEST_F(BatchRunTest, AWildcardRunSkipsListsDatabasesFoldersAndOtherFiles)
{
    Put("in/a.bmp", MakeBmp(5, 3));
    Put("in/pictures.lst", {'a', '.', 'b', 'm', 'p', '\n'});
    Put("in/sheet.tns", {'n', 'o', 't', ' ', 'a', ' ', 's', 'h', 'e', 'e', 't'});
    Put("in/notes.txt", {'h', 'i'});
    std::filesystem::create_directories(root_ + "/in/folder.bmp");

    const RunResult run = Run(root_, "'" + root_ + "/in/*' '/SaveFile=" + root_ + "/out/x.png' /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    for (const char* skipped : {"pictures.lst", "sheet.tns", "notes.txt", "folder.bmp"})
        EXPECT_EQ(run.Output.find(skipped), std::string::npos) << skipped << "\n" << run.Output;
    EXPECT_EQ(Listing("out"), Names{"a.png"});
}

// Each file's own extension decides its kind, whatever the folder name says.
TEST_F(BatchRunTest, AWildcardRunTakesEachPicturesKindFromItsOwnName)
{
    // The folder's name mentions another kind; the files in it are still bitmaps.
    std::filesystem::create_directories(root_ + "/in/old.gif.d");
    Put("in/old.gif.d/a.bmp", MakeBmp(5, 3));
    Put("in/old.gif.d/b.bmp", MakeBmp(3, 5));

    const RunResult run = Run(root_, "'in/old.gif.d/*.bmp' /SaveFile=out/x.png /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(Listing("out"), (Names{"a.png", "b.png"}));
}

// If brackets were a character class, "pics [1]" would also match the folder "pics 1", and
// "*[2].bmp" would match d2.bmp there. Only a\b[2].png being written shows both are taken
// literally, backslash included, and c.bmp does not match.
TEST_F(BatchRunTest, OnlyStarAndQuestionMarkAreWildcards)
{
    // Brackets and backslashes in folder and file names are plain characters.
    std::filesystem::create_directories(root_ + "/in/pics [1]");
    std::filesystem::create_directories(root_ + "/in/pics 1");
    Put("in/pics [1]/a\\b[2].bmp", MakeBmp(5, 3));
    Put("in/pics [1]/c.bmp", MakeBmp(3, 5));
    Put("in/pics 1/d2.bmp", MakeBmp(3, 5));

    const RunResult run = Run(root_, "'in/pics [1]/*[2].bmp' /SaveFile=out/x.png /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(Listing("out"), Names{"a\\b[2].png"});
}

// The first run uses a folder named old.bmp.d, the second an inner name of two.gif.png, and the
// third a wildcard run into old.bmp.d. All three files must begin with the PNG signature, whose
// bytes 1 to 3 spell PNG.
TEST_F(BatchRunTest, TheOutputsExtensionPicksItsFormatWhateverTheFoldersAndInnerNamesSay)
{
    Put("in/a.bmp", MakeBmp(5, 3));
    std::filesystem::create_directories(root_ + "/out/old.bmp.d");

    RunResult run = Run(root_, "in/a.bmp /SaveFile=out/old.bmp.d/one.png /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    run = Run(root_, "in/a.bmp /SaveFile=out/two.gif.png /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    run = Run(root_, "'in/*.bmp' /SaveFile=out/old.bmp.d/x.png /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;

    const std::vector<std::uint8_t> one = ReadFileBytes(root_ + "/out/old.bmp.d/one.png");
    const std::vector<std::uint8_t> two = ReadFileBytes(root_ + "/out/two.gif.png");
    const std::vector<std::uint8_t> three = ReadFileBytes(root_ + "/out/old.bmp.d/a.png");
    for (const std::vector<std::uint8_t>* written : {&one, &two, &three}) {
        ASSERT_GE(written->size(), 4u);
        EXPECT_EQ(std::string(written->begin() + 1, written->begin() + 4), "PNG");
    }
}

// short.bmp has only four bytes. Each failure is logged as "input: message" and ends the run with
// status 1. A failed save writes no file: only one.bmp is listed after the first three runs.
TEST_F(BatchRunTest, ExitStatusAndLogLinesTellWhichFileFailed)
{
    Put("in/a.bmp", MakeBmp(5, 3));
    Put("in/short.bmp", {'B', 'M', 1, 2});

    RunResult run = Run(root_, "in/a.bmp /SaveFile=out/one.bmp /Exit=0");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(Listing("out"), Names{"one.bmp"});

    run = Run(root_, "in/short.bmp /SaveFile=out/two.bmp /Exit=0");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Output.find("in/short.bmp: File: in/short.bmp is too short for bitmap header\n"), std::string::npos)
        << run.Output;

    run = Run(root_, "in/a.bmp /SaveFile=out/three.xyz /Exit=0");
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Output.find("in/a.bmp: Error: File type not Supported: <out/three.xyz>\n"), std::string::npos)
        << run.Output;

    // One bad file among good ones: the others are still written, and the run fails.
    run = Run(root_, "'in/*.bmp' /SaveFile=out/w.png /Exit=0");
    // The wildcard covers a.bmp and short.bmp. a.png is still written and one.bmp from the first
    // run remains, but the one failure makes the whole run fail.
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(Listing("out"), (Names{"a.png", "one.bmp"}));
}

// Each unknown argument after the input part gets exactly one "qob: ignored argument:" line. The
// last case shows that words match whatever their case, with no error lines.
TEST_F(BatchRunTest, EachArgumentAfterTheInputThatIsNoWordIsNamedOnceOnStandardError)
{
    Put("in/a.bmp", MakeBmp(5, 3));
    Put("in/b.bmp", MakeBmp(4, 4));
    struct Case {
        const char* Arguments;
        const char* Errors;
        Names Written;
    };
    const Case cases[] = {
        {"in/a.bmp /Qualty=50 /SaveFile=out/a.jpg /Exit=0", "qob: ignored argument: /Qualty=50\n", {"a.jpg"}},
        // Words may come before the input part; a mistyped one before it is the input part.
        {"/Negative in/a.bmp extra /Bogus /SaveFile=out/a.png /Exit=0",
         "qob: ignored argument: extra\nqob: ignored argument: /Bogus\n", {"a.png"}},
        // A run over several files names it once, not once a file.
        {"'in/*.bmp' /Flip=H /Fli=V /SaveFile=out/x.tga /Exit=0", "qob: ignored argument: /Fli=V\n",
         {"a.tga", "b.tga"}},
        {"in/a.bmp /saveFILE=out/a.bmp /exit=0", "", {"a.bmp"}},
    };
    for (const Case& c : cases) {
        // The out folder is emptied for each case, so Listing shows only what that case wrote.
        std::filesystem::remove_all(root_ + "/out");
        std::filesystem::create_directories(root_ + "/out");
        const RunResult run = Run(root_, c.Arguments);
        EXPECT_EQ(run.Status, 0) << c.Arguments << "\n" << run.Output;
        EXPECT_EQ(run.Errors, c.Errors) << c.Arguments;
        EXPECT_EQ(Listing("out"), c.Written) << c.Arguments;
    }
}

// Without a processing word and with no display, the program returns 2 and writes nothing;
// /Quality alone does not count as processing.
TEST_F(BatchRunTest, WithoutProcessingWordsAndNoDisplayNothingIsWritten)
{
    Put("in/a.bmp", MakeBmp(5, 3));
    const RunResult run = Run(root_, "in/a.bmp /Quality=80");
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(Listing("out"), Names{});
}

// A picture whose bytes differ everywhere, so that a turn or flip shows in the output.
std::vector<std::uint8_t> PatternBmp(std::uint32_t width, std::uint32_t height)
{
    // Bytes from 54, just past the 14-byte file header and the 40-byte info header, are rewritten
    // as at*37, padding included. Neighbouring bytes always differ by 37 modulo 256.
    std::vector<std::uint8_t> file = MakeBmp(width, height);
    for (std::size_t at = 54; at < file.size(); ++at)
        file[at] = static_cast<std::uint8_t>(at * 37);
    return file;
}

// A flipped wildcard run must give byte-for-byte the same file as flipping each input on its own.
// The last check makes sure the flip changed the bytes at all.
TEST_F(BatchRunTest, AFolderRunWritesWhatTheSingleFileRunWritesForEachFile)
{
    Put("in/a.bmp", PatternBmp(5, 3));
    Put("in/b.bmp", PatternBmp(7, 2));
    std::filesystem::create_directories(root_ + "/out/folder");
    std::filesystem::create_directories(root_ + "/out/single");

    RunResult run = Run(root_, "'in/*.bmp' /Flip=H /SaveFile=out/folder/x.bmp /Exit=0");
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(Listing("out/folder"), (Names{"a.bmp", "b.bmp"}));
    for (const char* name : {"a.bmp", "b.bmp"}) {
        run = Run(root_, std::string("in/") + name + " /Flip=H /SaveFile=out/single/" + name + " /Exit=0");
        ASSERT_EQ(run.Status, 0) << run.Output;
        const auto folder = ReadFileBytes(root_ + "/out/folder/" + name);
        EXPECT_FALSE(folder.empty());
        EXPECT_EQ(folder, ReadFileBytes(root_ + "/out/single/" + name)) << name;
        EXPECT_NE(folder, ReadFileBytes(root_ + "/in/" + name)) << "the flip shows";
    }
}

// A grainy photo stand-in of the given size as a JPEG of quality 90 with 4:2:0 sampling,
// written by the library's own encoder tool.
void PutGrainyJpeg(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    // A P6 PPM is written first, then handed to cjpeg and removed.
    const std::string ppm = path + ".ppm";
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    std::uint32_t noise = seed;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t channel = 0; channel < 3; ++channel) {
                // noise>>27 keeps the top five bits, 0 to 31, added as grain. The base value wraps
                // past 255 when it is narrowed to a byte: for x=600 and channel 2, 1800/3 is 600.
                noise = noise * 1664525u + 1013904223u;
                out.put(static_cast<char>((x * (channel + 1) + y * 2) / 3 + (noise >> 27)));
            }
    out.close();
    const std::string command = "/usr/bin/cjpeg -quality 90 -sample 2x2 -outfile '" + path + "' '" + ppm + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(ppm);
}

// The four sizes differ and include odd widths, so each picture's buffers may be reused from an
// earlier picture of the same run. Halving uses integer division, so 301x201 gives 150x100. The
// folder output must equal the single-file output, and the loaded size must be half the input.
TEST_F(BatchRunTest, AFolderOfPhotosHalvedWritesWhatTheSingleFileRunWritesForEachFile)
{
    // Sizes that differ and repeat, odd widths with padded rows: each picture's memory
    // may be one an earlier picture of the run left behind.
    struct Photo {
        const char* Name;
        std::uint32_t Width, Height;
    };
    const Photo photos[] = {{"a.jpg", 640, 480}, {"b.jpg", 301, 201}, {"c.jpg", 1024, 768}, {"d.jpg", 641, 479}};
    std::uint32_t seed = 1;
    for (const Photo& photo : photos)
        PutGrainyJpeg(root_ + "/in/" + photo.Name, photo.Width, photo.Height, seed++);
    std::filesystem::create_directories(root_ + "/out/folder");
    std::filesystem::create_directories(root_ + "/out/single");

    RunResult run = Run(root_, "'in/*.jpg' /Resize=0.5 /Quality=75 /SaveFile=out/folder/x.jpg /Exit=0");
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(Listing("out/folder"), (Names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    for (const Photo& photo : photos) {
        const std::string name = photo.Name;
        run = Run(root_, "in/" + name + " /Resize=0.5 /Quality=75 /SaveFile=out/single/" + name + " /Exit=0");
        ASSERT_EQ(run.Status, 0) << run.Output;
        const auto folder = ReadFileBytes(root_ + "/out/folder/" + name);
        EXPECT_FALSE(folder.empty());
        EXPECT_EQ(folder, ReadFileBytes(root_ + "/out/single/" + name)) << name;
        ASSERT_GE(LoadPicture(root_ + "/out/single/" + name), 0) << name;
        EXPECT_EQ(CurrentImage.Width, photo.Width / 2);
        EXPECT_EQ(CurrentImage.Height, photo.Height / 2);
    }
}

// The list has a ';' comment line, '#' lines carrying words, a missing entry and an entry naming
// the list itself. The run returns 1 for the missing entry, prints no question on standard error,
// and writes only a.bmp and b.bmp to out/list.
TEST_F(BatchRunTest, AListFileOnTheCommandLineConvertsEachEntryWithoutAsking)
{
    Put("in/a.bmp", PatternBmp(5, 3));
    Put("in/b.bmp", PatternBmp(3, 4));
    // The empty file is then overwritten with the list's text by the stream on the next line.
    Put("run.lst", {});
    std::ofstream(root_ + "/run.lst") << "; converted by the list\n#Flip=V\n#WriteDirectory=out/list\n"
                                         "in/a.bmp\nin/missing.bmp\nin/b.bmp\nrun.lst\n";
    std::filesystem::create_directories(root_ + "/out/list");
    std::filesystem::create_directories(root_ + "/out/single");

    RunResult run = Run(root_, "run.lst /Exit=0");
    EXPECT_EQ(run.Status, 1) << "one entry could not be read";
    EXPECT_NE(run.Output.find("in/missing.bmp: "), std::string::npos) << run.Output;
    EXPECT_EQ(run.Errors.find("Process the"), std::string::npos) << "no question: " << run.Errors;
    EXPECT_EQ(Listing("out/list"), (Names{"a.bmp", "b.bmp"}));

    // b.bmp from the list must match a single run with the same /Flip=V, so the list's '#' words
    // were applied to each entry.
    run = Run(root_, "in/b.bmp /Flip=V /SaveFile=out/single/b.bmp /Exit=0");
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(ReadFileBytes(root_ + "/out/list/b.bmp"), ReadFileBytes(root_ + "/out/single/b.bmp"));
}

} // namespace
