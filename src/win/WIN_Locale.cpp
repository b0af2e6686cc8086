/*
 * Works out the process's locale from LC_ALL, LC_CTYPE and LANG and splits its name into parts.
 * SystemLocale chooses the name once, parses it, and gives every caller the same cached record.
 */
#include "win/WIN_Locale.h"

#include <cstdlib>

namespace win {

std::string SelectLocaleName(const char* lcAll, const char* lcCtype, const char* lang) {
    for (const char* name : {lcAll, lcCtype, lang}) {
        // A variable set to an empty string counts as unset, so the search moves on to the next
        // one.
        if (name != nullptr && *name != '\0') return name;
    }
    return "C";
}

SystemLocaleInfo ParseLocaleName(const std::string& name) {
    SystemLocaleInfo info;
    info.localeId = name;
    std::string rest = name.substr(0, name.find('@'));
    if (const auto dot = rest.find('.'); dot != std::string::npos) {
        info.codeSet = rest.substr(dot + 1);
        rest.erase(dot);
    }
    if (const auto underscore = rest.find('_'); underscore != std::string::npos) {
        info.country = rest.substr(underscore + 1);
        rest.erase(underscore);
    }
    // An empty language, as in ".UTF-8", and the name POSIX both become "C", so callers test one
    // name.
    info.language = rest.empty() || rest == "POSIX" ? "C" : rest;
    return info;
}

const SystemLocaleInfo& SystemLocale() {
    static const SystemLocaleInfo info = ParseLocaleName(
        SelectLocaleName(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
    return info;
}

}  // namespace win
