/*
 * Finds the executable's path once through /proc/self/exe and derives its directory from it.
 */
#include "win/WIN_Module.h"

#include <unistd.h>

#include <vector>

#include "win/WIN_Error.h"

namespace win {

const std::string& ExecutablePath() {
    static const std::string path = [] {
        std::vector<char> buffer(4096);
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        // readlink adds no terminator and truncates silently, so a result that fills the buffer
        // counts as a failure.
        if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) throw Error_t(GLO_WHERE);
        return std::string(buffer.data(), static_cast<size_t>(length));
    }();
    return path;
}

std::string ExecutableDirectory() {
    const std::string& path = ExecutablePath();
    const auto slash = path.rfind('/');
    // Example: "/opt/app" gives "/opt", while "/app" gives "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace win
