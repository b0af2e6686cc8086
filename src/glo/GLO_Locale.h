// C++ locales for texts, built from a language, a country and a code set, each built once and
// kept for the life of the process.
#pragma once

#include <compare>
#include <locale>
#include <string>

namespace glo {

struct LocaleRecord {
    std::string language;  // abbreviation, e.g. "de"
    std::string country;   // e.g. "DE"
    std::string codeSet;   // e.g. "UTF-8"

    auto operator<=>(const LocaleRecord&) const = default;
};

// "language_COUNTRY.codeset"; the language alone when there is no country; ".codeset" when
// there is no language either. The "." is left out when there is no code set.
std::string LocaleName(const LocaleRecord& record);

// Raises glo::LocaleDoesNotExist_t, with the name as its message, when the name is empty or no
// such locale is installed.
const std::locale& TextLocale(const LocaleRecord& record);

// The locale of the system's own locale (win::SystemLocale), built on first use. When the
// environment names a locale that is not installed, the classic locale, as the C library does.
const std::locale& ProgramTextLocale();

}  // namespace glo
