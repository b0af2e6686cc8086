// The string table's format: numbered lines, escapes, comments.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "glo/GLO_StringResource.h"

namespace glo {
namespace {

TEST(StringTable, EscapesStandForTheirCharactersAndNothingElseIsTouched) {
    struct Case {
        const char* name;
        std::string line;      // after "7<TAB>"
        std::string expected;  // the text
    };
    const Case cases[] = {
        {"line breaks", "one\\n\\ntwo", "one\n\ntwo"},
        {"a tab", "a\\tb", "a\tb"},
        {"a backslash", "C:\\\\dir", "C:\\dir"},
        {"a backslash before n", "\\\\n", "\\n"},
        {"not an escape", "50\\% and \\q", "50\\% and \\q"},
        {"a backslash at the end", "end\\", "end\\"},
        {"placeholders and quotes", "%0 said \"%1\"; %%", "%0 said \"%1\"; %%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is wrapped as the one-line table "7<TAB>text<LF>", so only the escape handling
        // decides what number 7 maps to.
        const auto table = ParseStringTable("7\t" + c.line + "\n");
        ASSERT_EQ(table.count(7), 1u);
        EXPECT_EQ(table.at(7), c.expected);
    }
}

TEST(StringTable, CommentsAndMalformedLinesAreSkippedAndTheFirstOfTwoNumbersKept) {
    const std::string table =
        "# a comment\r\n"
        "\n"
        "12\tfirst\r\n"
        "12\tsecond\n"
        "13 no tab\n"
        "x14\tnot a number\n"
        "15\t\n"
        "16\tlast, without a line break";
    // The appended '\0' must not end up in any text; the expected map shows that "\r\n" is
    // stripped, 12 keeps "first" over the later "second", a line without a tab or starting with a
    // non-digit is dropped, "15<TAB>" gives an empty text, and the last line counts without a line
    // break.
    const auto texts = ParseStringTable(std::string(table) + '\0');
    EXPECT_EQ(texts, (std::map<uint32_t, std::string>{{12, "first"}, {15, ""}, {16, "last, without a line break"}}));
}

}  // namespace
}  // namespace glo
