// Programs on a real display (Xvfb, started here): two running viewers share the desktop's
// clipboard, and the program opens its desktop window from its module. A picture copied in one
// is pasted in the other. The offscreen platform keeps a clipboard inside each process, so
// the viewers run on a display of their own (Xvfb), started here.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "tests/support/bmp_fixture.h"
#include "tests/support/headless_fixture.h"

extern char** environ;

namespace {

// The program `name` as found on PATH; empty when it is not there.
std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A program started with its standard input and output on pipes and its errors in a file.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }

    // Starts `arguments` with `settings` ("NAME=value") added to the environment.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& settings,
               const std::string& errorFile)
    {
        errorFile_ = errorFile;
        std::vector<std::string> environment = settings;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            const std::string name = text.substr(0, text.find('='));
            bool replaced = false;
            for (const std::string& setting : settings)
                replaced = replaced || setting.substr(0, setting.find('=')) == name;
            if (!replaced && name != "WAYLAND_DISPLAY")
                environment.push_back(text);
        }
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& setting : environment)
            envp.push_back(const_cast<char*>(setting.c_str()));
        envp.push_back(nullptr);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            if (errors >= 0)
                dup2(errors, STDERR_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        if (errors >= 0)
            close(errors);
        input_ = in[1];
        output_ = out[0];
        if (pid_ < 0) {
            CloseInput();
            return false;
        }
        return true;
    }

    // The next line it writes, within `limit` milliseconds; nothing when it ends or the time
    // runs out first.
    std::optional<std::string> ReadLine(int limit)
    {
        const auto deadline = Now() + limit;
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const long long left = deadline - Now();
            pollfd ready{output_, POLLIN, 0};
            if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            char chunk[256];
            const ssize_t got = read(output_, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    void CloseInput()
    {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }

    // Its exit status once it has ended, within `limit` milliseconds; -1 when it had to be
    // stopped.
    int Wait(int limit)
    {
        const auto deadline = Now() + limit;
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Now() >= deadline)
                break;
            // Wakes for its output or its end (the pipe closes), at worst after 50 ms.
            pollfd ready{output_, POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                char chunk[256];
                const ssize_t got = read(output_, chunk, sizeof chunk);
                if (got > 0)
                    buffer_.append(chunk, static_cast<std::size_t>(got));
            }
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return -1;
    }

    void Stop()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        Wait(10000);
    }

    // What it wrote on its standard error.
    std::string Errors() const
    {
        const std::vector<std::uint8_t> bytes = ReadFileBytes(errorFile_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    static long long Now()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::string errorFile_;
};

// Generous limits: the machine may be busy, and a viewer that starts does so in a second.
constexpr int Limit = 30000;

class TwoViewersTest : public HeadlessTest {
protected:
    // Starts a display of its own; false (with the reason in `why`) when there is none.
    bool StartDisplay(std::string& why)
    {
        const std::string xvfb = FindOnPath("Xvfb");
        if (xvfb.empty()) {
            why = "Xvfb is missing (Debian package xvfb): two viewers share a clipboard only on a display "
                  "server, and the offscreen platform keeps one clipboard in each process";
            return false;
        }
        // Xvfb picks a free display and writes its number once it takes connections.
        if (!server_.Start({xvfb, "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {},
                           TempPath("xvfb.err"))) {
            why = "Xvfb could not be started";
            return false;
        }
        const std::optional<std::string> number = server_.ReadLine(Limit);
        if (!number || number->empty()) {
            why = "Xvfb did not start: " + server_.Errors();
            return false;
        }
        display_ = ":" + *number;
        return true;
    }

    bool StartViewer(Child& child, const std::vector<std::string>& arguments, const std::string& name)
    {
        std::vector<std::string> command = {QOB_DESKTOP_PEER};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return child.Start(command, {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + temp_.string()},
                           TempPath(name + ".err"));
    }

    void TearDown() override
    {
        server_.Stop();
        HeadlessTest::TearDown();
    }

    Child server_;
    std::string display_;
};

// Every pixel its own colour, so that a shifted, flipped or mirrored copy shows.
std::uint32_t Distinct(int x, int y)
{
    return static_cast<std::uint32_t>((x * 7) << 16 | (y * 11) << 8 | ((x + y) * 5 & 0xFF));
}

TEST_F(TwoViewersTest, PictureCopiedInOneViewerIsPastedAndSavedByAnother)
{
    std::string why;
    if (!StartDisplay(why))
        GTEST_SKIP() << why;
    std::filesystem::create_directories(temp_ / "quobrix");
    WriteTempFile("quobrix/QOB.INI", {});
    constexpr int W = 37, H = 23;
    const std::string picture = WriteTempFile("known.bmp", MakeBmpFile(W, H, Distinct));
    const std::string pasted = TempPath("pasted.bmp");

    Child copier;
    ASSERT_TRUE(StartViewer(copier, {"copy", picture}, "copier"));
    const std::optional<std::string> said = copier.ReadLine(Limit);
    ASSERT_EQ(said.value_or("(nothing)"), "copied") << copier.Errors();

    Child paster;
    ASSERT_TRUE(StartViewer(paster, {"paste", pasted}, "paster"));
    EXPECT_EQ(paster.Wait(Limit), 0) << paster.Errors();
    copier.CloseInput();
    EXPECT_EQ(copier.Wait(Limit), 0) << copier.Errors();

    const QImage result(QString::fromStdString(pasted));
    ASSERT_FALSE(result.isNull()) << "no picture was saved";
    ASSERT_EQ(result.width(), W);
    ASSERT_EQ(result.height(), H);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((result.pixel(x, y) & 0xFFFFFFu) != Distinct(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << (result.pixel(x, y) & 0xFFFFFFu)
                              << " for " << Distinct(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST_F(TwoViewersTest, TextCopiedInOneViewerReachesAnother)
{
    std::string why;
    if (!StartDisplay(why))
        GTEST_SKIP() << why;
    std::filesystem::create_directories(temp_ / "quobrix");
    WriteTempFile("quobrix/QOB.INI", {});
    // Lines as the Exif report writes them: tabs, carriage returns, a Latin-1 letter in UTF-8.
    const std::string text = "Camera make\t: Maker\r\nComment\t: caf\xc3\xa9\r\n";
    const std::string received = TempPath("received.txt");

    Child copier;
    ASSERT_TRUE(StartViewer(copier, {"copytext", text}, "copier"));
    ASSERT_EQ(copier.ReadLine(Limit).value_or("(nothing)"), "copied") << copier.Errors();

    Child reader;
    ASSERT_TRUE(StartViewer(reader, {"readtext", received}, "reader"));
    EXPECT_EQ(reader.Wait(Limit), 0) << reader.Errors();
    copier.CloseInput();
    EXPECT_EQ(copier.Wait(Limit), 0) << copier.Errors();
    const std::vector<std::uint8_t> bytes = ReadFileBytes(received);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

// The program itself on a display: its window comes from the desktop module it opens at
// start, and a conversion given on the command line runs in that window and ends it.
TEST_F(TwoViewersTest, TheProgramOpensItsDesktopWindowAndConvertsInIt)
{
    std::string why;
    if (!StartDisplay(why))
        GTEST_SKIP() << why;
    std::filesystem::create_directories(temp_ / "quobrix");
    WriteTempFile("quobrix/QOB.INI", {});
    const std::string picture = WriteTempFile("known.bmp", MakeBmpFile(9, 5, Distinct));
    const std::string saved = TempPath("saved.bmp");
    Child program;
    ASSERT_TRUE(program.Start({QOB_BINARY, picture, "/SaveFile=" + saved, "/Exit=0"},
                              {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + temp_.string()},
                              TempPath("program.err")));
    EXPECT_EQ(program.Wait(Limit), 0) << program.Errors();
    const QImage result(QString::fromStdString(saved));
    ASSERT_EQ(result.size(), QSize(9, 5)) << program.Errors();
    EXPECT_EQ(result.pixel(8, 4) & 0xFFFFFFu, Distinct(8, 4));
}

} // namespace
