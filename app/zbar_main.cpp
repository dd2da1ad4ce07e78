// qob-zbar: tells a viewer running with its file-manager link on which file to show, by
// writing one zbar.dat record the way a file manager with that interface would.
//
//   qob-zbar [--dir DIR] PATH   the cursor is on PATH (a file, or a directory)
//   qob-zbar [--dir DIR] --quit the file manager has quit
//
// DIR is where the viewer's ZTreePath points; without --dir, $QOB_ZBAR_DIR, else
// ~/.qob-zbar/. The record replaces zbar.dat by a rename, so the viewer never reads half
// of it; its sequence number follows the last record's, and the file manager's window id
// is $WINDOWID when the terminal sets it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/safe_file.h"
#include "zaap/zbar_record.h"

namespace {

int Usage()
{
    std::fputs("usage: qob-zbar [--dir DIR] PATH\n       qob-zbar [--dir DIR] --quit\n", stderr);
    return 2;
}

std::string DefaultDirectory()
{
    if (const char* dir = std::getenv("QOB_ZBAR_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.qob-zbar";
}

// The sequence number of the record now in the file (its last two bytes), 0 without one.
std::uint16_t LastSequence(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2)
        return 0;
    return static_cast<std::uint16_t>(bytes[bytes.size() - 2] | (bytes[bytes.size() - 1] << 8));
}

std::uint32_t WindowId()
{
    const char* text = std::getenv("WINDOWID");
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull)
        return 0;
    return static_cast<std::uint32_t>(value);
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = DefaultDirectory();
    std::string target;
    bool quit = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--quit")
            quit = true;
        else if (arg == "--" && i + 1 < argc && target.empty())
            target = argv[++i];
        else if ((arg.empty() || arg[0] != '-') && target.empty())
            target = arg;
        else
            return Usage();
    }
    if (quit == !target.empty())
        return Usage();

    char kind = 'D';
    std::string path;
    if (!quit) {
        std::error_code error;
        path = std::filesystem::absolute(target, error).lexically_normal().string();
        if (error) {
            std::fprintf(stderr, "qob-zbar: %s: %s\n", target.c_str(), error.message().c_str());
            return 1;
        }
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            kind = 'F';
        if (path.size() >= ZbarMaxPath) {
            std::fprintf(stderr, "qob-zbar: %s: path longer than %zu bytes\n", path.c_str(), ZbarMaxPath - 1);
            return 1;
        }
    }

    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::string file = dir + "/zbar.dat";
    const std::uint16_t sequence = static_cast<std::uint16_t>(LastSequence(file) + 1);
    const std::vector<std::uint8_t> record = MakeZbarRecord(sequence, WindowId(), quit ? 'Q' : 'R', kind, path);
    SafeFileWriter writer;
    if (!writer.Open(file) || !writer.SetMode(0644) || !writer.Write(record.data(), record.size()) ||
        !writer.Commit()) {
        std::fprintf(stderr, "qob-zbar: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
