#pragma once

#include <string>
#include <vector>

namespace win {
class RegKey_t;
}

namespace spo {

// The serial ports present, as device paths, in natural order (PortNameLess).
std::vector<std::string> EnumeratePorts();
// The same from the device map under another machine root (a copy of the device tree). A machine
// without a device map has no ports; registry failures other than that raise win::RegError_t.
std::vector<std::string> EnumeratePorts(const win::RegKey_t& machine);

// The order in which ports are offered: runs of digits compare by their value ("ttyS2" before
// "ttyS10"), a run of digits before other text, the rest byte by byte, so that the ports of one
// driver stand together in the order of their numbers.
bool PortNameLess(const std::string& a, const std::string& b);

}  // namespace spo
