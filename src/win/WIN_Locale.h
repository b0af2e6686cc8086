// The system's locale. On this host that is the environment's locale as the C library would
// choose it for character handling.
#pragma once

#include <string>

namespace win {

struct SystemLocaleInfo {
    std::string localeId;  // the locale name as set, e.g. "de_DE.UTF-8@euro"
    std::string codeSet;   // "UTF-8"; empty when the name has none
    std::string language;  // "de"; "C" for the C and POSIX locales
    std::string country;   // "DE"; empty when the name has none
};

// The first of LC_ALL, LC_CTYPE, LANG that is set and not empty (null stands for unset);
// "C" when there is none.
std::string SelectLocaleName(const char* lcAll, const char* lcCtype, const char* lang);

// Splits a POSIX name "language[_COUNTRY][.codeset][@modifier]"; the modifier is dropped.
SystemLocaleInfo ParseLocaleName(const std::string& name);

// Read from the environment on first use and kept for the life of the process.
const SystemLocaleInfo& SystemLocale();

}  // namespace win
