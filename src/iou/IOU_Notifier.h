// Registration for notice of receivers being attached and removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "drv/DRV_Discovery.h"

namespace iou {

constexpr uint32_t kDeviceArrival = 0x8000;
constexpr uint32_t kDeviceRemoveComplete = 0x8004;

using DeviceChangeHandler = std::function<void(uint32_t code)>;
using Registration_t = std::unique_ptr<drv::DeviceWatch_t>;

// The handler is called with kDeviceArrival or kDeviceRemoveComplete, on a thread of the
// registration's own, until the registration is destroyed (which unregisters it). Null when
// the system offers no way to watch; win::Error_t when it refuses one.
Registration_t RegisterDeviceNotification(DeviceChangeHandler handler);

}  // namespace iou
