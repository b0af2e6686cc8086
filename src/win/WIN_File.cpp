/*
 * Wraps one descriptor: open, createTemporary and adopt each require the object closed and record
 * descriptor, access mode and path; writes and flushes require write access, and close syncs a
 * writable file before closing it. The free functions rename, unlink and sync a directory, raising
 * FileError_t on failure.
 */
#include "win/WIN_File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "win/WIN_Error.h"

namespace win {

File_t::~File_t() {
    try {
        close();
    } catch (...) {
        // Destructors never raise; a caller that cares about the flush calls close() itself.
    }
}

void File_t::open(const std::string& path, int flags, unsigned mode) {
    glo::Check(fd_ == -1, GLO_WHERE);
    // O_CLOEXEC is always added, so the descriptor does not pass into programs started with exec.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd == -1) throw FileError_t(GLO_WHERE);
    fd_ = fd;
    // Only the access bits are kept; writable() compares them, and close() decides from them
    // whether to fsync.
    access_ = flags & O_ACCMODE;
    path_ = path;
}

void File_t::createTemporary(const std::string& directory, const std::string& prefix) {
    glo::Check(fd_ == -1, GLO_WHERE);
    // An empty directory means the current one; mkostemp replaces the six X's, so
    // "/tmp/scanXXXXXX" becomes a unique name.
    std::string name = (directory.empty() ? std::string(".") : directory) + "/" + prefix + "XXXXXX";
    // mkostemp rewrites the template in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> templ(name.begin(), name.end());
    templ.push_back('\0');
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd == -1) throw FileError_t(GLO_WHERE);
    fd_ = fd;
    access_ = O_RDWR;
    path_ = templ.data();
}

void File_t::adopt(int fd, int access, const std::string& path) {
    glo::Check(fd_ == -1 && fd >= 0, GLO_WHERE);
    fd_ = fd;
    access_ = access & O_ACCMODE;
    path_ = path;
}

bool File_t::writable() const { return access_ == O_WRONLY || access_ == O_RDWR; }

uint64_t File_t::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) == -1) throw FileError_t(GLO_WHERE);
    return static_cast<uint64_t>(info.st_size);
}

size_t File_t::write(const void* bytes, size_t length) {
    glo::Check(fd_ != -1 && writable(), GLO_WHERE);
    const auto* cursor = static_cast<const char*>(bytes);
    size_t written = 0;
    while (written < length) {
        // A short write continues from where it stopped; EINTR retries the same call.
        const ssize_t n = ::write(fd_, cursor + written, length - written);
        if (n == -1) {
            if (errno == EINTR) continue;
            throw FileError_t(GLO_WHERE);
        }
        written += static_cast<size_t>(n);
    }
    return written;
}

size_t File_t::read(void* bytes, size_t length) {
    glo::Check(fd_ != -1, GLO_WHERE);
    for (;;) {
        const ssize_t n = ::read(fd_, bytes, length);
        // One read only: 0 means end of file, and fewer bytes than asked is not an error.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw FileError_t(GLO_WHERE);
    }
}

void File_t::giveDefaultMode() {
    glo::Check(fd_ != -1, GLO_WHERE);
    // umask() can only be read by changing it, which races with other threads; the kernel
    // shows it in /proc instead.
    unsigned mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) mask = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    if (::fchmod(fd_, static_cast<mode_t>(0666 & ~mask)) == -1) throw FileError_t(GLO_WHERE);
}

void File_t::flush() {
    glo::Check(fd_ != -1 && writable(), GLO_WHERE);
    if (::fsync(fd_) == -1) throw FileError_t(GLO_WHERE);
}

void File_t::close() {
    if (fd_ == -1) return;
    const int fd = fd_;
    // Cleared first, so after a throw the object counts as closed and the destructor does not
    // close again.
    fd_ = -1;
    if (writable() && ::fsync(fd) == -1) {
        // errno is saved before close() can overwrite it.
        const int error = errno;
        ::close(fd);
        throw FileError_t(GLO_WHERE, static_cast<uint32_t>(error));
    }
    if (::close(fd) == -1) throw FileError_t(GLO_WHERE);
}

void RenameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == -1) throw FileError_t(GLO_WHERE);
}

void RemoveFile(const std::string& path) {
    // ENOENT is ignored, so removing a file twice does not raise.
    if (::unlink(path.c_str()) == -1 && errno != ENOENT) throw FileError_t(GLO_WHERE);
}

void SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1) throw FileError_t(GLO_WHERE);
    const int result = ::fsync(fd);
    // errno is saved before close() can overwrite it.
    const int error = errno;
    ::close(fd);
    if (result == -1) throw FileError_t(GLO_WHERE, static_cast<uint32_t>(error));
}

}  // namespace win
