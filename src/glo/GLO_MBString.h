// Multibyte text as the C library sees it: the character boundaries follow the current LC_CTYPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

namespace glo {

// Byte length of the character that starts at `text`, looking at no more than `remaining`
// bytes; -1 when no complete, valid character starts there (the state is then reset). A zero
// byte counts as a one-byte character, so a walk always advances.
int32_t MBCharLength(const char* text, std::size_t remaining, std::mbstate_t& state);

// The dump of `size` bytes at `text`, as glo::HexDump writes it.
std::string HexDumpText(const char* text, std::size_t size);

// Number of multibyte characters. Invalid text raises glo::InvalidMBCharacter_t whose message
// holds the dump of the bytes from the failing position on and the dump of the whole text.
std::size_t CharCount(const std::string& text);

}  // namespace glo
