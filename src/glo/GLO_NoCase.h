#pragma once

#include <locale>
#include <string>

namespace glo {

// True when the texts are equal without regard to the case of their one-byte characters
// (by the locale); longer characters must match exactly. Invalid text raises
// glo::InvalidMBCharacter_t.
bool NoCase(const std::string& a, const std::string& b, const std::locale& locale);

}  // namespace glo
