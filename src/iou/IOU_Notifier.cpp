#include "iou/IOU_Notifier.h"

#include <cerrno>

#include "drv/DRV_Exception.h"
#include "win/WIN_Error.h"

namespace iou {

Registration_t RegisterDeviceNotification(DeviceChangeHandler handler) {
    try {
        return std::make_unique<drv::DeviceWatch_t>(
            [handler = std::move(handler)](drv::DeviceChange change, const std::string&) {
                handler(change == drv::DeviceChange::Arrival ? kDeviceArrival : kDeviceRemoveComplete);
            });
    } catch (const drv::Exception_t& e) {
        // A system without the service registers nothing; one that refuses is an error.
        if (e.errorCode == ENOSYS) return nullptr;
        throw win::Error_t(GLO_WHERE, e.errorCode);
    }
}

}  // namespace iou
