// The line rate through the kernel's termios2, which takes any rate (14400 has no B constant).
// Its header clashes with <termios.h>, so it stays in this one file. The calls return false
// with errno set, for the caller to raise.
#pragma once

#include <cstdint>

namespace spo::termbits {

bool GetBaudRate(int fd, uint32_t& rate);
// Changes the output rate, with the input rate following it, and nothing else.
bool SetBaudRate(int fd, uint32_t rate);

}  // namespace spo::termbits
