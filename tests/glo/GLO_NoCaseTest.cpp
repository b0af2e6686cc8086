/*
 * Tests glo::NoCase, which compares two UTF-8 strings character by character, folds case only for
 * one-byte characters, and throws InvalidMBCharacter_t when either side holds invalid text.
 */
#include "glo/GLO_NoCase.h"

#include <gtest/gtest.h>

#include "glo/GLO_Exception.h"
#include "glo/Utf8CtypeTest.h"

namespace {

using NoCaseTest = Utf8CtypeTest;

struct Compared {
    std::string a;
    std::string b;
    bool equal;
};

TEST_F(NoCaseTest, ComparesWithoutCase) {
    const Compared cases[] = {
        {"sqa", "SQA", true},
        {"SQA", "sQa", true},
        {"", "", true},
        {"sqa", "sqb", false},
        {"sqa", "sqaa", false},
        {"sqa", "sq", false},
        {"\xC3\xA4x", "\xC3\xA4X", true},
        {"\xC3\xA4", "\xC3\x84", false},  // only one-byte characters are folded
        {"a", "\xC3\xA4", false},         // same count, different byte lengths
        {"\xC3\xA4\xC3\xA4", "\xC3\xA4" "a", false},
    };
    // The classic locale is passed, so one-byte folding follows plain ASCII.
    for (const auto& c : cases) {
        EXPECT_EQ(glo::NoCase(c.a, c.b, std::locale::classic()), c.equal)
            << c.a << " / " << c.b;
    }
}

TEST_F(NoCaseTest, InvalidTextRaises) {
    // The invalid byte is caught whichever argument holds it.
    EXPECT_THROW(glo::NoCase("a\xFF", "ab", std::locale::classic()), glo::InvalidMBCharacter_t);
    EXPECT_THROW(glo::NoCase("ab", "a\xFF", std::locale::classic()), glo::InvalidMBCharacter_t);
}

}  // namespace
