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
    // exit status and standard output. `display` sets DISPLAY instead, `program` runs
    // another copy of the program, and `errors` adds standard error to the output.
    int Run(const std::string& arguments, std::string& output, const std::string& display = {},
            const std::string& program = QOB_BINARY, bool errors = false)
    {
        const std::string screen = display.empty() ? "-u DISPLAY" : "DISPLAY=" + display;
        const std::string command = "env -u WAYLAND_DISPLAY " + screen + " XDG_CONFIG_HOME='" + temp_.string() +
                                    "' '" + program + "' " + arguments + (errors ? " 2>&1" : " 2>/dev/null");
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

namespace {

// A display is set but the desktop module is nowhere to be found (a copy of the program in
// a folder of its own): the program says why no window can start, and a conversion still
// runs without the window.
TEST_F(ProgramTest, WithoutItsDesktopModuleTheProgramSaysSoAndStillConverts)
{
    const std::filesystem::path built(QOB_BINARY);
    if (!std::filesystem::exists(built.parent_path() / "qob-desktop.so"))
        GTEST_SKIP() << "built without the desktop window";
    const std::string program = TempPath("qob");
    std::filesystem::copy_file(QOB_BINARY, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    MakePicture(6, 4);
    const std::string input = TempPath("in.bmp");
    ASSERT_EQ(WriteBmpFile(MainWindow, input, "BMP Viewer"), 0);
    const auto run = [&](const std::string& arguments, std::string& said) {
        return Run(arguments, said, ":9999", program, true);
    };
    std::string said;
    EXPECT_EQ(run("'" + input + "'", said), 2);
    EXPECT_NE(said.find("qob: the desktop window cannot start (qob-desktop.so was not found"), std::string::npos)
        << said;
    EXPECT_EQ(run("'" + input + "' '/SaveFile=" + TempPath("out.bmp") + "' /Exit=0", said), 0) << said;
    ASSERT_EQ(LoadPicture(TempPath("out.bmp")), 0);
    EXPECT_EQ(CurrentImage.Width, 6);
}

} // namespace
