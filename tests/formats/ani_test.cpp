// Animated cursor reader: the corpus's cursors play frame by frame with their rates, the
// step tables, the texts, the still picture with animation off, and the refusals.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "core/byte_order.h"
#include "core/current_image.h"
#include "core/settings_record.h"
#include "formats/format_table.h"
#include "formats/gif_animation.h"
#include "shell/gif_player.h"
#include "shell/shell_state.h"
#include "tests/support/headless_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
const std::string Corpus = std::string(QOB_CORPUS_DIR) + "/";

void Append(Bytes& out, const char* tag, const Bytes& body)
{
    out.insert(out.end(), tag, tag + 4);
    std::uint8_t length[4];
    PutLe32(length, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), length, length + 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
}

Bytes Words(const std::vector<std::uint32_t>& values)
{
    Bytes out(4 * values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        PutLe32(&out[4 * k], values[k]);
    return out;
}

// A 2 x 2 24-bit cursor resource whose every pixel is (blue, green, red) = (shade, 0, 0).
Bytes IconResource(std::uint8_t shade)
{
    Bytes out(6 + 16, 0);
    PutLe16(&out[2], 2);
    PutLe16(&out[4], 1);
    out[6] = 2;
    out[7] = 2;
    PutLe32(&out[18], 22);
    Bytes info(40, 0);
    PutLe32(&info[0], 40);
    PutLe32(&info[4], 2);
    PutLe32(&info[8], 4);
    PutLe16(&info[12], 1);
    PutLe16(&info[14], 24);
    out.insert(out.end(), info.begin(), info.end());
    for (int row = 0; row < 2; ++row) {
        const std::uint8_t pixels[8] = {shade, 0, 0, shade, 0, 0, 0, 0};
        out.insert(out.end(), pixels, pixels + 8);
    }
    out.insert(out.end(), 8, 0); // AND mask
    return out;
}

struct AniFields {
    std::uint32_t Icons = 4;
    std::uint32_t Steps = 4;
    std::uint32_t JifRate = 10;
    std::uint32_t Flags = 1;
    std::vector<std::uint32_t> Rates;    // empty: no "rate" chunk
    std::vector<std::uint32_t> Sequence; // empty: no "seq " chunk
    const char* Title = nullptr;
    const char* Artist = nullptr;
    const char* Form = "ACON";
};

Bytes MakeAni(const AniFields& f)
{
    Bytes chunks;
    chunks.insert(chunks.end(), f.Form, f.Form + 4);
    Append(chunks, "anih", Words({36, f.Icons, f.Steps, 0, 0, 0, 0, f.JifRate, f.Flags}));
    if (!f.Rates.empty())
        Append(chunks, "rate", Words(f.Rates));
    if (!f.Sequence.empty())
        Append(chunks, "seq ", Words(f.Sequence));
    if (f.Title || f.Artist) {
        Bytes info = {'I', 'N', 'F', 'O'};
        if (f.Title)
            Append(info, "INAM", Bytes(f.Title, f.Title + std::strlen(f.Title) + 1));
        if (f.Artist)
            Append(info, "IART", Bytes(f.Artist, f.Artist + std::strlen(f.Artist) + 1));
        Append(chunks, "LIST", info);
    }
    Bytes frames = {'f', 'r', 'a', 'm'};
    for (std::uint32_t k = 0; k < f.Icons; ++k)
        Append(frames, "icon", IconResource(static_cast<std::uint8_t>(10 * (k + 1))));
    Append(chunks, "LIST", frames);
    Bytes file;
    Append(file, "RIFF", chunks);
    return file;
}

class AniTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        Settings.GIFAnimation = true;
    }
    void TearDown() override
    {
        ResetFormatsState();
        HeadlessTest::TearDown();
    }
    int Open(const std::string& path)
    {
        path_ = path;
        CurrentPath = path;
        const int result = LoadPicture(path);
        PictureLoaded = result >= 0;
        return result;
    }
    int OpenBytes(const Bytes& bytes) { return Open(WriteTempFile("cursor.ani", bytes)); }
    std::vector<int> Delays() const
    {
        std::vector<int> delays;
        for (int k = 0; k < GifAnimation.FrameCount; ++k)
            delays.push_back(GifAnimation.Frames[static_cast<std::size_t>(k)].Delay);
        return delays;
    }
    // The blue sample of the frame's first pixel (bottom row).
    static int Shade(int frame) { return GifAnimation.Frames[static_cast<std::size_t>(frame)].Bits[0]; }
    std::string path_;
};

// The corpus's test cursor: 3 icons, steps 0 1 2 1 at rates 10 20 10 10 jiffies, played
// frame by frame; each frame is its icon's reference in every opaque pixel.
TEST_F(AniTest, CorpusCursorPlaysStepByStepWithItsRates)
{
    const std::string path = Corpus + "kimageformats/ani/test.ani";
    ASSERT_EQ(Open(path), 0) << (Desk().Messages.empty() ? "" : Desk().Messages[0].Text);
    EXPECT_EQ(Delays(), (std::vector<int>{16, 33, 16, 16}));
    EXPECT_EQ(CurrentImage.FileTypeText, "Animated Cursor\n");
    EXPECT_EQ(CurrentImage.CommentText, "ANI Test\nCreated by: KDE Community");
    EXPECT_TRUE(Desk().TimerRunning(GifTimerId));
    EXPECT_EQ(Desk().TimerInterval(GifTimerId), 160u);

    const int icons[4] = {0, 1, 2, 1};
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        if (step > 0) {
            ASSERT_EQ(SingleStepGifAnimation(MainWindow), 0);
        }
        EXPECT_EQ(Desk().Title, "<" + std::to_string(step + 1) + ">of<4>: test.ani");
        png_image png;
        std::memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        const std::string reference = Corpus + "kimageformats/ani/test_" + std::to_string(icons[step] + 1) + ".png";
        ASSERT_TRUE(png_image_begin_read_from_file(&png, reference.c_str()));
        png.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr));
        ASSERT_EQ(CurrentImage.Width, png.width);
        ASSERT_EQ(CurrentImage.Height, png.height);
        const std::vector<std::uint8_t> ours = CurrentImageRgb();
        std::size_t differences = 0, opaque = 0;
        for (std::size_t k = 0; k < std::size_t{png.width} * png.height; ++k)
            if (rgba[4 * k + 3] == 255 && ++opaque && std::memcmp(&rgba[4 * k], &ours[3 * k], 3) != 0)
                ++differences;
        EXPECT_GT(opaque, 0u);
        EXPECT_EQ(differences, 0u);
    }
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));
    // Resume: the first step again, the timer running at its rate.
    ASSERT_EQ(ResumeGifAnimation(MainWindow), 0);
    EXPECT_EQ(Desk().Title, "<1>of<4>: test.ani");
    EXPECT_TRUE(Desk().TimerRunning(GifTimerId));
    Desk().FireTimer(GifTimerId);
    EXPECT_EQ(Desk().Title, "<2>of<4>: test.ani");
    EXPECT_EQ(Desk().TimerInterval(GifTimerId), 330u);
    EXPECT_TRUE(Desk().Messages.empty());
}

TEST_F(AniTest, CorpusCursorOfPngImagesPlaysWithItsRates)
{
    ASSERT_EQ(Open(Corpus + "sdl-image/rgbrgb.ani"), 0) << (Desk().Messages.empty() ? "" : Desk().Messages[0].Text);
    EXPECT_EQ(Delays(), (std::vector<int>{1, 1, 1, 1, 3, 1}));
    EXPECT_EQ(Desk().TimerInterval(GifTimerId), MinGifFrameInterval);
}

TEST_F(AniTest, DamagedOrForeignFilesEndWithTheMessage)
{
    Bytes wave = MakeAni([] { AniFields f; f.Form = "WAVE"; return f; }());
    Bytes raw = MakeAni([] { AniFields f; f.Flags = 0; return f; }());
    Bytes noFrames = MakeAni([] { AniFields f; f.Icons = 0; return f; }());
    // The frame list's stated length runs past the file's end.
    Bytes longChunk = MakeAni({});
    PutLe32(&longChunk[longChunk.size() - (4 + 4 * (8 + IconResource(0).size())) - 4], 0x7FFFFFF0);
    Bytes damagedIcon = MakeAni({});
    damagedIcon[damagedIcon.size() - IconResource(0).size() + 2] = 9; // resource type 9
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"gdk-pixbuf/fail/CVE-2022-48622.ani", {}}, {"wave", wave},          {"raw frames", raw},
        {"no icons", noFrames},                     {"long chunk", longChunk}, {"damaged icon", damagedIcon},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Desk().Messages.clear();
        const int result = bytes.empty() ? Open(Corpus + name) : OpenBytes(bytes);
        EXPECT_LT(result, 0);
        ASSERT_EQ(Desk().Messages.size(), 1u);
        EXPECT_EQ(Desk().Messages[0].Text, "Could not open Animated Cursor file: " + path_);
        EXPECT_FALSE(GifFramesExist());
    }
}

TEST_F(AniTest, StepTablesPickTheFramesAndDelays)
{
    AniFields f;
    f.Steps = 6;
    f.Sequence = {0, 1, 2, 3, 2, 1};
    ASSERT_EQ(OpenBytes(MakeAni(f)), 0);
    // Without a "rate" chunk every step has jifRate 10: 16 hundredths, due every 160 ms.
    EXPECT_EQ(Delays(), std::vector<int>(6, 16));
    EXPECT_EQ(Desk().TimerInterval(GifTimerId), 160u);
    const std::vector<int> shades = {Shade(0), Shade(1), Shade(2), Shade(3), Shade(4), Shade(5)};
    EXPECT_EQ(shades, (std::vector<int>{10, 20, 30, 40, 30, 20}));

    // A "rate" chunk shorter than the steps sets only the steps it holds.
    f.Rates = {6, 30};
    ASSERT_EQ(OpenBytes(MakeAni(f)), 0);
    EXPECT_EQ(Delays(), (std::vector<int>{10, 50, 16, 16, 16, 16}));

    // Steps past the frame store's 200 are not stored.
    AniFields many;
    many.Icons = 2;
    many.Steps = 300;
    many.Sequence = std::vector<std::uint32_t>(300, 1);
    ASSERT_EQ(OpenBytes(MakeAni(many)), 0);
    EXPECT_EQ(GifAnimation.FrameCount, MaxGifFrames);
}

TEST_F(AniTest, TextsAndTheStillPictureWithAnimationOff)
{
    AniFields f;
    f.Title = "Spinner";
    f.Artist = "Someone";
    f.Sequence = {2, 0, 1, 3};
    Settings.GIFAnimation = false;
    ASSERT_EQ(OpenBytes(MakeAni(f)), 0);
    EXPECT_EQ(CurrentImage.CommentText, "Spinner\nCreated by: Someone");
    EXPECT_EQ(CurrentImage.BitsPerPixel, 24);
    EXPECT_FALSE(Desk().TimerRunning(GifTimerId));
    EXPECT_FALSE(GifFramesExist());
    // The first step's icon (number 2): every pixel blue 30.
    EXPECT_EQ(CurrentImageRgb(), (Bytes{0, 0, 30, 0, 0, 30, 0, 0, 30, 0, 0, 30}));

    f.Title = nullptr;
    ASSERT_EQ(OpenBytes(MakeAni(f)), 0);
    EXPECT_EQ(CurrentImage.CommentText, "Created by: Someone");
}

} // namespace
