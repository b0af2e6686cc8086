#include "drv/DRV_Device.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <sys/stat.h>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketDevice.h"
#include "drv/DRV_UsbDevice.h"

namespace drv {

namespace {
constexpr int kBusyAttempts = 8;
constexpr uint32_t kBusyPauseMs = 25;
}  // namespace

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
    // A simulated unit answers "busy" while it is still finishing with the program before (a
    // listing that has just looked at it, say): asked again a moment later, it is free. One
    // that stays busy, serving another program's capture, is reported as such soon enough.
    for (int attempt = 1;; ++attempt) {
        try {
            return std::make_unique<SocketDevice_t>(devicePath);
        } catch (const Exception_t& e) {
            if (e.errorCode != EBUSY || attempt == kBusyAttempts) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
    }
}

uint16_t CheckedBulkOutPacketSize(Device_t& device) {
    const uint16_t size = device.bulkOutPacketSize();
    if (size == 0) throw Exception_t(GLO_WHERE, EPROTO);
    return size;
}

}  // namespace drv
