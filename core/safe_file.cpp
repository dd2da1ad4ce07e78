#include "core/safe_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The longest chain of symbolic links followed, as the system itself follows them.
constexpr int MaxLinkHops = 40;

// Follows the symbolic links that `path` ends with, so that `path` names the file they lead
// to (which need not exist). False for a loop, a chain longer than the system follows, or
// a link that cannot be read.
bool FollowLinks(std::string& path)
{
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        std::string text(PATH_MAX, '\0');
        const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
        if (got <= 0 || static_cast<std::size_t>(got) >= text.size())
            return false;
        text.resize(static_cast<std::size_t>(got));
        // A relative link is read from the folder that holds it.
        const std::size_t slash = path.rfind('/');
        if (text.front() != '/' && slash != std::string::npos)
            text = path.substr(0, slash + 1) + text;
        path = std::move(text);
    }
    return false;
}

} // namespace

SafeFileWriter::~SafeFileWriter()
{
    Abandon();
}

bool SafeFileWriter::Open(const std::string& target)
{
    Abandon();
    target_ = target;
    failed_ = false;
    written_ = 0;
    // A symbolic link is written through: the file it leads to is replaced (or created)
    // and the link stays. A loop fails here; a link into a missing folder fails below,
    // where the temporary file cannot be made.
    if (!FollowLinks(target_)) {
        failed_ = true;
        return false;
    }
    // An existing target is replaced only where opening it for writing would have been
    // allowed: a plain file that the real user may write (a read-only file or a read-only
    // mount refuses). Folders, devices and pipes are never replaced by a file.
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && (!S_ISREG(existing.st_mode) || ::access(target_.c_str(), W_OK) != 0)) {
        failed_ = true;
        return false;
    }
    // The temporary file lives in the target's folder so that the final rename stays
    // within one file system. Its name has a fixed short length, so that any name the
    // folder allows for the target can be saved.
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string pattern = folder + ".qob-XXXXXX";
    fd_ = mkstemp(pattern.data());
    temporaryName_ = pattern;
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    temporary_ = pattern;
    // A replaced file keeps its permissions (a private file stays private); a new file is
    // created as an ordinary new file would be.
    if (exists) {
        ::fchmod(fd_, existing.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    return true;
}

bool SafeFileWriter::SetMode(unsigned mode)
{
    return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0;
}

bool SafeFileWriter::Write(const void* data, std::size_t size)
{
    if (failed_ || fd_ < 0)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd_, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            failed_ = true;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        written_ += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool SafeFileWriter::Commit()
{
    if (fd_ < 0 || failed_) {
        Abandon();
        return false;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        failed_ = true;
        Abandon();
        return false;
    }
    temporary_.clear();
    return true;
}

void SafeFileWriter::Abandon()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}
