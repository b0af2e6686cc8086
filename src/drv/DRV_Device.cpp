#include "drv/DRV_Device.h"

#include <cerrno>
#include <sys/stat.h>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketDevice.h"
#include "drv/DRV_UsbDevice.h"

namespace drv {

std::unique_ptr<Device_t> Open(const std::string& devicePath) {
    if (const auto address = ParseUsbNodePath(devicePath)) {
        struct stat info {};
        if (::stat(devicePath.c_str(), &info) == -1) throw Exception_t(GLO_WHERE);
        if (!S_ISCHR(info.st_mode)) throw Exception_t(GLO_WHERE, ENODEV);
        return std::make_unique<UsbDevice_t>(*address);
    }
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) == -1) throw Exception_t(GLO_WHERE);
    if (!S_ISSOCK(info.st_mode)) throw Exception_t(GLO_WHERE, ENODEV);
    return std::make_unique<SocketDevice_t>(devicePath);
}

uint16_t CheckedBulkOutPacketSize(Device_t& device) {
    const uint16_t size = device.bulkOutPacketSize();
    if (size == 0) throw Exception_t(GLO_WHERE, EPROTO);
    return size;
}

}  // namespace drv
