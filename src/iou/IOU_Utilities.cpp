/*
 * Lists receivers by opening a USB link to each device path in turn, having a channel over it ask
 * for the unit's description, protocols and product data, and filing these under the unit ID. Each
 * link and channel end with their loop pass, so one unit is closed before the next is opened.
 */
#include "iou/IOU_Utilities.h"

#include "drv/DRV_Discovery.h"
#include "drv/DRV_Exception.h"
#include "ioa/IOA_Channel.h"
#include "iou/IOU_Exception.h"
#include "iou/IOU_UsbLink.h"
#include "thr/THR_Event.h"
#include "win/WIN_Error.h"

namespace iou {

UnitList EnumerateUnits() {
    std::vector<std::string> paths;
    try {
        paths = drv::AttachedDevicePaths();
    } catch (const drv::Exception_t& e) {
        // A driver-level failure becomes a system error that carries the same code.
        throw win::Error_t(GLO_WHERE, e.errorCode);
    }
    return EnumerateUnits(paths);
}

UnitList EnumerateUnits(const std::vector<std::string>& devicePaths) {
    UnitList units;
    for (const auto& path : devicePaths) {
        try {
            const thr::Event_t neverSet(true, false);  // nobody cancels an enumeration
            UsbLink_t link(neverSet.handle(), path);
            ioa::Channel_t channel(link);
            const uint32_t unitId = link.unitId();
            const std::string name = channel.describeUnit("Unit ID " + std::to_string(unitId));
            units[unitId] = UnitRecord{path, name, channel.protocols(), channel.productData()};
        } catch (const FutureApi_t&) {
            throw;
        } catch (const glo::Exception_t&) {
            // A unit that cannot be opened or does not answer is not listed.
        }
    }
    return units;
}

}  // namespace iou
