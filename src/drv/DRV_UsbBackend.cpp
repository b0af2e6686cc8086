/*
 * Routes every libusb call the USB device makes through whichever back end an atomic pointer
 * names. By default that is a static object that forwards each call unchanged to libusb.
 * ScopedUsbBackend_t exchanges in a replacement and restores the previous one when destroyed.
 * UsbDevice_t takes the reference once at construction, so a later swap does not affect a device
 * already open.
 */
#include "drv/DRV_UsbBackend.h"

#include <atomic>

namespace drv {

namespace {

class LibUsb_t final : public UsbBackend_t {
public:
    int init(libusb_context** context) override { return libusb_init(context); }
    void exit(libusb_context* context) override { libusb_exit(context); }
    ssize_t getDeviceList(libusb_context* context, libusb_device*** list) override {
        return libusb_get_device_list(context, list);
    }
    // The 1 drops each listed device's reference as the list is freed.
    void freeDeviceList(libusb_device** list) override { libusb_free_device_list(list, 1); }
    uint8_t busNumber(libusb_device* device) override { return libusb_get_bus_number(device); }
    uint8_t deviceAddress(libusb_device* device) override { return libusb_get_device_address(device); }
    int deviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override {
        return libusb_get_device_descriptor(device, descriptor);
    }
    int activeConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override {
        return libusb_get_active_config_descriptor(device, config);
    }
    void freeConfigDescriptor(libusb_config_descriptor* config) override { libusb_free_config_descriptor(config); }
    int open(libusb_device* device, libusb_device_handle** handle) override { return libusb_open(device, handle); }
    void close(libusb_device_handle* handle) override { libusb_close(handle); }
    int claimInterface(libusb_device_handle* handle, int number) override {
        return libusb_claim_interface(handle, number);
    }
    int releaseInterface(libusb_device_handle* handle, int number) override {
        return libusb_release_interface(handle, number);
    }
    int submitTransfer(libusb_transfer* transfer) override { return libusb_submit_transfer(transfer); }
    int cancelTransfer(libusb_transfer* transfer) override { return libusb_cancel_transfer(transfer); }
    int handleEvents(libusb_context* context) override { return libusb_handle_events_completed(context, nullptr); }
    void interruptEventHandler(libusb_context* context) override { libusb_interrupt_event_handler(context); }
};

LibUsb_t libUsb;
// Starts at the libusb back end, so UsbBackend() works before any test has swapped anything.
std::atomic<UsbBackend_t*> current{&libUsb};

}  // namespace

UsbBackend_t& UsbBackend() { return *current.load(); }

// exchange hands back the previous back end, so nested scopes on one thread restore in reverse
// order.
ScopedUsbBackend_t::ScopedUsbBackend_t(UsbBackend_t& backend) : previous_(current.exchange(&backend)) {}

ScopedUsbBackend_t::~ScopedUsbBackend_t() { current.store(previous_); }

}  // namespace drv
