// The language library: every dialog template, string and icon of the program. It stands next
// to the executable (found through the executable's resolved path, whatever the current
// directory), must carry the program's version, and is loaded once and kept for the run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace win {
class Library_t;
}

namespace glo {

constexpr const char* kLanguageLibraryName = "Glimmerbox_LANG.so";

// Where the library is looked for.
std::string LanguageLibraryPath();

// The loaded library; the first call finds, checks and loads it. A library that is missing,
// unreadable, of another version or not loadable raises win::Error_t, and the next call tries
// again.
const win::Library_t& ResourceHandle();

// The library's two parts, as found in it by name: the compiled templates and icon, and the
// string table. Both stay valid for the run.
std::span<const uint8_t> LanguageResources();
std::string_view LanguageStrings();

}  // namespace glo
