// Shared by the JPEG tests: running the library's own command-line tools (djpeg, cjpeg,
// jpegtran from the Debian package libjpeg-turbo-progs) as references, and the list of
// JPEG files in the shared sample corpus.
#pragma once

#include <cstdint>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/corpus_manifest.h"

extern char** environ;

namespace jpegtest {

// Runs a program with its arguments (no shell); its standard error is discarded.
// Returns its exit status, or -1 when it could not be run or was killed.
inline int RunTool(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1 /* O_WRONLY */, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

struct CorpusFile {
    std::string Path;   // absolute
    std::string Name;   // relative to the corpus folder
    std::string Class;  // good, questionable, bad, unknown, reference
};

// Every file of the corpus whose name ends in ".jpg" or ".jpeg" (any case).
inline std::vector<CorpusFile> CorpusJpegs()
{
    std::vector<CorpusFile> files;
    const std::string root = QOB_CORPUS_DIR;
    for (const CorpusEntry& entry : ReadCorpusManifest()) {
        std::string lower;
        for (char c : entry.Path)
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const bool jpeg = (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".jpg") == 0) ||
                          (lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".jpeg") == 0);
        if (jpeg && entry.Class != "doc")
            files.push_back({root + "/" + entry.Path, entry.Path, entry.Class});
    }
    return files;
}

} // namespace jpegtest
