// A real stack overflow, for the tests of its report: each call keeps a kilobyte of its own until
// the stack runs out. Built apart so the optimiser cannot see it coming, kept out of the
// sanitizers' reach, and without destructors on the way, so that the unwinding needs no stack
// at the depth where it starts.
#pragma once

#include <regex>

namespace testing_support {

inline volatile int gOverflowDepthLimit = 1 << 30;

__attribute__((noinline, no_sanitize("address", "undefined"))) inline int RecurseDeeply(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= gOverflowDepthLimit) return frame[0];
    return RecurseDeeply(depth + 1) + frame[0];
}

// Called through a pointer: the compiler sees no possible fault in a function that touches only
// its own frame, and would otherwise leave the call without a way back to a catch.
inline int (*volatile gRecurseDeeply)(int) = RecurseDeeply;
inline volatile int gOverflowSink = 0;

inline void OverflowTheStack() { gOverflowSink = gRecurseDeeply(0); }

inline const std::regex kStackOverflowReport("Stack overflow at program address 0x[0-9A-F]{16}\\.");

}  // namespace testing_support
