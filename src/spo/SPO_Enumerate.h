#pragma once

#include <string>
#include <vector>

namespace win {
class RegKey_t;
}

namespace spo {

// The serial ports present, as device paths, in the order found.
std::vector<std::string> EnumeratePorts();
// The same from the device map under another machine root (a copy of the device tree). A machine
// without a device map has no ports; registry failures other than that raise win::RegError_t.
std::vector<std::string> EnumeratePorts(const win::RegKey_t& machine);

}  // namespace spo
