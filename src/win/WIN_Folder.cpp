#include "win/WIN_Folder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "win/WIN_Error.h"

namespace win {

void CheckWritableFolder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == -1) throw FileError_t(GLO_WHERE);
    if (!S_ISDIR(info.st_mode)) throw FileError_t(GLO_WHERE, ENOTDIR);
    // The effective ids decide, as they do when the file is made; this also sees a read-only mount.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == -1) throw FileError_t(GLO_WHERE);
}

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // File systems that cannot rename without replacing (some network and FUSE ones) can still
    // make a second name exclusively.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) throw FileError_t(GLO_WHERE);
    if (::link(from.c_str(), to.c_str()) == -1) {
        if (errno == EEXIST) return false;
        throw FileError_t(GLO_WHERE);
    }
    // The file has its new name, whole: a temporary name left behind is no reason to say the
    // file was not made.
    ::unlink(from.c_str());
    return true;
}

}  // namespace win
