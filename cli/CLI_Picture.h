// A picture of the user's own for the simulated unit's display.
#pragma once

#include <cstdint>
#include <string>

#include "SIM_Picture.h"

namespace cli {

// Any image Qt reads, scaled to fit width x height with its proportions kept and centred on
// white. Raises std::runtime_error naming the file and the reason.
sim::Picture LoadPicture(const std::string& file, uint32_t width, uint32_t height);

}  // namespace cli
