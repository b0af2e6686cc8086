/*
 * Upper-cases text one multibyte character at a time. CharLengthOrRaise gives each character's
 * byte length and raises on bytes that are not valid text.
 */
#include "glo/GLO_Char.h"

#include "glo/GLO_Exception.h"
#include "glo/GLO_MBString.h"

namespace glo {

namespace {

int32_t CharLengthOrRaise(const std::string& text, std::size_t pos, std::mbstate_t& state) {
    const int32_t length = MBCharLength(text.data() + pos, text.size() - pos, state);
    if (length < 0) {
        // The message carries a hex dump of everything from the bad byte to the end.
        throw InvalidMBCharacter_t(GLO_WHERE, "Invalid MultiByte String\nFailed Substring:\n" +
                                                  HexDumpText(text.data() + pos,
                                                              text.size() - pos));
    }
    return length;
}

}  // namespace

std::string ToUpper(const std::string& text, const std::locale& locale) {
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::string result = text;
    std::mbstate_t state{};
    for (std::size_t pos = 0; pos < result.size();) {
        try {
            const int32_t length = CharLengthOrRaise(result, pos, state);
            // Only one-byte characters change; a longer character is skipped whole by adding its
            // length.
            if (length == 1) result[pos] = ctype.toupper(result[pos]);
            pos += static_cast<std::size_t>(length);
        } catch (const InvalidMBCharacter_t&) {
            // Upper-casing is cosmetic: a stray byte is kept as it is, not fatal.
            ++pos;
        }
    }
    return result;
}

}  // namespace glo
