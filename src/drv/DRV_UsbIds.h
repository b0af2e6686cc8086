// The identity of a Tolvan unit on USB. These numbers are our own invention, not assigned to
// any real product; a real unit must be built to report them.
#pragma once

#include <cstdint>

namespace drv {

constexpr uint16_t kTolvanVendorId = 0xF1A5;
constexpr uint16_t kTolvanProductId = 0x0C01;

}  // namespace drv
