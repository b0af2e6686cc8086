#include "glo/GLO_MBString.h"

#include <gtest/gtest.h>

#include "glo/GLO_Exception.h"
#include "glo/Utf8CtypeTest.h"

namespace {

using CharCountTest = Utf8CtypeTest;

TEST_F(CharCountTest, CountsCharactersNotBytes) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA4x", 2},             // two-byte character, then one byte
        {"\xE2\x82\xAC", 1},          // three-byte character
        {std::string("a\0b", 3), 3},  // a zero byte is a character, not the end of the walk
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(glo::CharCount(text), count) << text;
}

TEST_F(CharCountTest, InvalidTextReportsBothDumps) {
    const std::pair<std::string, std::string> cases[] = {
        {"A\xFF" "B",
         "Invalid MultiByte String\nFailed substring:\n   0: ff 42 \n"
         "Entire String:\n   0: 41 ff 42 \n"},
        {"A\xC3",  // cut off in the middle of a character
         "Invalid MultiByte String\nFailed substring:\n   0: c3 \n"
         "Entire String:\n   0: 41 c3 \n"},
    };
    for (const auto& [text, message] : cases) {
        try {
            glo::CharCount(text);
            ADD_FAILURE() << "accepted";
        } catch (const glo::InvalidMBCharacter_t& e) {
            EXPECT_EQ(std::string(e.what()), message);
            EXPECT_STREQ(e.file, "GLO_MBString.cpp");
        }
    }
}

}  // namespace
