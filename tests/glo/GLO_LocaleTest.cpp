/*
 * Tests locale naming and building: LocaleName joins language, territory and codeset, drops
 * separators around empty parts, and gives "C" without its codeset. TextLocale builds each locale
 * once and keeps it, and raises LocaleDoesNotExist_t naming the locale when it is missing.
 * ProgramTextLocale falls back to the classic locale when the environment's locale is not
 * installed.
 */
#include "glo/GLO_Locale.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "SavedEnvironment.h"
#include "glo/GLO_Exception.h"

namespace {

TEST(TextLocale, NameRules) {
    const std::pair<glo::LocaleRecord, std::string> cases[] = {
        {{"de", "DE", "UTF-8"}, "de_DE.UTF-8"},
        {{"C", "", "UTF-8"}, "C"},
        {{"", "", "UTF-8"}, ".UTF-8"},
        {{"en", "US", ""}, "en_US"},
        {{"", "", ""}, ""},
    };
    for (const auto& [record, name] : cases) EXPECT_EQ(glo::LocaleName(record), name) << name;
}

TEST(TextLocale, BuiltOnceAndKept) {
    const std::locale& first = glo::TextLocale({"C", "", "UTF-8"});
    EXPECT_EQ(first.name(), "C");
    // The same address on the second call shows the locale was kept, not rebuilt.
    EXPECT_EQ(&glo::TextLocale({"C", "", "UTF-8"}), &first);
}

TEST(TextLocale, MissingLocaleRaisesWithItsName) {
    // The empty name must not fall through to "the environment's locale".
    for (const glo::LocaleRecord& record :
         {glo::LocaleRecord{"zz", "Nowhere", "UTF-8"}, glo::LocaleRecord{}}) {
        try {
            glo::TextLocale(record);
            ADD_FAILURE() << glo::LocaleName(record) << " was built";
        } catch (const glo::LocaleDoesNotExist_t& e) {
            // The exception's text is the locale name, so the empty record reports an empty name.
            EXPECT_EQ(std::string(e.what()), glo::LocaleName(record));
            EXPECT_STREQ(e.file, "GLO_Locale.cpp");
        }
    }
}

TEST(ProgramTextLocale, UninstalledEnvironmentLocaleFallsBackToClassic) {
    // The system locale is read once per process, so look at it in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testing_support::SavedEnvironment environment{"LC_ALL"};
    setenv("LC_ALL", "zz_Nowhere.UTF-8", 1);
    // The check runs in a child process and exits 0 only when the fallback is the classic locale.
    EXPECT_EXIT(std::exit(glo::ProgramTextLocale() == std::locale::classic() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
