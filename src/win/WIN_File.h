// One open file descriptor. Every failed call raises win::FileError_t with the system's code;
// writing to a file opened without write access is a failed check, before any system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "glo/GLO_NonCopyable.h"

namespace win {

class File_t : glo::NonCopyable_t {
public:
    File_t() = default;
    ~File_t();

    // open(2) with exactly these arguments; access is part of flags (O_RDONLY, O_WRONLY, O_RDWR).
    void open(const std::string& path, int flags, unsigned mode = 0666);
    // A new, uniquely named file in the directory, open for writing; its path is path().
    void createTemporary(const std::string& directory, const std::string& prefix);

    // Takes ownership of a descriptor opened elsewhere in the wrappers.
    void adopt(int fd, int access, const std::string& path);

    bool isOpen() const { return fd_ != -1; }
    const std::string& path() const { return path_; }
    int descriptor() const { return fd_; }

    uint64_t size() const;
    // Writes every byte (retrying short writes); returns the count written.
    size_t write(const void* bytes, size_t length);
    size_t read(void* bytes, size_t length);
    // The mode a file created with open() would get: 0666 less the process's umask. A
    // temporary file starts private.
    void giveDefaultMode();
    // Flushes the file's data to the device.
    void flush();
    // Flushes first when open for writing, then closes.
    void close();

private:
    bool writable() const;

    int fd_ = -1;
    int access_ = 0;
    std::string path_;
};

// rename(2): atomically replaces the target.
void RenameFile(const std::string& from, const std::string& to);
// unlink(2); a missing file is not an error.
void RemoveFile(const std::string& path);
// Makes a completed rename in the directory durable.
void SyncDirectory(const std::string& directory);

}  // namespace win
