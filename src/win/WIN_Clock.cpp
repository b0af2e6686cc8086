#include "win/WIN_Clock.h"

#include <time.h>

namespace win {

uint32_t TickCount() {
    timespec now{};
    // CLOCK_MONOTONIC cannot fail with a valid pointer.
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

}  // namespace win
