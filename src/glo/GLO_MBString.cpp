/*
 * Walks multibyte text one character at a time through mbrlen under the current C locale, and
 * reports failures with hex dumps. CharCount counts through CountOrRaise, which raises at the
 * first bad position with a dump of the rest of the text. CharCount then appends a dump of the
 * whole text and rethrows.
 */
#include "glo/GLO_MBString.h"

#include <sstream>

#include "glo/GLO_Exception.h"
#include "glo/GLO_HexDump.h"

namespace glo {

int32_t MBCharLength(const char* text, std::size_t remaining, std::mbstate_t& state) {
    const std::size_t length = std::mbrlen(text, remaining, &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
        // Resets the state after an invalid or incomplete sequence, so the next call does not
        // start from a broken shift state.
        state = std::mbstate_t{};
        return -1;
    }
    // mbrlen answers 0 for the zero character; it still occupies its byte.
    return length == 0 ? 1 : static_cast<int32_t>(length);
}

std::string HexDumpText(const char* text, std::size_t size) {
    std::ostringstream out;
    HexDump(std::span(reinterpret_cast<const uint8_t*>(text), size), out);
    return out.str();
}

namespace {

std::size_t CountOrRaise(const std::string& text) {
    std::mbstate_t state{};
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        const int32_t length = MBCharLength(text.data() + pos, text.size() - pos, state);
        if (length < 0) {
            throw InvalidMBCharacter_t(GLO_WHERE, "Invalid MultiByte String\nFailed substring:\n" +
                                                      HexDumpText(text.data() + pos,
                                                                  text.size() - pos));
        }
        pos += static_cast<std::size_t>(length);
    }
    return count;
}

}  // namespace

std::size_t CharCount(const std::string& text) {
    try {
        return CountOrRaise(text);
    } catch (InvalidMBCharacter_t& e) {
        e.message += "Entire String:\n" + HexDumpText(text.data(), text.size());
        // A bare throw rethrows the same object, so the appended dump reaches the caller.
        throw;
    }
}

}  // namespace glo
