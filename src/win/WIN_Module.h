// Where the running program lives.
#pragma once

#include <string>

namespace win {

// The full path of the running executable, found once and kept.
const std::string& ExecutablePath();
// Its directory, without a trailing slash.
std::string ExecutableDirectory();

}  // namespace win
