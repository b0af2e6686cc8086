#pragma once

#include <locale>
#include <string>

namespace glo {

// Upper-cases every one-byte character by the locale's rules; longer characters and bytes that
// are not valid text (by the C library's LC_CTYPE) are left as they are. Never fails on input.
std::string ToUpper(const std::string& text, const std::locale& locale);

}  // namespace glo
