/*
 * Checks how a POSIX locale name is split into language, country and code set, and which of three
 * environment values chooses the name. Empty values count as unset, and "POSIX" is read as "C".
 */
#include "win/WIN_Locale.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemLocale, ParsesPosixNames) {
    struct Parsed {
        std::string name, language, country, codeSet;
    };
    const Parsed cases[] = {
        {"de_DE.UTF-8@euro", "de", "DE", "UTF-8"},
        {"en_US", "en", "US", ""},
        {"sr_RS@latin", "sr", "RS", ""},
        {"C.UTF-8", "C", "", "UTF-8"},
        {"C", "C", "", ""},
        {"POSIX", "C", "", ""},
    };
    for (const auto& c : cases) {
        const win::SystemLocaleInfo info = win::ParseLocaleName(c.name);
        // localeId keeps the whole name as given, "@" modifier included, while no other field
        // carries the modifier.
        EXPECT_EQ(info.localeId, c.name);
        EXPECT_EQ(info.language, c.language) << c.name;
        EXPECT_EQ(info.country, c.country) << c.name;
        EXPECT_EQ(info.codeSet, c.codeSet) << c.name;
    }
}

TEST(SystemLocale, EnvironmentPrecedence) {
    EXPECT_EQ(win::SelectLocaleName("fr_FR", "de_DE", "en_US"), "fr_FR");
    EXPECT_EQ(win::SelectLocaleName("", "de_DE", "en_US"), "de_DE");  // set but empty: unset
    EXPECT_EQ(win::SelectLocaleName(nullptr, nullptr, "en_US"), "en_US");
    // When no value is usable, "C" is chosen.
    EXPECT_EQ(win::SelectLocaleName(nullptr, "", nullptr), "C");
}

}  // namespace
