// File kinds from names, the whole-file read and the pipeline's own failures.
#include "core/load_pipeline.h"
#include "core/current_image.h"
#include "core/text.h"
#include "tests/support/headless_fixture.h"

namespace {

class LoadPipelineTest : public HeadlessTest {};

TEST_F(LoadPipelineTest, FileKindComesFromTheFirstPatternFoundAnywhereInThePath)
{
    struct Case {
        const char* Name;
        int Kind; // -1: not supported
    };
    const Case cases[] = {
        {"/photos/Holiday.JPEG", 4}, {"x.tiff", 6},        {"notes.txt", -1},
        {"My.GIFs/a.bmp", 2},        {"/pics.gif/photo.bmp", 2}, {"a.RLE", 0},
        {"a.pcx", 3},                {"a.tga", 5},         {"a.png", 10},
        {"a.ico", 8},                {"a.cur", 7},         {"a.ani", 9},
        {"a.tns", 11},               {"a.lst", 12},        {"a.AIS", 12},
    };
    for (const Case& c : cases) {
        std::uint32_t kind = 99;
        const int result = FileKindFromName(c.Name, kind);
        if (c.Kind < 0) {
            EXPECT_EQ(result, -1) << c.Name;
        } else {
            EXPECT_EQ(result, 0) << c.Name;
            EXPECT_EQ(kind, static_cast<std::uint32_t>(c.Kind)) << c.Name;
        }
    }
}

TEST_F(LoadPipelineTest, FindTextNoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(FindTextNoCase("abc.GiF", ".gif"), 3u);
    EXPECT_FALSE(FindTextNoCase("abc", "abcd"));
    EXPECT_FALSE(FindTextNoCase("a[b", "a{b")); // '[' and '{' are not letters
}

TEST_F(LoadPipelineTest, ReadWholeFileKeepsZeroSpareBytesAfterTheEnd)
{
    const std::string path = WriteTempFile("five.bin", {1, 2, 3, 4, 5});
    ASSERT_EQ(ReadWholeFile(nullptr, path, "QOB"), 0);
    EXPECT_EQ(FileBuffer.FileEnd, 5u);
    EXPECT_EQ(FileBuffer.ReadPos, 0u);
    EXPECT_EQ(FileBuffer.Data()[4], 5);
    for (std::size_t k = 5; k < 5 + FileBufferSpare; ++k)
        ASSERT_EQ(FileBuffer.Data()[k], 0);
}

TEST_F(LoadPipelineTest, MissingFileIsReportedWithTheViewCaption)
{
    EXPECT_EQ(LoadPicture(TempPath("absent.bmp")), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "\nCan't open file: <" + TempPath("absent.bmp") + ">");
    EXPECT_EQ(Desk().Messages[0].Caption, "View");
}

TEST_F(LoadPipelineTest, KindWithoutAReaderIsRefused)
{
    CurrentImage.FileKind = 1; // never produced by a name
    std::string path = "whatever";
    EXPECT_EQ(LoadImageFile(nullptr, path), -1);
    ASSERT_EQ(Desk().Messages.size(), 1u);
    EXPECT_EQ(Desk().Messages[0].Text, "Error: File type not Supported: <whatever>");
    EXPECT_EQ(Desk().Messages[0].Caption, "Quobrix");
}

TEST_F(LoadPipelineTest, PathCutsWorkOnTheNamePart)
{
    std::string path = "/a.b/c.d.bmp";
    CutExtension(path);
    EXPECT_EQ(path, "/a.b/c.d");
    path = "/a.b/c";
    CutExtension(path);
    EXPECT_EQ(path, "/a.b/c");
    EXPECT_EQ(FileNamePart("/x/y.bmp"), "y.bmp");
    EXPECT_EQ(DirectoryPart("/x/y.bmp"), "/x/");
    EXPECT_EQ(DirectoryPart("y.bmp"), "");
}

} // namespace
