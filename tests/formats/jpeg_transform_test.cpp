// Lossless transforms and crop against the library's jpegtran tool, and the safety of the
// in-place rewrite.
#include "formats/jpeg_transform.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "config/settings.h"
#include "core/current_image.h"
#include "shell/lossless_commands.h"
#include "shell/shell_state.h"
#include "tests/formats/jpeg_tools.h"
#include "tests/support/headless_fixture.h"

namespace {

using jpegtest::RunTool;
namespace fs = std::filesystem;

// Root folder of the shared sample corpus; each test copies from it and never writes to it.
const std::string Corpus = QOB_CORPUS_DIR;

// Each test works on copies in the fixture's temporary folder `temp_` and checks what `Desk()`
// collected (messages, window titles, cursor) along with the files left on disk.
class JpegTransformTest : public HeadlessTest {
protected:
    // `ZaapActive` and `CurrentPath` are globals that outlive a test; one test below turns
    // `ZaapActive` on, so both are reset before every test.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ZaapActive = false;
        CurrentPath.clear();
    }

    // A copy of a corpus file in the test folder.
    std::string CopyOf(const std::string& corpusName, const std::string& name)
    {
        // The transforms rewrite their file in place, so they must get a copy; a second call with
        // the same name overwrites the earlier copy.
        return WriteTempFile(name, ReadFileBytes(Corpus + "/" + corpusName));
    }

    // Runs jpegtran on `input` as the reference, reads the result and deletes it. That way
    // `OtherEntries` sees only what the code under test left behind.
    std::vector<std::uint8_t> Jpegtran(const std::vector<std::string>& options, const std::string& input)
    {
        // The same fixed output name serves every call, which is fine because each call removes it
        // again.
        const std::string output = TempPath("jpegtran-output.jpg");
        std::vector<std::string> command = {"/usr/bin/jpegtran"};
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), {"-outfile", output, input});
        // A non-zero exit only fails the check and does not stop the caller.
        EXPECT_EQ(RunTool(command), 0);
        std::vector<std::uint8_t> bytes = ReadFileBytes(output);
        fs::remove(output);
        return bytes;
    }

    // Names in the test folder other than `keep`.
    std::vector<std::string> OtherEntries(const std::vector<std::string>& keep)
    {
        // The result is empty when the folder holds nothing but the names in `keep`; the tests use
        // it to show that no temporary or half-written file survives a transform.
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(temp_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(keep.begin(), keep.end(), name) == keep.end())
                others.push_back(name);
        }
        return others;
    }
};

// Pairs a command code for the code under test with the jpegtran options expected to give the same
// bytes.
struct TransformCase {
    int Command;
    std::vector<std::string> Options; // jpegtran's, besides -copy all
};

const std::vector<TransformCase>& Transforms()
{
    // Built once on first use. The null transform has no options, so jpegtran only recopies the
    // file with all markers kept.
    static const std::vector<TransformCase> cases = {
        {LosslessRotate90, {"-rotate", "90"}},       {LosslessRotate180, {"-rotate", "180"}},
        {LosslessRotate270, {"-rotate", "270"}},     {LosslessFlipHorizontal, {"-flip", "horizontal"}},
        {LosslessFlipVertical, {"-flip", "vertical"}}, {LosslessTranspose, {"-transpose"}},
        {LosslessTransverse, {"-transverse"}},       {LosslessNullTransform, {}},
    };
    return cases;
}

// Compares the code under test with jpegtran byte for byte for every pair of source and transform:
// seven sources times eight transforms, 56 runs.
TEST_F(JpegTransformTest, EveryTransformGivesTheToolsBytes)
{
    // Sizes that are and are not whole blocks, 4:2:0 and greyscale, progressive and
    // arithmetic-coded sources, a camera file with Exif and maker markers.
    const std::vector<std::string> sources = {
        "libjpeg-turbo/testorig.jpg",
        "libjpeg-turbo/testimgari.jpg",
        "jpeg-decoder/reftest/images/mozilla/jpg-gray.jpg",
        "jpeg-decoder/reftest/images/mozilla/jpg-progressive.jpg",
        "jpeg-decoder/reftest/images/mozilla/jpg-cmyk-1.jpg",
        "jpeg-decoder/reftest/images/mozilla/jpg-size-17x17.jpg",
        "exif-samples/jpg/Canon_40D.jpg",
    };
    for (const std::string& source : sources) {
        for (const TransformCase& c : Transforms()) {
            SCOPED_TRACE(source + " command " + std::to_string(c.Command));
            // A fresh copy for each transform, because the previous run has already rotated or
            // flipped `picture.jpg`.
            const std::string path = CopyOf(source, "picture.jpg");
            std::vector<std::string> options = c.Options;
            options.insert(options.end(), {"-copy", "all"});
            // The reference is taken before the transform, since both read the same path.
            const std::vector<std::uint8_t> expected = Jpegtran(options, path);
            ASSERT_EQ(TransformJpegFile(nullptr, c.Command, path), 0);
            EXPECT_TRUE(ReadFileBytes(path) == expected);
            EXPECT_TRUE(Desk().Messages.empty());
            // A successful in-place rewrite leaves no extra file beside the picture.
            EXPECT_TRUE(OtherEntries({"picture.jpg"}).empty());
        }
    }
}

TEST_F(JpegTransformTest, RewriteKeepsLastWriteTimeAndPermissions)
{
    const std::string path = CopyOf("libjpeg-turbo/testorig.jpg", "photo.jpg");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // In `utimensat` the first entry is the access time and the second the modification time, so
    // the expected mtime is 1234567890 s plus 500 ns.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(TransformJpegFile(nullptr, LosslessRotate180, path), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(info.st_mtim.tv_nsec, 500);
    // The mask keeps only the permission bits and drops the file-type bits of `st_mode`.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // After the rewrite the cursor must be back to the arrow.
    EXPECT_EQ(Desk().Cursor, CursorShape::Arrow);
}

TEST_F(JpegTransformTest, TransformShowsItsStepsAndLoadsTheResult)
{
    // `CurrentPath` points the menu command at this copy.
    const std::string path = CopyOf("libjpeg-turbo/testorig.jpg", "photo.jpg");
    CurrentImage.FileKind = 4;
    CurrentPath = path;
    ASSERT_EQ(LosslessRotate90Command(nullptr), 0);
    // A 90-degree rotation swaps the sides, so the image loaded back is 149 wide and 227 high.
    EXPECT_EQ(CurrentImage.Width, 149);
    EXPECT_EQ(CurrentImage.Height, 227);
    const std::vector<std::string> expected = {
        "Processing Source File " + path,
        "Processing Destination File " + path,
        "Executing Transform in File " + path + ". May be slow in large file",
    };
    // Only the first three titles are fixed; more may follow them.
    ASSERT_GE(Desk().Titles.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(Desk().Titles.begin(), Desk().Titles.begin() + 3), expected);
    // `rfind(prefix, 0) == 0` is a starts-with test; the title goes on after the depth.
    EXPECT_EQ(Desk().Title.rfind("QOB (photo.jpg 149x227x24", 0), 0u);

    // While the ZAAP link is active the commands do nothing.
    ZaapActive = true;
    // With the link active the command still returns 0, so the only proof that nothing happened is
    // the unchanged bytes.
    const std::vector<std::uint8_t> before = ReadFileBytes(path);
    EXPECT_EQ(LosslessFlipVerticalCommand(nullptr), 0);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(JpegTransformTest, ReadOnlyFileIsLeftAloneWithAQuestion)
{
    const std::string path = CopyOf("libjpeg-turbo/testorig.jpg", "photo.jpg");
    const std::vector<std::uint8_t> before = ReadFileBytes(path);
    // The permission check should refuse this file before anything is read or written.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // The check asks whether the user may write the file; the superuser may write any, so
    // the test asks as an ordinary user.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        // Only the real user id becomes 65534 while the effective id stays root, so it can be put
        // back afterwards.
        ASSERT_EQ(::setreuid(65534, -1), 0);
    }
    const int result = TransformJpegFile(nullptr, LosslessRotate90, path);
    if (superuser) {
        ASSERT_EQ(::setreuid(0, -1), 0);
    }
    EXPECT_EQ(result, -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    // The question names the full path and has its own caption, unlike the other failures.
    EXPECT_EQ(Desk().Messages[0].Text, "Is file " + path + " ReadOnly?");
    EXPECT_EQ(Desk().Messages[0].Caption, "LosslessTX");
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(OtherEntries({"photo.jpg"}).empty());
}

TEST_F(JpegTransformTest, FolderThatTakesNoNewFileIsReportedWithTheTemporaryName)
{
    // The file inside stays writable (0666) while the folder becomes 0555. The permission check on
    // the file therefore passes, and the failure only comes when a new file has to be made in the
    // folder.
    fs::create_directory(temp_ / "locked");
    const std::string path = CopyOf("libjpeg-turbo/testorig.jpg", "locked/photo.jpg");
    const std::vector<std::uint8_t> before = ReadFileBytes(path);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod((temp_ / "locked").c_str(), 0555), 0);
    // The superuser may create files in any folder, so the test runs as an ordinary user
    // (keeping the superuser as the saved user to come back).
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        // Real and effective ids become 65534, while the saved id stays root so that the later
        // call may switch back.
        ASSERT_EQ(::setresuid(65534, 65534, 0), 0);
    }
    const int result = TransformJpegFile(nullptr, LosslessRotate90, path);
    if (superuser) {
        ASSERT_EQ(::setresuid(0, 0, 0), 0);
    }
    ::chmod((temp_ / "locked").c_str(), 0755);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    const std::string& text = Desk().Messages[0].Text;
    // The temporary name is not fixed, so only the folder prefix is checked.
    const std::string start = "Error can't open " + (temp_ / "locked").string() + "/";
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_NE(text, "Error can't open " + path); // the file that could not be made, not the original
    EXPECT_EQ(Desk().Messages[0].Caption, "Lossless Transform");
    EXPECT_EQ(ReadFileBytes(path), before);
    // Exactly one entry, the original, means no temporary file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "locked"), fs::directory_iterator()), 1);
}

TEST_F(JpegTransformTest, VanishedFileIsReportedAndNothingCreated)
{
    const std::string path = TempPath("gone.jpg");
    // The file was never created. The caption passed in is not the one shown for a read error.
    EXPECT_EQ(LosslessTransform(nullptr, LosslessRotate90, path, "Viewer"), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Error in reading " + path);
    EXPECT_EQ(Desk().Messages[0].Caption, "Lossless Transform");
    // An empty `keep` list means the folder must be empty.
    EXPECT_TRUE(OtherEntries({}).empty());
}

TEST_F(JpegTransformTest, FileTheLibraryRefusesOrPatchesIsLeftAlone)
{
    std::vector<std::uint8_t> cut = ReadFileBytes(Corpus + "/libjpeg-turbo/testorig.jpg");
    // Half of a valid file: the library only warns about it, yet the transform must still refuse
    // it.
    cut.resize(cut.size() / 2);
    struct Case {
        std::vector<std::uint8_t> Bytes;
        const char* Message; // the library's text inside "Error: %s in JPEG file: %s"
    };
    const std::vector<Case> cases = {
        {{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}, "Not a JPEG file: starts with 0x89 0x50"},
        {cut, "Premature end of JPEG file"}, // a warning: the copy would lose the rest
        {{}, "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        // Messages are cleared so each case must add exactly one.
        Desk().Messages.clear();
        const std::string path = WriteTempFile("picture.jpg", c.Bytes);
        EXPECT_EQ(TransformJpegFile(nullptr, LosslessRotate270, path), -1);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_NE(Desk().Messages[0].Text.find(c.Message), std::string::npos) << Desk().Messages[0].Text;
        EXPECT_EQ(Desk().Messages[0].Text.rfind("Error: ", 0), 0u);
        EXPECT_EQ(Desk().Messages[0].Caption, "Lossless Transform");
        // Whatever the cause, the file keeps its bytes and no other file appears.
        EXPECT_EQ(ReadFileBytes(path), c.Bytes);
        EXPECT_TRUE(OtherEntries({"picture.jpg"}).empty());
    }
}

TEST_F(JpegTransformTest, TransformThroughALinkRewritesTheFileAndKeepsTheLink)
{
    const std::string path = CopyOf("libjpeg-turbo/testorig.jpg", "real.jpg");
    const std::string link = TempPath("link.jpg");
    fs::create_symlink(path, link);
    // The reference is made from the real file before the transform changes it.
    const std::vector<std::uint8_t> expected = Jpegtran({"-flip", "horizontal", "-copy", "all"}, path);
    ASSERT_EQ(TransformJpegFile(nullptr, LosslessFlipHorizontal, link), 0);
    // The link is still a link afterwards and the target holds the new bytes, so the rewrite went
    // through to the target instead of replacing the link.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(ReadFileBytes(path) == expected);
}

TEST_F(JpegTransformTest, CropMatchesTheToolAfterTheViewModeConversion)
{
    const std::string input = CopyOf("exif-samples/jpg/Canon_40D.jpg", "camera.jpg");
    const struct timespec times[2] = {{1111111111, 0}, {1222222222, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
    struct Case {
        char Mode;
        CropSelection Selection;
        int VerticalScroll, HorizontalScroll;
        double Fit;
        const char* Geometry; // jpegtran's -crop for the same picture pixels
    };
    // The selection is in screen pixels and turned into picture pixels by the view mode. For 'D',
    // selection and scroll are halved together: (32+6)/2 = 19, (16+10)/2 = 13, width (112−32)/2 =
    // 40. For 'I', every value is multiplied by the fit: 10×2.5 = 25, (30−10)×2.5 = 50.
    const Case cases[] = {
        {'N', {16, 8, 56, 40}, 0, 0, 1.0, "40x32+16+8"},
        {'D', {32, 16, 112, 80}, 10, 6, 1.0, "40x32+19+13"}, // 200%: halved, scroll included
        {'H', {8, 4, 28, 20}, 0, 0, 1.0, "40x32+16+8"},      // 50%: doubled
        {'I', {10, 10, 30, 20}, 0, 0, 2.5, "50x25+25+25"},   // fitted
        {'N', {0, 0, 500, 500}, 40, 0, 1.0, "100x28+0+40"}, // kept inside the 100 x 68 picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Geometry);
        const std::string output = TempPath("cropped.jpg");
        ASSERT_EQ(LosslessCrop(nullptr, input, output, "Viewer", c.Selection, c.VerticalScroll, c.HorizontalScroll,
                               c.Mode, c.Fit),
                  0);
        struct stat info {};
        ASSERT_EQ(::stat(output.c_str(), &info), 0);
        // The cropped file takes both timestamps of its input.
        EXPECT_EQ(info.st_mtim.tv_sec, 1222222222);
        EXPECT_EQ(info.st_atim.tv_sec, 1111111111);
        EXPECT_TRUE(ReadFileBytes(output) == Jpegtran({"-crop", c.Geometry, "-copy", "all"}, input));
        // Reading the input may change its access time, so both times are set again before the
        // next case.
        ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
    }
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(JpegTransformTest, FailedCropIsReportedAndWritesNothing)
{
    ViewMode = 'N';
    const std::string input = CopyOf("libjpeg-turbo/testorig.jpg", "in.jpg");
    const std::string output = TempPath("out.jpg");
    // An empty selection, and one that starts outside the picture.
    for (const CropSelection& selection : {CropSelection{10, 10, 10, 40}, CropSelection{300, 0, 320, 20}}) {
        Desk().Messages.clear();
        EXPECT_EQ(LosslessCrop(nullptr, input, output, "Viewer", selection, 0, 0, 'N', 1.0), -1);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, "Lossless Crop failed in filename " + input);
        EXPECT_EQ(Desk().Messages[0].Caption, "Viewer");
        // A failed crop must not leave even an empty output file.
        EXPECT_FALSE(fs::exists(output));
    }
    // An unreadable input ends with the optional warning only.
    Desk().Messages.clear();
    // With this setting the unreadable input gives exactly one message, under a caption of its own
    // rather than the one passed in.
    Settings.WarningFlag = true;
    EXPECT_EQ(LosslessCrop(nullptr, TempPath("none.jpg"), output, "Viewer", {0, 0, 8, 8}, 0, 0, 'N', 1.0), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Error in reading " + TempPath("none.jpg"));
    EXPECT_EQ(Desk().Messages[0].Caption, "Lossless Crop");
}

} // namespace
