// Saving never destroys what it replaces: the shared safe writer, and every writer of the
// program over targets that may not be replaced, very long names and symbolic links.
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "config/settings.h"
#include "core/safe_file.h"
#include "core/save_pipeline.h"
#include "core/text.h"
#include "formats/jpeg_transform.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/ordinary_user.h"

namespace {

class SafeFileTest : public HeadlessTest {};

TEST_F(SafeFileTest, CommitReplacesTheTargetAndLeavesNoTemporaryFile)
{
    // The target starts as three bytes of 9, so a successful replace shows up as the change to
    // 'abc'.
    const std::string target = WriteTempFile("out.bin", {9, 9, 9});
    SafeFileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Write("abc", 3));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // Exactly one entry left in temp_ shows that the writer's temporary file was renamed onto the
    // target or removed. This relies on temp_ holding only out.bin before the writer ran.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_), std::filesystem::directory_iterator()), 1);
}

TEST_F(SafeFileTest, AnAbandonedWriteLeavesTheTargetAsItWas)
{
    const std::string target = WriteTempFile("out.bin", {9, 9, 9});
    {
        SafeFileWriter writer;
        ASSERT_TRUE(writer.Open(target));
        ASSERT_TRUE(writer.Write("abc", 3));
    } // destroyed without Commit
    // Without Commit, destroying the writer must throw away what was written. The old bytes 9,9,9
    // remain, and the count of 1 below shows that the temporary file went with it.
    EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_), std::filesystem::directory_iterator()), 1);
}

TEST_F(SafeFileTest, AReplacedFileKeepsItsPermissionsAndItsLink)
{
    const std::string target = WriteTempFile("private.bin", {1});
    // The mode is narrowed to 0600 before the save, so the check at the end shows that the
    // replacement took over the old file's permission bits instead of defaults.
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink(target, TempPath("link.bin"));
    SafeFileWriter writer;
    // The writer is given the link, not the file, so it has to resolve the link and replace the
    // file it points to while leaving the link in place.
    ASSERT_TRUE(writer.Open(TempPath("link.bin")));
    ASSERT_TRUE(writer.Write("x", 1));
    ASSERT_TRUE(writer.Commit());
    EXPECT_TRUE(std::filesystem::is_symlink(TempPath("link.bin")));
    EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{'x'}));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SafeFileTest, AFolderThatCannotBeWrittenFailsAtOpen)
{
    SafeFileWriter writer;
    // The parent folder does not exist, so Open must fail. Commit after a failed Open must then
    // report failure rather than create anything.
    EXPECT_FALSE(writer.Open(TempPath("no-such-folder/out.bin")));
    EXPECT_FALSE(writer.Commit());
}

namespace fs = std::filesystem;

// Every name in a folder and its subfolders, links included, relative to it.
std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    // By default recursive_directory_iterator does not descend through symbolic links to folders.
    // Links are therefore listed as names of their own, and the loop cases cannot make the walk go
    // round forever.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    // Sorting makes two listings comparable with EXPECT_EQ whatever order the folder yields its
    // entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// A file name of exactly 255 bytes, the most a folder allows, ending with `extension`.
std::string LongestName(const std::string& extension)
{
    // For ".bin", 255 - 4 = 251 'n' characters come before the extension. The extension must be
    // shorter than 255 bytes or the size subtraction wraps.
    return std::string(255 - extension.size(), 'n') + extension;
}

TEST_F(SafeFileTest, TargetsAreFollowedOrRefusedAsOpeningThemWould)
{
    // Each case describes one kind of target and whether Open should follow it to a file or refuse
    // it.
    struct Case {
        const char* Name;
        // Makes the situation in `folder`; returns the target given to the writer.
        std::function<std::string(const fs::path& folder)> Arrange;
        const char* Written; // the file that then holds the bytes; "" the target; nullptr: refused
    };
    const Case cases[] = {
        {"a name of 255 bytes", [](const fs::path& folder) { return (folder / LongestName(".bin")).string(); }, ""},
        {"a link whose file does not exist yet",
         [](const fs::path& folder) {
             fs::create_directory(folder / "made");
             // The link's text is relative, so it resolves against the link's own folder to
             // folder/made/new.bin. That file does not exist yet, so the writer has to create it
             // through the link.
             fs::create_symlink("made/new.bin", folder / "link.bin");
             return (folder / "link.bin").string();
         },
         "made/new.bin"},
        {"a link to a link",
         [](const fs::path& folder) {
             fs::create_directory(folder / "made");
             fs::create_symlink("made/new.bin", folder / "second.bin");
             // first.bin points by absolute path to second.bin, which points by relative path to
             // the file. The writer must follow both hops.
             fs::create_symlink(folder / "second.bin", folder / "first.bin");
             return (folder / "first.bin").string();
         },
         "made/new.bin"},
        {"a link into a missing folder",
         [](const fs::path& folder) {
             // The link leads into a folder that does not exist. Open must refuse instead of
             // creating the folder or replacing the link with a plain file.
             fs::create_symlink("missing/new.bin", folder / "link.bin");
             return (folder / "link.bin").string();
         },
         nullptr},
        {"a link loop",
         [](const fs::path& folder) {
             // a.bin and b.bin point at each other, so resolving either one never reaches a file.
             fs::create_symlink("b.bin", folder / "a.bin");
             fs::create_symlink("a.bin", folder / "b.bin");
             return (folder / "a.bin").string();
         },
         nullptr},
        {"a link to itself",
         [](const fs::path& folder) {
             // A one-link loop: the link names itself.
             fs::create_symlink("self.bin", folder / "self.bin");
             return (folder / "self.bin").string();
         },
         nullptr},
        {"a folder",
         [](const fs::path& folder) {
             // A folder carrying a file-like name must be refused, not replaced by a file.
             fs::create_directory(folder / "folder.bin");
             return (folder / "folder.bin").string();
         },
         nullptr},
    };
    // Each case gets its own subfolder 1, 2, 3, ... so files left by one case cannot affect the
    // next.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path folder = temp_ / std::to_string(++number);
        fs::create_directory(folder);
        const std::string target = c.Arrange(folder);
        // The listing is taken after Arrange, so it includes the links and folders that the case
        // made.
        const std::vector<std::string> before = NamesIn(folder);
        // Link destinations are recorded in the sorted order of the names so they can be compared
        // one to one after the save.
        std::vector<fs::path> links;
        for (const std::string& name : before)
            if (fs::is_symlink(folder / name))
                links.push_back(fs::read_symlink(folder / name));

        SafeFileWriter writer;
        const bool opened = writer.Open(target);
        // Open must succeed exactly for the cases that name a written file.
        EXPECT_EQ(opened, c.Written != nullptr);
        if (opened)
            writer.Write("abc", 3);
        // Commit must fail after a refused Open and succeed after an accepted one.
        EXPECT_EQ(writer.Commit(), opened);

        // Links stay links, pointing where they pointed; no other name is left behind.
        std::vector<fs::path> linksAfter;
        // The same names are walked again. A link that was replaced by a plain file drops out of
        // linksAfter, which makes it shorter than links.
        for (const std::string& name : before)
            if (fs::is_symlink(folder / name))
                linksAfter.push_back(fs::read_symlink(folder / name));
        EXPECT_EQ(linksAfter, links);
        // For a refused target the folder must look exactly as before: no temporary file, no
        // created file, no created folder.
        if (!c.Written) {
            EXPECT_EQ(NamesIn(folder), before);
            continue;
        }
        // An empty Written means the bytes went to the target path itself; otherwise they went to
        // the named file inside the case folder.
        const fs::path written = *c.Written ? folder / c.Written : fs::path(target);
        EXPECT_EQ(ReadFileBytes(written.string()), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
        std::vector<std::string> expected = before;
        // For "a link whose file does not exist yet", before is {"link.bin", "made"} and the new
        // name is "made/new.bin". Sorting gives {"link.bin", "made", "made/new.bin"}, and unique
        // removes the new name if it was already listed.
        expected.push_back(written.lexically_relative(folder).string());
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(NamesIn(folder), expected);
    }
}

// Every writer of the program, as the program calls it.
class EveryWriterTest : public ShellTest {
protected:
    struct Writer {
        const char* Name;
        // The target's file name also supplies the extension that the long-name test gives to its
        // own names.
        const char* Target; // the target's name
        // Writes `target` the way the program does; `folder` holds it.
        std::function<void(const fs::path& folder, const std::string& target)> Save;
        // The writer's message when it may not open `target`.
        std::function<std::string(const fs::path& folder, const std::string& target)> OpenMessage;
        // The file the read-only case starts from; nullptr: three plain bytes.
        std::function<void(const fs::path& folder, const std::string& target)> Original = nullptr;
        bool WritesANewFile = true; // false: it only ever rewrites a file that is there
    };

    // The returned saver ignores the folder, sets SaveKind to the kind given in Writers(), and
    // writes the current picture to the target the way the program does.
    static std::function<void(const fs::path&, const std::string&)> Picture(std::uint32_t kind)
    {
        return [kind](const fs::path&, const std::string& target) {
            SaveKind = kind;
            WriteCurrentImage(MainWindow, target);
        };
    }

    // The expected refusal text is the writer's format with the target path put in place of %s.
    static std::function<std::string(const fs::path&, const std::string&)> Message(const char* format)
    {
        return [format](const fs::path&, const std::string& target) { return FormatText(format, target.c_str()); };
    }

    // This writes the current picture to `path` as kind 4. Because this is a helper function, a
    // failed ASSERT here returns only from the helper, not from the calling test.
    static void JpegOf(const std::string& path)
    {
        SaveKind = 4;
        ASSERT_EQ(WriteCurrentImage(MainWindow, path), 0);
    }

    std::vector<Writer> Writers() const
    {
        // The crop reads a separate source file in the same folder and writes the target. Its
        // failure message therefore names the source, not the target.
        auto cropSource = [](const fs::path& folder) { return (folder / "crop-source.jpg").string(); };
        return {
            {"BMP", "out.bmp", Picture(0), Message("Can't open BMP file : %s for write")},
            {"GIF", "out.gif", Picture(2), Message("Can't open GIF file : %s for write")},
            {"JPEG", "out.jpg", Picture(4), Message("JPEG can't open output file: %s")},
            {"TGA", "out.tga", Picture(5), Message("Can't open TGA file : %s for write")},
            {"PNG", "out.png", Picture(10), Message("PNG can't open output file: %s")},
            {"lossless crop", "crop.jpg",
             [cropSource](const fs::path& folder, const std::string& target) {
                 // The source JPEG is made only once per folder, from the current picture, and
                 // only when it is not there yet.
                 if (!fs::exists(cropSource(folder)))
                     JpegOf(cropSource(folder));
                 LosslessCrop(MainWindow, cropSource(folder), target, "Crop", CropSelection{0, 0, 8, 8}, 0, 0, 'N', 1.0);
             },
             [cropSource](const fs::path& folder, const std::string&) {
                 return FormatText("Lossless Crop failed in filename %s", cropSource(folder).c_str());
             }},
            {"settings file", "QOB.INI",
             [](const fs::path&, const std::string& target) {
                 // SaveConfig writes to Settings.SettingsPath, so pointing that at the target
                 // makes the settings file the file under test.
                 Settings.SettingsPath = target;
                 SaveConfig(MainWindow);
             },
             Message("Can't open file: %s")},
            {"settings backup", "QOB.bak",
             [](const fs::path& folder, const std::string&) {
                 // The backup is never named directly: SaveConfig is pointed at QOB.INI in the
                 // same folder, and the read-only target is the QOB.bak beside it.
                 Settings.SettingsPath = (folder / "QOB.INI").string();
                 SaveConfig(MainWindow);
             },
             [](const fs::path& folder, const std::string&) {
                 // The expected message names QOB.INI, not the backup target.
                 return FormatText("File: %s not found", (folder / "QOB.INI").c_str());
             },
             [](const fs::path& folder, const std::string& target) {
                 // The read-only case needs a settings file with content and an existing backup
                 // for the save to act on.
                 std::ofstream(folder / "QOB.INI") << "WarningFlag=TRUE\n";
                 std::ofstream(target) << "old backup\n";
             },
             false},
            {"lossless transform", "photo.jpg",
             [](const fs::path&, const std::string& target) { TransformJpegFile(MainWindow, LosslessRotate90, target); },
             Message("Is file %s ReadOnly?"), [](const fs::path&, const std::string& target) { JpegOf(target); },
             false},
        };
    }

    static bool Contains(const std::vector<std::string>& texts, const std::string& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(EveryWriterTest, AFileTheUserMayNotWriteIsRefusedAndKept)
{
    // An 8x8 picture gives every writer something to save, and the crop selection of 8x8 at the
    // origin fits inside it.
    MakePicture(8, 8);
    int number = 0;
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.Name);
        const fs::path folder = temp_ / std::to_string(++number);
        fs::create_directory(folder);
        const std::string target = (folder / writer.Target).string();
        if (writer.Original)
            writer.Original(folder, target);
        else
            std::ofstream(target) << "old";
        // Mode 0444 takes the write bits from everyone, so only a user who ignores permissions
        // could overwrite the file.
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        const std::vector<std::uint8_t> before = ReadFileBytes(target);
        // A non-empty original lets the check below tell a kept file from one that was emptied.
        ASSERT_FALSE(before.empty());

        // An empty result means the save could not be run as an ordinary user, which is the case
        // the skip below describes.
        const auto messages = MessagesAsOrdinaryUser(Desk(), folder, [&] { writer.Save(folder, target); });
        if (!messages)
            GTEST_SKIP() << "running as root, which could not become an ordinary user: root may write a "
                            "read-only file, so refusing one cannot be shown";
        // Each writer must report its own open-failure text. The whole list is printed when that
        // text is missing.
        EXPECT_TRUE(Contains(*messages, writer.OpenMessage(folder, target))) << ::testing::PrintToString(*messages);
        EXPECT_EQ(ReadFileBytes(target), before);
        struct stat info {};
        // lstat rather than stat, so a target that had been swapped for a link would fail the
        // S_ISREG check.
        ASSERT_EQ(lstat(target.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0444u);
        // Names beginning with '.' count as left-over temporary files. Nested names are checked by
        // their first part only.
        for (const std::string& name : NamesIn(folder))
            EXPECT_NE(name.front(), '.') << "a temporary file was left: " << name;
    }
}

TEST_F(EveryWriterTest, LongNamesAreSavedAndBrokenLinksRefused)
{
    MakePicture(8, 8);
    struct Case {
        const char* Name;
        std::function<std::string(const fs::path& folder, const std::string& extension)> Arrange;
        const char* Written; // relative to the folder, without extension; "" the target; nullptr: refused
        bool Link;           // the target is a symbolic link, which stays
    };
    // Only a subset of the cases above is used: a link to a link, a link to itself and a folder
    // target are not repeated for each writer.
    const Case cases[] = {
        {"a name of 255 bytes",
         [](const fs::path& folder, const std::string& extension) { return (folder / LongestName(extension)).string(); },
         "", false},
        {"a link whose file does not exist yet",
         [](const fs::path& folder, const std::string& extension) {
             fs::create_directory(folder / "made");
             fs::create_symlink("made/new" + extension, folder / ("link" + extension));
             return (folder / ("link" + extension)).string();
         },
         "made/new", true},
        {"a link into a missing folder",
         [](const fs::path& folder, const std::string& extension) {
             fs::create_symlink("missing/new" + extension, folder / ("link" + extension));
             return (folder / ("link" + extension)).string();
         },
         nullptr, true},
        {"a link loop",
         [](const fs::path& folder, const std::string& extension) {
             fs::create_symlink("b" + extension, folder / ("a" + extension));
             fs::create_symlink("a" + extension, folder / ("b" + extension));
             return (folder / ("a" + extension)).string();
         },
         nullptr, true},
    };
    int number = 0;
    for (const Writer& writer : Writers()) {
        // Writers that only rewrite an existing file have nothing to create under a long name or
        // behind a link.
        if (!writer.WritesANewFile)
            continue;
        // For "out.png" the extension is ".png". The 255-byte name then becomes 251 'n' characters
        // plus ".png", and the link names carry the same extension.
        const std::string extension = fs::path(writer.Target).extension().string();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer.Name) + ": " + c.Name);
            const fs::path folder = temp_ / std::to_string(++number);
            fs::create_directory(folder);
            const std::string target = c.Arrange(folder, extension);
            // Old messages are cleared so that only this save's messages decide whether it was
            // refused.
            Desk().Messages.clear();
            writer.Save(folder, target);
            const std::vector<std::string> messages = MessageTexts();
            // A save counts as refused exactly when the writer's open-failure text is among the
            // messages.
            const bool refused = Contains(messages, writer.OpenMessage(folder, target));
            EXPECT_EQ(refused, c.Written == nullptr) << ::testing::PrintToString(messages);
            if (c.Written) {
                // For a Written of "made/new" and ".png", the file checked is folder/made/new.png.
                const fs::path written = *c.Written ? folder / (c.Written + extension) : fs::path(target);
                // symlink_status checks the written path itself, so it must be a regular file and
                // not another link.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
                EXPECT_FALSE(ReadFileBytes(written.string()).empty());
            }
            // Link targets must still be links after the save, and the 255-byte target must still
            // be a plain file.
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), c.Link);
            for (const std::string& name : NamesIn(folder))
                EXPECT_NE(fs::path(name).filename().string().front(), '.') << "a temporary file was left: " << name;
        }
    }
}

} // namespace
