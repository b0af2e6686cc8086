#pragma once

#include <cstdint>
#include <ostream>
#include <span>

namespace glo {

// Rows of 16: the row's offset in hex (width 4), ": ", then each byte in hex (width 2) and a
// blank; every row, the last partial one too, ends with "\n". Padding is the stream's fill.
// The stream's format flags are left as they were.
void HexDump(std::span<const uint8_t> bytes, std::ostream& out);

}  // namespace glo
