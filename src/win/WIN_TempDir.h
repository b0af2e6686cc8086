// The user's temporary directory and a private directory of the program's inside it. The
// private directory is made with mode 0700 and is accepted only when it is a real directory
// (never reached through a symbolic link), owned by this user and closed to everyone else, so
// that nobody can read the program's files or plant a link in their place.
#pragma once

#include <string>

#include "win/WIN_File.h"
#include "win/WIN_Handle.h"

namespace win {

// A directory that is the user's alone: $TMPDIR when it is set and no other user can write it,
// else $XDG_STATE_HOME when it is an absolute path, else ~/.local/state. Never a directory
// others can write, such as /tmp itself, where anyone could plant the program's folder first.
// The state directory is made (mode 0700) when missing; when that fails, making the private
// directory in it fails too.
std::string UserTempDirectory();

class PrivateDirectory_t {
public:
    // Creates `name` in `parent` when missing and opens it; win::FileError_t when it cannot be
    // made or is not safe to use (EPERM for another owner or open permissions, ELOOP for a link).
    PrivateDirectory_t(const std::string& parent, const std::string& name);

    const std::string& path() const { return path_; }
    // Opens a file in it for appending, created with mode 0600; a link is refused.
    void openForAppend(File_t& file, const std::string& fileName) const;

private:
    Handle_t directory_;
    std::string path_;
};

}  // namespace win
