#include "glo/GLO_Char.h"

#include <gtest/gtest.h>

#include "glo/Utf8CtypeTest.h"

namespace {

using ToUpperTest = Utf8CtypeTest;

TEST_F(ToUpperTest, UpperCasesOneByteCharactersOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"sqa 1.5", "SQA 1.5"},
        {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},  // longer characters stay as they are
        {"a\xFF" "b", "A\xFF" "B"},                // a stray byte is kept and the walk goes on
        {"\xC3" "a", "\xC3" "A"},                  // a cut-off character does not swallow the next
        {"x\xE2\x82", "X\xE2\x82"},
    };
    for (const auto& [text, upper] : cases) {
        EXPECT_EQ(glo::ToUpper(text, std::locale::classic()), upper) << text;
    }
}

}  // namespace
