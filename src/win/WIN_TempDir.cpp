/*
 * Picks a per-user directory from the environment, then opens the program's directory inside it as
 * a descriptor. The constructor checks owner and mode on that open descriptor, and openForAppend
 * creates files relative to it with openat, so later files land in the directory that was checked.
 */
#include "win/WIN_TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "win/WIN_Error.h"

namespace win {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Only its owner may write it; group and others may not.
bool OnlyMineToWrite(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string HomeDirectory() {
    // HOME counts only when it is absolute; otherwise the password entry of the effective user is
    // used, and "/" when that lookup fails too.
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// Makes each missing directory of the path, private to the user.
void MakeDirectories(const std::string& path) {
    // The search starts after the leading character, so "/a/b" makes "/a" and then "/a/b"; at the
    // end find gives npos, and substr takes the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        ::mkdir(part.c_str(), 0700);  // an existing one is fine; the last failure shows later
        if (slash == std::string::npos) return;
    }
}

}  // namespace

std::string UserTempDirectory() {
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) {
        std::string path = WithoutTrailingSlashes(tmpdir);
        if (OnlyMineToWrite(path)) return path;
    }
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        state = WithoutTrailingSlashes(xdg);
    else if (const std::string home = WithoutTrailingSlashes(HomeDirectory()); home != "/")
        state = home + "/.local/state";
    else
        state = "/.local/state";
    MakeDirectories(state);
    return state;
}

PrivateDirectory_t::PrivateDirectory_t(const std::string& parent, const std::string& name)
    : path_(parent + "/" + name) {
    if (::mkdir(path_.c_str(), 0700) == -1 && errno != EEXIST) throw FileError_t(GLO_WHERE);
    // O_NOFOLLOW makes a symbolic link in the directory's place fail the open with ELOOP rather
    // than be followed; fstat then examines the very directory that was opened.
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
