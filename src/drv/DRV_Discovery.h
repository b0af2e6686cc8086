// Which units are attached, and notice of units coming and going: real units through libusb
// (our vendor and product id), simulated units as sockets in the simulator directory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glo/GLO_NonCopyable.h"

namespace drv {

// The device paths of every attached unit: /dev/bus/usb/BBB/DDD nodes, then simulator sockets.
// A machine without USB has no real units; a system device list that cannot be read raises
// drv::Exception_t. A simulator directory that is missing or not the user's own holds no units.
std::vector<std::string> AttachedDevicePaths();

enum class DeviceChange { Arrival = 0x8000, RemovalComplete = 0x8004 };

// Calls the callback, on a thread of its own, for every unit that arrives or goes away until it
// is destroyed. Hot-plug of real units is watched where libusb supports it; simulated units
// while the simulator directory is there and the user's own, also when it appears later.
// Raises drv::Exception_t only when the system offers no way to watch (ENOSYS) or refuses one.
class DeviceWatch_t : glo::NonCopyable_t {
public:
    using Callback = std::function<void(DeviceChange change, const std::string& path)>;
    explicit DeviceWatch_t(Callback callback);
    ~DeviceWatch_t();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace drv
