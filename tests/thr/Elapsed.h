/*
 * Measures whole milliseconds passed since a start point on the steady clock, which never jumps
 * backwards.
 */
#pragma once

#include <chrono>

namespace testing_support {

using Clock = std::chrono::steady_clock;

inline long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace testing_support
