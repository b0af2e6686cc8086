// A real unit through libusb, opened by its usbfs node /dev/bus/usb/BBB/DDD. The unit must
// carry our vendor and product id (DRV_UsbIds.h) and, on its first interface, a bulk-in, a
// bulk-out and an interrupt-in endpoint. The interface is claimed, so the unit is ours alone.
// The interface version is that interface's bInterfaceProtocol; the bulk-out packet size is the
// bulk-out endpoint's wMaxPacketSize. Transfers are asynchronous, completed by an event thread
// of the device's own libusb context; a time-out or cancel cancels the transfer and waits for it
// to end, and a transfer that completed meanwhile still delivers its data.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "drv/DRV_Device.h"
#include "drv/DRV_UsbBackend.h"

namespace drv {

struct UsbAddress {
    uint8_t bus;
    uint8_t address;
};

// The bus and address of "/dev/bus/usb/BBB/DDD" (three digits each, neither 0); nothing for any
// other path.
std::optional<UsbAddress> ParseUsbNodePath(const std::string& path);

// The errno-like code for a libusb error.
uint32_t ErrnoOfUsbError(int usbError);

class UsbDevice_t final : public Device_t {
public:
    // ENOENT: no unit at that address; ENODEV: not a Tolvan unit, or one without our endpoints;
    // drv::UnitBusy_t: another program holds it.
    explicit UsbDevice_t(UsbAddress usbAddress);
    ~UsbDevice_t() override;

    uint32_t interfaceVersion() override { return version_; }
    uint16_t bulkOutPacketSize() override { return packetSize_; }
    Result readInterrupt(uint8_t (&buffer)[kInterruptSize], std::size_t& count, uint32_t timeout,
                         int cancelEvent) override;
    Result readBulk(uint8_t* buffer, std::size_t capacity, std::size_t& count, uint32_t timeout,
                    int cancelEvent) override;
    Result writeBulk(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) override;

private:
    Result transfer(uint8_t endpoint, uint8_t type, uint8_t* buffer, std::size_t length, std::size_t& count,
                    uint32_t timeout, int cancelEvent);
    void close();

    UsbBackend_t& usb_;
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    int interface_ = -1;  // claimed
    uint8_t bulkIn_ = 0, bulkOut_ = 0, interruptIn_ = 0;
    uint16_t packetSize_ = 0;
    uint32_t version_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread events_;
};

}  // namespace drv
