/*
 * Compares two multibyte texts character by character, folding case only for one-byte characters
 * through the locale's ctype facet. Both texts are counted first, which raises on invalid text and
 * rejects texts whose character counts differ before the walk starts.
 */
#include "glo/GLO_NoCase.h"

#include <cstring>

#include "glo/GLO_Exception.h"
#include "glo/GLO_MBString.h"

namespace glo {

bool NoCase(const std::string& a, const std::string& b, const std::locale& locale) {
    if (CharCount(a) != CharCount(b)) return false;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::mbstate_t stateA{};
    std::mbstate_t stateB{};
    std::size_t posA = 0;
    std::size_t posB = 0;
    while (posA < a.size() && posB < b.size()) {
        const int32_t lengthA = MBCharLength(a.data() + posA, a.size() - posA, stateA);
        const int32_t lengthB = MBCharLength(b.data() + posB, b.size() - posB, stateB);
        // Both texts were just counted, so neither can hold an invalid character here.
        Check(lengthA > 0 && lengthB > 0, GLO_WHERE);
        // Characters of different byte lengths count as unequal, for example a one-byte letter
        // against a two-byte one.
        if (lengthA != lengthB) return false;
        if (lengthA == 1) {
            if (ctype.toupper(a[posA]) != ctype.toupper(b[posB])) return false;
        } else if (std::memcmp(a.data() + posA, b.data() + posB,
                               static_cast<std::size_t>(lengthA)) != 0) {
            return false;
        }
        posA += static_cast<std::size_t>(lengthA);
        posB += static_cast<std::size_t>(lengthB);
    }
    // Equal counts end both walks together; this check still requires both texts to be used up.
    return posA == a.size() && posB == b.size();
}

}  // namespace glo
