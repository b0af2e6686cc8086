#pragma once

namespace win {

// Whether the descriptor is a terminal (a progress bar is drawn only on one).
bool IsTerminal(int fd);

}  // namespace win
