// The picture words of a command-line run through the program itself: they are applied
// in the run's fixed order whatever their order on the line, checked pixel for pixel
// against values worked out here from the operations' formulas.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <random>

#include "formats/bmp.h"
#include "tests/shell/shell_fixture.h"

namespace {

class BatchOpsTest : public ShellTest {
protected:
    int Run(const std::string& arguments, std::string& output)
    {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + temp_.string() + "' '" +
                                    QOB_BINARY + "' " + arguments + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        std::array<char, 4096> buffer{};
        output.clear();
        std::size_t got;
        while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), got);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // An 8 x 6 picture of random colours written as in.bmp; returns its pixels top-down.
    std::vector<std::uint32_t> WriteInput()
    {
        std::mt19937 random(11);
        std::vector<std::uint32_t> colours(48);
        for (auto& c : colours)
            c = random() & 0xFFFFFFu;
        MakePicture(8, 6, [&colours](int x, int y) { return colours[static_cast<std::size_t>(y) * 8 + x]; });
        EXPECT_EQ(WriteBmpFile(MainWindow, TempPath("in.bmp"), "BMP Viewer"), 0);
        return colours;
    }

    static int Byte(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }
};

TEST_F(BatchOpsTest, WordsRunInTheFixedOrderWhateverTheirOrderOnTheLine)
{
    const std::vector<std::uint32_t> in = WriteInput();
    std::string output;
    ASSERT_EQ(Run("'" + TempPath("in.bmp") + "' /Negative /Greyscale /Resize=0.5 /Filter=0,-1,0,-1,5,-1,0,-1,0,1,0 '/SaveFile=" +
                      TempPath("out.bmp") + "' /Exit=0",
                  output),
              0)
        << output;

    // Halved with interpolation: every second pixel of every second stored row, which on
    // screen are the rows 1, 3 and 5.
    std::vector<std::uint32_t> expected(12);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            expected[static_cast<std::size_t>(y) * 4 + x] = in[static_cast<std::size_t>(1 + 2 * y) * 8 + 2 * x];
    // Sharpened (interior only), then negative, then greyscale.
    const std::vector<std::uint32_t> resized = expected;
    for (int y = 1; y < 2; ++y)
        for (int x = 1; x < 3; ++x) {
            std::uint32_t result = 0;
            const auto at = [&](int dx, int dy) { return resized[static_cast<std::size_t>(y + dy) * 4 + x + dx]; };
            for (int shift = 0; shift < 24; shift += 8) {
                const int s = 5 * Byte(at(0, 0), shift) - Byte(at(-1, 0), shift) - Byte(at(1, 0), shift) -
                              Byte(at(0, -1), shift) - Byte(at(0, 1), shift);
                result |= static_cast<std::uint32_t>(std::clamp(s, 0, 255)) << shift;
            }
            expected[static_cast<std::size_t>(y) * 4 + x] = result;
        }
    for (std::uint32_t& colour : expected) {
        colour = 0xFFFFFFu - colour;
        const auto mean = static_cast<std::uint32_t>((Byte(colour, 0) + Byte(colour, 8) + Byte(colour, 16)) / 3);
        colour = mean * 0x010101u;
    }

    ASSERT_EQ(LoadPicture(TempPath("out.bmp")), 0);
    ASSERT_EQ(CurrentImage.Width, 4);
    ASSERT_EQ(CurrentImage.Height, 3);
    EXPECT_EQ(AllPixels(), expected);
}

TEST_F(BatchOpsTest, ResizeToFitsTheBoxAndSwapsComeBeforeARefusedFilter)
{
    const std::vector<std::uint32_t> in = WriteInput();
    std::string output;
    // A matrix whose weights sum to 0 with no divisor is refused; the picture is saved all
    // the same, with its channels swapped.
    EXPECT_EQ(Run("'" + TempPath("in.bmp") + "' /Filter=0,1,0,0,-1 /SwapColours=RB /ResizeTo=4*100 '/SaveFile=" +
                      TempPath("out.bmp") + "' /Exit=0",
                  output),
              0);
    EXPECT_NE(output.find("Saved from a divide by zero!"), std::string::npos) << output;
    ASSERT_EQ(LoadPicture(TempPath("out.bmp")), 0);
    ASSERT_EQ(CurrentImage.Width, 4);
    ASSERT_EQ(CurrentImage.Height, 3);
    const std::uint32_t old = in[1 * 8 + 0];
    EXPECT_EQ(PixelAt(0, 0), ((old & 0xFF) << 16) | (old & 0xFF00) | (old >> 16));
}

TEST_F(BatchOpsTest, AResizeToAnEmptyBoxFailsThatFile)
{
    WriteInput();
    std::string output;
    EXPECT_EQ(Run("'" + TempPath("in.bmp") + "' /ResizeTo=0*0 '/SaveFile=" + TempPath("out.bmp") + "' /Exit=0", output),
              1);
    EXPECT_NE(output.find("Resize failed!"), std::string::npos) << output;
    EXPECT_TRUE(ReadFileBytes(TempPath("out.bmp")).empty());
}

} // namespace
