#include "core/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A symbolic link is written through: its file is replaced and the link stays.
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    // The temporary name lives in the target's folder so that the final rename stays
    // within one file system.
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    fd_ = mkstemp(pattern.data());
    temporaryName_ = pattern;
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    temporary_ = pattern;
    // A replaced file keeps its permissions (a private file stays private); a new file is
    // created as an ordinary new file would be.
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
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
