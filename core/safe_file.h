// Writing a file so that a failure never destroys what it replaces.
//
// The new content goes into a file created exclusively under a unique name of fixed length
// in the target's folder; every write and the close are checked; only then is it renamed
// over the target. A writer that is destroyed before Commit removes its temporary file.
// What opening the target for writing would refuse is refused at Open: an existing file
// the real user may not write, a target that is no plain file, a symbolic link loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SafeFileWriter {
public:
    SafeFileWriter() = default;
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;
    ~SafeFileWriter();

    // Creates the temporary file beside `target`, or beside the file a symbolic link
    // `target` leads to. False when the target may not be replaced or that is not possible.
    bool Open(const std::string& target);
    // Gives the temporary file these permission bits (those of a file it replaces, say).
    bool SetMode(unsigned mode);
    // Appends bytes; false (and the writer is failed for good) on a short write.
    bool Write(const void* data, std::size_t size);
    // Closes the temporary file and renames it over the target. False on any failure,
    // and the temporary file is then removed.
    bool Commit();
    // Removes the temporary file without touching the target.
    void Abandon();

    bool Failed() const { return failed_; }
    // The temporary file's name: the one created, or the one Open failed to create.
    const std::string& TemporaryName() const { return temporaryName_; }
    std::uint64_t BytesWritten() const { return written_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    std::uint64_t written_ = 0;
    std::string target_;
    std::string temporary_;
    std::string temporaryName_;
};
