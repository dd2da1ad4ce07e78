// The corpus's icons and cursors: each file decodes to its reference rendering where one
// exists, or is refused with the reader's message, and no file crashes or hangs a load.
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "core/current_image.h"
#include "tests/support/corpus_manifest.h"
#include "tests/support/headless_fixture.h"

namespace {

const std::string Corpus = std::string(QOB_CORPUS_DIR) + "/";

struct Rgba {
    std::uint32_t Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels; // top-down red, green, blue, alpha
};

bool ReadRgba(const std::string& path, Rgba& out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    out.Pixels.resize(PNG_IMAGE_SIZE(image));
    out.Width = image.width;
    out.Height = image.height;
    const bool ok = png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// The reference rendering of a corpus icon, or "" when the corpus has none.
std::string ReferenceFor(const std::string& relative)
{
    namespace fs = std::filesystem;
    const fs::path file(relative);
    std::vector<std::string> candidates;
    candidates.push_back((file.parent_path() / file.stem()).string() + ".png");
    candidates.push_back(relative + ".ref.png");
    std::string other = relative;
    if (other.rfind("image-rs/images/", 0) == 0)
        candidates.push_back("image-rs/reference/" + other.substr(16) + ".png");
    for (const std::string& candidate : candidates)
        if (fs::exists(Corpus + candidate))
            return candidate;
    return "";
}

// Pixels of the reference that are fully opaque and differ from the loaded picture (the
// icon reader leaves the AND mask aside, so transparent pixels are not compared).
std::size_t OpaqueDifferences(const Rgba& reference, std::string& first)
{
    const std::vector<std::uint8_t> ours = CurrentImageRgb();
    std::size_t differences = 0;
    for (std::size_t k = 0; k < std::size_t(reference.Width) * reference.Height; ++k) {
        const std::uint8_t* want = &reference.Pixels[4 * k];
        if (want[3] != 255)
            continue;
        if (std::memcmp(want, &ours[3 * k], 3) != 0 && differences++ == 0)
            first = std::to_string(k % reference.Width) + ", " + std::to_string(k / reference.Width);
    }
    return differences;
}

// Files whose first image is not what their reference shows, with the reason.
const std::map<std::string, const char*> OtherRendering = {
    // The reference shows the largest image; only the first entry is read.
    {"gdk-pixbuf/reftests/bug785447.ico", "first entry is 48x48, the reference the 128x128 image"},
    {"image-rs/images/ico/images/multiple_entries_with_different_bit_depth.ico",
     "first entry is 32x32, the reference the 48x48 image"},
    {"mozilla-ico/mozilla/ico-mixed/mixed-bmp-png.ico", "first entry is 48x48, the reference the 16x16 image"},
    // A 1-bit icon is always black (0) and white (1); this file stores white first.
    {"mozilla-ico/mozilla/ico-bmp-1bpp/ico-size-256x256-1bpp.ico", "palette stored white first"},
};

// Files refused, each with its message (%s the path) and why.
struct Refusal {
    const char* Path;
    const char* Message;
    const char* Why;
};
const Refusal Refused[] = {
    {"gdk-pixbuf/fail/bug778204.ico", "File: %s is too short for ICON header", "8 bytes"},
    {"gdk-pixbuf/fail/bug779012.ico", "File: %s is too short for ICON palette",
     "colour count 0 (256 colours) but a file too short for the table"},
    {"gdk-pixbuf/fail/invalid.3.ico", "Screen file: %s is not a valid ICON file",
     "colour count 8: a 3-bit depth no picture holds"},
    {"gdk-pixbuf/randomly-modified/bad-header.ico", "File: %s is too short for ICON header", "6 bytes"},
    {"gdk-pixbuf/randomly-modified/bug776040.ico", "File: %s is too short for ICON BITMAPINFOHEADER header",
     "the directory alone"},
    {"image-rs/regression/ico/oom-0d0085eb7f66ea55d9119206235cd29e089b9140.ico",
     "Screen file: %s is not a valid ICON file", "damaged PNG-compressed image"},
    {"image-rs/regression/ico/oom-ff076e7064c13ec1f8e2c5bbbfb7a77a08db2361.ico",
     "Screen file: %s is not a valid ICON file", "damaged PNG-compressed image"},
    {"pillow/hopper_mask.ico", "File: %s is too short for ICON palette",
     "colour count 0 is read as 256 colours, the file holds a 1-bit image"},
    {"pillow/no_cursors.cur", "File: %s is too short for Cursor header", "6 bytes"},
};

bool IsIconOrCursor(const std::string& path)
{
    const std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : "";
    return ext == ".ico" || ext == ".cur";
}

class IcoCorpusTest : public HeadlessTest {};

// Every icon and cursor of the corpus: refused with its message when the table says so,
// else a 24-bit picture, equal to its reference in every opaque pixel where the corpus
// has a rendering of that image.
TEST_F(IcoCorpusTest, EveryIconDecodesToItsReferenceOrIsRefusedByName)
{
    std::map<std::string, const Refusal*> refusals;
    for (const Refusal& refusal : Refused)
        refusals[refusal.Path] = &refusal;
    std::size_t compared = 0, seen = 0;
    for (const CorpusEntry& entry : ReadCorpusManifest()) {
        if (!IsIconOrCursor(entry.Path))
            continue;
        ++seen;
        SCOPED_TRACE(entry.Path);
        const std::string path = Corpus + entry.Path;
        Desk().Messages.clear();
        const int result = LoadPicture(path);
        const auto refused = refusals.find(entry.Path);
        if (refused != refusals.end()) {
            std::string text = refused->second->Message;
            text.replace(text.find("%s"), 2, path);
            EXPECT_LT(result, 0) << refused->second->Why;
            ASSERT_EQ(Desk().Messages.size(), 1u);
            EXPECT_EQ(Desk().Messages[0].Text, text) << refused->second->Why;
            continue;
        }
        ASSERT_GE(result, 0) << (Desk().Messages.empty() ? "" : Desk().Messages[0].Text);
        ASSERT_EQ(CurrentImage.BitsPerPixel, 24);
        ASSERT_EQ(CurrentImageRgb().size(), 3u * CurrentImage.Width * CurrentImage.Height);
        // Renderings of the bad files and pillow's are not of the file's image.
        const std::string ref = entry.Class == "good" ? ReferenceFor(entry.Path) : "";
        if (ref.empty())
            continue;
        Rgba reference;
        ASSERT_TRUE(ReadRgba(Corpus + ref, reference));
        std::string first;
        const bool sameSize = reference.Width == CurrentImage.Width && reference.Height == CurrentImage.Height;
        const std::size_t differences = sameSize ? OpaqueDifferences(reference, first) : 1;
        if (OtherRendering.count(entry.Path)) {
            EXPECT_NE(differences, 0u) << "now matches: " << OtherRendering.at(entry.Path);
            continue;
        }
        ++compared;
        ASSERT_TRUE(sameSize) << CurrentImage.Width << "x" << CurrentImage.Height << ", reference "
                              << reference.Width << "x" << reference.Height;
        EXPECT_EQ(differences, 0u) << "first at " << first;
    }
    EXPECT_GT(seen, 100u);
    EXPECT_GT(compared, 100u);
}

} // namespace
