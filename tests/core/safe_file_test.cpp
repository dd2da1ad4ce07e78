// Saving never destroys what it replaces.
#include <filesystem>
#include <sys/stat.h>

#include "core/safe_file.h"
#include "tests/support/headless_fixture.h"

namespace {

class SafeFileTest : public HeadlessTest {};

TEST_F(SafeFileTest, CommitReplacesTheTargetAndLeavesNoTemporaryFile)
{
    const std::string target = WriteTempFile("out.bin", {9, 9, 9});
    SafeFileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Write("abc", 3));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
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
    EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_), std::filesystem::directory_iterator()), 1);
}

TEST_F(SafeFileTest, AReplacedFileKeepsItsPermissionsAndItsLink)
{
    const std::string target = WriteTempFile("private.bin", {1});
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink(target, TempPath("link.bin"));
    SafeFileWriter writer;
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
    EXPECT_FALSE(writer.Open(TempPath("no-such-folder/out.bin")));
    EXPECT_FALSE(writer.Commit());
}

} // namespace
