#include "iou/IOU_Notifier.h"

namespace iou {

Registration_t RegisterDeviceNotification(DeviceChangeHandler handler) {
    return std::make_unique<drv::DeviceWatch_t>(
        [handler = std::move(handler)](drv::DeviceChange change, const std::string&) {
            handler(change == drv::DeviceChange::Arrival ? kDeviceArrival : kDeviceRemoveComplete);
        });
}

}  // namespace iou
