// The tick count: milliseconds of the monotonic clock, wrapping like any 32-bit tick count, so
// elapsed times are always computed as (now - start) in unsigned arithmetic.
#pragma once

#include <cstdint>

namespace win {

uint32_t TickCount();

}  // namespace win
