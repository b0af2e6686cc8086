// A folder that pictures are saved into one after the other, never over a file already there.
#pragma once

#include <string>

namespace win {

// The folder exists, is a folder, and this process may create files in it; raises
// win::FileError_t otherwise: ENOENT, ENOTDIR, EACCES, EROFS or whatever else the system says.
void CheckWritableFolder(const std::string& path);

// Gives the file `from` the name `to` in the same file system, but only when nothing has that
// name: returns false, and leaves both as they were, when `to` exists. No other program can slip
// a file in between the check and the naming. Other failures raise win::FileError_t.
bool RenameFileNoReplace(const std::string& from, const std::string& to);

}  // namespace win
