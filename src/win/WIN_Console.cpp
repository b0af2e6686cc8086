/*
 * Any isatty result other than 1, a failure included, counts as not a terminal.
 */
#include "win/WIN_Console.h"

#include <unistd.h>

namespace win {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace win
