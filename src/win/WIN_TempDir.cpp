#include "win/WIN_TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win/WIN_Error.h"

namespace win {

std::string UserTempDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

PrivateDirectory_t::PrivateDirectory_t(const std::string& parent, const std::string& name)
    : path_(parent + "/" + name) {
    if (::mkdir(path_.c_str(), 0700) == -1 && errno != EEXIST) throw FileError_t(GLO_WHERE);
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) throw FileError_t(GLO_WHERE);
    directory_.reset(fd);
    struct stat info {};
    if (::fstat(fd, &info) == -1) throw FileError_t(GLO_WHERE);
    // Someone else's directory, or one others may write into, cannot hold our files.
    if (info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0) throw FileError_t(GLO_WHERE, EPERM);
}

void PrivateDirectory_t::openForAppend(File_t& file, const std::string& fileName) const {
    const int fd = ::openat(directory_.get(), fileName.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd == -1) throw FileError_t(GLO_WHERE);
    file.adopt(fd, O_WRONLY, path_ + "/" + fileName);
}

}  // namespace win
