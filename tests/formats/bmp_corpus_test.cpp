// The public bitmap suite: every good file decodes to its reference rendering or is
// refused with the reader's message, and every questionable or broken file ends with a
// message or a picture.
#include <algorithm>
#include <filesystem>
#include <set>

#include "core/current_image.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/reference_image.h"

namespace {

const std::string Suite = std::string(QOB_CORPUS_DIR) + "/bmpsuite/";

// How a good file is judged.
struct GoodFile {
    const char* Name;      // in g/
    const char* Reference; // in html/, the rendering the suite's own index shows for it; nullptr: refused
    // Bits kept of each of red, green, blue: 8 compares exactly; fewer compares the top
    // bits only, because 16-bit channels are widened by placing them high (a 5-bit 31
    // reads 248) where the reference scales them to the full range (255).
    int RedBits, GreenBits, BlueBits;
    const char* Why; // for a refused file: the message, %s the path
};

const GoodFile GoodFiles[] = {
    {"pal1.bmp", "pal1.png", 8, 8, 8, nullptr},
    {"pal1wb.bmp", "pal1.png", 8, 8, 8, nullptr}, // white is entry 0: same picture
    {"pal1bg.bmp", "pal1bg.png", 8, 8, 8, nullptr},
    {"pal4.bmp", "pal4.png", 8, 8, 8, nullptr},
    {"pal4gs.bmp", "pal4gs.png", 8, 8, 8, nullptr},
    {"pal4rle.bmp", "pal4.png", 8, 8, 8, nullptr},
    {"pal8.bmp", "pal8.png", 8, 8, 8, nullptr},
    {"pal8-0.bmp", "pal8.png", 8, 8, 8, nullptr},
    {"pal8gs.bmp", "pal8gs.png", 8, 8, 8, nullptr},
    {"pal8rle.bmp", "pal8.png", 8, 8, 8, nullptr},
    {"pal8w126.bmp", "pal8w126.png", 8, 8, 8, nullptr},
    {"pal8w125.bmp", "pal8w125.png", 8, 8, 8, nullptr},
    {"pal8w124.bmp", "pal8w124.png", 8, 8, 8, nullptr},
    {"pal8topdown.bmp", "pal8.png", 8, 8, 8, nullptr},
    // Pixels twice as tall as wide: the viewer shows the stored pixels, as the "-e"
    // (editor) rendering does; the "-v" one is stretched.
    {"pal8nonsquare.bmp", "pal8nonsquare-e.png", 8, 8, 8, nullptr},
    {"pal8os2.bmp", "pal8.png", 8, 8, 8, nullptr},
    // Info headers of 108 and 124 bytes: only 12, 40 and 64 are read.
    {"pal8v4.bmp", nullptr, 0, 0, 0, "\nCan't read file: %s bad header"},
    {"pal8v5.bmp", nullptr, 0, 0, 0, "\nCan't read file: %s bad header"},
    {"rgb16.bmp", "rgb16.png", 5, 5, 5, nullptr},
    {"rgb16bfdef.bmp", "rgb16.png", 5, 5, 5, nullptr},
    {"rgb16-565.bmp", "rgb16-565.png", 5, 6, 5, nullptr},
    {"rgb16-565pal.bmp", "rgb16-565.png", 5, 6, 5, nullptr},
    {"rgb24.bmp", "rgb24.png", 8, 8, 8, nullptr},
    {"rgb24pal.bmp", "rgb24.png", 8, 8, 8, nullptr},
    // 32 bits a pixel are not read.
    {"rgb32.bmp", nullptr, 0, 0, 0,
     "\n32 bits! Only some 4-, 8-, 16- and 24-bit BMP files are supported in file: %s"},
    {"rgb32bf.bmp", nullptr, 0, 0, 0,
     "\n32 bits! Only some 4-, 8-, 16- and 24-bit BMP files are supported in file: %s"},
    {"rgb32bfdef.bmp", nullptr, 0, 0, 0,
     "\n32 bits! Only some 4-, 8-, 16- and 24-bit BMP files are supported in file: %s"},
};

class BmpCorpusTest : public HeadlessTest {};

TEST_F(BmpCorpusTest, GoodFilesMatchTheirReferencesOrAreRefusedByName)
{
    // The table covers the whole folder.
    std::set<std::string> listed, present;
    for (const GoodFile& good : GoodFiles)
        listed.insert(good.Name);
    for (const auto& entry : std::filesystem::directory_iterator(Suite + "g"))
        present.insert(entry.path().filename().string());
    EXPECT_EQ(listed, present);

    for (const GoodFile& good : GoodFiles) {
        SCOPED_TRACE(good.Name);
        const std::string path = Suite + "g/" + good.Name;
        Desk().Messages.clear();
        const int result = LoadPicture(path);
        if (!good.Reference) {
            EXPECT_EQ(result, -1);
            std::string text = good.Why;
            text.replace(text.find("%s"), 2, path);
            ASSERT_EQ(Desk().Messages.size(), 1u);
            EXPECT_EQ(Desk().Messages[0].Text, text);
            EXPECT_EQ(Desk().Messages[0].Caption, "QOB");
            continue;
        }
        ASSERT_GE(result, 0);
        EXPECT_TRUE(Desk().Messages.empty());
        ReferenceImage reference;
        ASSERT_TRUE(ReadReferencePng(Suite + "html/" + good.Reference, reference));
        ASSERT_EQ(CurrentImage.Width, reference.Width);
        ASSERT_EQ(CurrentImage.Height, reference.Height);
        const std::vector<std::uint8_t> ours = CurrentImageRgb();
        ASSERT_EQ(ours.size(), reference.Rgb.size());
        const int bits[3] = {good.RedBits, good.GreenBits, good.BlueBits};
        std::size_t differences = 0, first = 0;
        for (std::size_t k = 0; k < ours.size(); ++k) {
            const int kept = bits[k % 3];
            const std::uint8_t expected =
                static_cast<std::uint8_t>((reference.Rgb[k] >> (8 - kept)) << (8 - kept));
            if (ours[k] != expected && differences++ == 0)
                first = k;
        }
        EXPECT_EQ(differences, 0u) << "first at pixel " << first / 3 % reference.Width << ", "
                                   << first / 3 / reference.Width;
    }
}

// Files the suite calls questionable, broken or of another container: each load ends
// with a message or a picture of the size its header gives, never a crash.
TEST_F(BmpCorpusTest, QuestionableAndBrokenFilesEndWithAMessageOrAPicture)
{
    for (const char* folder : {"b", "q", "x"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(Suite + folder))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty()) << folder;
        for (const auto& file : files) {
            SCOPED_TRACE(file.string());
            Desk().Messages.clear();
            const int result = LoadPicture(file.string());
            if (result < 0) {
                EXPECT_FALSE(Desk().Messages.empty());
            } else {
                EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
                EXPECT_GT(CurrentImage.Width, 0);
                EXPECT_GT(CurrentImage.Height, 0);
                EXPECT_EQ(CurrentImageRgb().size(), 3u * CurrentImage.Width * CurrentImage.Height);
            }
            std::printf("  %s/%s: %s\n", folder, file.filename().c_str(),
                        result < 0 ? Desk().Messages.front().Text.c_str()
                                   : (Desk().Messages.empty() ? "picture" : "picture after a warning"));
        }
    }
}

} // namespace
