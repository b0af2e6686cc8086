// The libusb calls the USB back end makes, behind one interface, so that its transfers,
// time-outs, cancel races and refusals can be played without hardware. The program always
// runs on libusb itself; only a test puts another back end in its place.
#pragma once

#include <libusb.h>

#include <sys/types.h>

#include "glo/GLO_NonCopyable.h"

namespace drv {

class UsbBackend_t {
public:
    virtual ~UsbBackend_t() = default;

    virtual int init(libusb_context** context) = 0;
    virtual void exit(libusb_context* context) = 0;
    // The list is freed with its devices' references.
    virtual ssize_t getDeviceList(libusb_context* context, libusb_device*** list) = 0;
    virtual void freeDeviceList(libusb_device** list) = 0;
    virtual uint8_t busNumber(libusb_device* device) = 0;
    virtual uint8_t deviceAddress(libusb_device* device) = 0;
    virtual int deviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) = 0;
    virtual int activeConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) = 0;
    virtual void freeConfigDescriptor(libusb_config_descriptor* config) = 0;
    virtual int open(libusb_device* device, libusb_device_handle** handle) = 0;
    virtual void close(libusb_device_handle* handle) = 0;
    virtual int claimInterface(libusb_device_handle* handle, int number) = 0;
    virtual int releaseInterface(libusb_device_handle* handle, int number) = 0;
    // Transfers are allocated and freed with libusb's own calls; these move them.
    virtual int submitTransfer(libusb_transfer* transfer) = 0;
    virtual int cancelTransfer(libusb_transfer* transfer) = 0;
    // Runs completion callbacks on the calling thread; returns when one has run or when woken.
    virtual int handleEvents(libusb_context* context) = 0;
    virtual void interruptEventHandler(libusb_context* context) = 0;
};

// libusb, unless a test has put another back end in its place.
UsbBackend_t& UsbBackend();

// Puts a back end in libusb's place for its lifetime. For tests; not to be nested across threads.
class ScopedUsbBackend_t : glo::NonCopyable_t {
public:
    explicit ScopedUsbBackend_t(UsbBackend_t& backend);
    ~ScopedUsbBackend_t();

private:
    UsbBackend_t* previous_;
};

}  // namespace drv
