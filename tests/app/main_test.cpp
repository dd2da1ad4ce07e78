// The program as a command: --help, --version, exit codes of runs without a display.
#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "formats/bmp.h"
#include "tests/shell/shell_fixture.h"

namespace {

class ProgramTest : public ShellTest {
protected:
    // Runs the program with no display and the test's own settings folder; returns its
    // exit status and standard output.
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
};

TEST_F(ProgramTest, HelpAndVersion)
{
    std::string output;
    EXPECT_EQ(Run("--help", output), 0);
    EXPECT_NE(output.find("Usage: qob"), std::string::npos);
    EXPECT_NE(output.find("/Rotate=90|180|270"), std::string::npos);
    EXPECT_EQ(Run("--version", output), 0);
    EXPECT_EQ(output, "Quobrix 0.1.0\n");
}

TEST_F(ProgramTest, ExitCodesTellWhetherAConversionMetAnError)
{
    MakePicture(6, 4);
    const std::string input = TempPath("in.bmp");
    ASSERT_EQ(WriteBmpFile(MainWindow, input, "BMP Viewer"), 0);
    std::string output;
    EXPECT_EQ(Run("'" + input + "' /Rotate=270 '/SaveFile=" + TempPath("out.bmp") + "' /Exit=0", output), 0);
    ASSERT_EQ(LoadPicture(TempPath("out.bmp")), 0);
    EXPECT_EQ(CurrentImage.Width, 4);
    EXPECT_EQ(CurrentImage.Height, 6);

    EXPECT_EQ(Run("'" + TempPath("missing.bmp") + "' '/SaveFile=" + TempPath("x.bmp") + "' /Exit=0", output), 1);
    EXPECT_NE(output.find("missing.bmp"), std::string::npos);

    // The viewer itself needs a display.
    EXPECT_EQ(Run("'" + input + "'", output), 2);
}

} // namespace
