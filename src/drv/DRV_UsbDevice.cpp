/*
 * Talks to a real unit through libusb behind the UsbBackend_t interface. The constructor finds the
 * device by bus and address and checks its ids. It then picks the bulk-in, bulk-out and
 * interrupt-in endpoints, claims the interface and starts a thread that pumps libusb events. Each
 * read or write is one asynchronous transfer. The calling thread waits on a Pending record that
 * the completion callback fills in, with cancellation and time-out done by cancelling the transfer
 * and waiting for its callback. close tears down in reverse order and serves both the destructor
 * and a constructor that failed partway.
 */
#include "drv/DRV_UsbDevice.h"

#include <libusb.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketWire.h"
#include "drv/DRV_UsbIds.h"
#include "thr/THR_Thread.h"

namespace drv {

namespace {

// Three decimal digits, 1 to 255.
std::optional<uint8_t> NodeNumber(const std::string& text) {
    // For example, "001" gives 1, while "000", "256", "01" and "0a1" give nothing.
    if (text.size() != 3) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > 255) return std::nullopt;
    return uint8_t(value);
}

void Raise(const char* file, int32_t line, int usbError) { throw Exception_t(file, line, ErrnoOfUsbError(usbError)); }

// What one transfer's callback leaves for the waiting thread.
struct Pending {
    thr::Event_t done{true, false};
    // Stays -1 until the callback stores the transfer's final status.
    std::atomic<int> status{-1};
    std::atomic<int> actual{0};
    // Set as the callback's last touch of this record: the waiter, woken by `done`, may not
    // destroy it before.
    std::atomic<bool> released{false};

    void awaitRelease() const {
        while (!released.load(std::memory_order_acquire)) std::this_thread::yield();
    }
};

void LIBUSB_CALL Completed(libusb_transfer* transfer) {
    auto* pending = static_cast<Pending*>(transfer->user_data);
    pending->actual.store(transfer->actual_length, std::memory_order_relaxed);
    pending->status.store(transfer->status, std::memory_order_release);
    // done is set before released, so the waiter must still wait for released before the stack
    // record goes away.
    pending->done.set();
    pending->released.store(true, std::memory_order_release);
}

}  // namespace

std::optional<UsbAddress> ParseUsbNodePath(const std::string& path) {
    static const std::string kPrefix = "/dev/bus/usb/";
    // The path must be exactly prefix + "NNN/NNN": 13 + 7 = 20 characters, with the slash at index
    // 16. For example, "/dev/bus/usb/003/017" gives bus 3, address 17.
    if (!path.starts_with(kPrefix) || path.size() != kPrefix.size() + 7 || path[kPrefix.size() + 3] != '/')
        return std::nullopt;
    const auto bus = NodeNumber(path.substr(kPrefix.size(), 3));
    const auto address = NodeNumber(path.substr(kPrefix.size() + 4, 3));
    if (!bus || !address) return std::nullopt;
    return UsbAddress{*bus, *address};
}

uint32_t ErrnoOfUsbError(int usbError) {
    switch (usbError) {
        case LIBUSB_ERROR_IO: return EIO;
        case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
        case LIBUSB_ERROR_ACCESS: return EACCES;
        case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
        case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
        case LIBUSB_ERROR_BUSY: return EBUSY;
        case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
        case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
        case LIBUSB_ERROR_PIPE: return EPIPE;
        case LIBUSB_ERROR_INTERRUPTED: return EINTR;
        case LIBUSB_ERROR_NO_MEM: return ENOMEM;
        case LIBUSB_ERROR_NOT_SUPPORTED: return ENOTSUP;
        // Any libusb code not listed here, including LIBUSB_ERROR_OTHER, maps to EIO.
        default: return EIO;
    }
}

UsbDevice_t::UsbDevice_t(UsbAddress usbAddress) : usb_(UsbBackend()) {
    try {
        if (const int rc = usb_.init(&context_)) {
            // Reset so close does not call exit on a context that never opened.
            context_ = nullptr;
            Raise(GLO_WHERE, rc);
        }
        libusb_device** list = nullptr;
        const ssize_t found = usb_.getDeviceList(context_, &list);
        if (found < 0) Raise(GLO_WHERE, int(found));
        const auto freeList = [this](libusb_device** devices) { usb_.freeDeviceList(devices); };
        // The list is freed when the try block ends, after open; libusb_open holds its own
        // reference to the device.
        const std::unique_ptr<libusb_device*, decltype(freeList)> listOwner(list, freeList);
        libusb_device* device = nullptr;
        // There is no break, so the last device with a matching bus and address is kept.
        for (ssize_t i = 0; i < found; ++i)
            if (usb_.busNumber(list[i]) == usbAddress.bus &&
                usb_.deviceAddress(list[i]) == usbAddress.address)
                device = list[i];
        if (!device) throw Exception_t(GLO_WHERE, ENOENT);

        libusb_device_descriptor descriptor{};
        if (const int rc = usb_.deviceDescriptor(device, &descriptor)) Raise(GLO_WHERE, rc);
        if (descriptor.idVendor != kTolvanVendorId || descriptor.idProduct != kTolvanProductId)
            throw Exception_t(GLO_WHERE, ENODEV);

        libusb_config_descriptor* config = nullptr;
        if (const int rc = usb_.activeConfigDescriptor(device, &config)) Raise(GLO_WHERE, rc);
        const auto freeConfig = [this](libusb_config_descriptor* owned) { usb_.freeConfigDescriptor(owned); };
        const std::unique_ptr<libusb_config_descriptor, decltype(freeConfig)> configOwner(config, freeConfig);
        // Only the first interface's first alternate setting is examined.
        if (config->bNumInterfaces < 1 || config->interface[0].num_altsetting < 1)
            throw Exception_t(GLO_WHERE, ENODEV);
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        for (int i = 0; i < setting.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
            const bool in = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
            switch (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) {
                case LIBUSB_TRANSFER_TYPE_BULK:
                    // Only the first endpoint of each kind is used; later ones are ignored.
                    if (in && !bulkIn_) bulkIn_ = endpoint.bEndpointAddress;
                    if (!in && !bulkOut_) {
                        bulkOut_ = endpoint.bEndpointAddress;
                        // The low 11 bits of wMaxPacketSize are the packet size; for example,
                        // 0x0200 gives 512.
                        packetSize_ = endpoint.wMaxPacketSize & 0x7FF;
                    }
                    break;
                case LIBUSB_TRANSFER_TYPE_INTERRUPT:
                    if (in && !interruptIn_) interruptIn_ = endpoint.bEndpointAddress;
                    break;
                default: break;
            }
        }
        if (!bulkIn_ || !bulkOut_ || !interruptIn_) throw Exception_t(GLO_WHERE, ENODEV);
        version_ = setting.bInterfaceProtocol;

        if (const int rc = usb_.open(device, &handle_)) {
            // Reset so close does not close a handle that never opened.
            handle_ = nullptr;
            Raise(GLO_WHERE, rc);
        }
        if (const int rc = usb_.claimInterface(handle_, setting.bInterfaceNumber)) {
            // Claimed elsewhere: another program (or a kernel driver) has the unit.
            if (rc == LIBUSB_ERROR_BUSY) throw UnitBusy_t(GLO_WHERE);
            Raise(GLO_WHERE, rc);
        }
        // Set only after a successful claim, so close releases only what was claimed.
        interface_ = setting.bInterfaceNumber;
        events_ = thr::StartThread("USB events", [this] {
            while (!stopping_.load()) usb_.handleEvents(context_);
        });
    } catch (...) {
        // Each step in close checks whether its resource was taken, so a partial construction is
        // undone safely.
        close();
        throw;
    }
}

UsbDevice_t::~UsbDevice_t() { close(); }

void UsbDevice_t::close() {
    if (interface_ >= 0) usb_.releaseInterface(handle_, interface_);
    interface_ = -1;
    if (events_.joinable()) {
        // The flag is stored before the wake-up, so the woken loop sees it and exits; only then
        // are the handle and context closed.
        stopping_.store(true);
        usb_.interruptEventHandler(context_);
        events_.join();
    }
    if (handle_) usb_.close(handle_);
    handle_ = nullptr;
    if (context_) usb_.exit(context_);
    context_ = nullptr;
}

Result UsbDevice_t::transfer(uint8_t endpoint, uint8_t type, uint8_t* buffer, std::size_t length,
                             std::size_t& count, uint32_t timeout, int cancelEvent) {
    // A cancel already set returns before any transfer is allocated.
    if (wire::IsSet(cancelEvent)) return Result::Cancelled;
    // Frees the transfer on every exit. That happens only after its callback has run, or after a
    // failed submit, when no callback comes.
    const std::unique_ptr<libusb_transfer, void (*)(libusb_transfer*)> owner(libusb_alloc_transfer(0),
                                                                             libusb_free_transfer);
    if (!owner) throw Exception_t(GLO_WHERE, ENOMEM);
    libusb_transfer* transfer = owner.get();
    Pending pending;
    transfer->dev_handle = handle_;
    transfer->endpoint = endpoint;
    transfer->type = type;
    // Zero means no limit to libusb.
    transfer->timeout = 0;  // ours is kept by the wait below
    transfer->buffer = buffer;
    transfer->length = int(length);
    transfer->callback = Completed;
    transfer->user_data = &pending;
    // If the submit fails, no callback will run, so pending and the transfer can go at once.
    if (const int rc = usb_.submitTransfer(transfer)) Raise(GLO_WHERE, rc);

    const auto woken = wire::Wait(cancelEvent, thr::Waitable::Of(pending.done), timeout);
    Result ended = Result::Data;
    // A time-out (nothing) or a cancel (0) cancels the transfer, remembering which for the result
    // below.
    if (!woken || *woken == 0) {
        ended = woken ? Result::Cancelled : Result::Timeout;
        usb_.cancelTransfer(transfer);
        // The transfer and its buffer stay in libusb's hands until its callback has run.
        thr::WaitForAny({thr::Waitable::Of(pending.done)}, thr::kInfinite);
    }
    // The callback may still be touching pending after done is set; pending lives on this stack.
    pending.awaitRelease();
    switch (pending.status.load(std::memory_order_acquire)) {
        case LIBUSB_TRANSFER_COMPLETED:
            // A transfer that completed before the cancel took hold returns Data with its count,
            // even after a time-out or cancel.
            count = std::size_t(pending.actual.load(std::memory_order_relaxed));
            return Result::Data;
        case LIBUSB_TRANSFER_CANCELLED:
            // A cancellation this call did not ask for is raised as ECANCELED.
            if (ended != Result::Data) return ended;
            throw Exception_t(GLO_WHERE, ECANCELED);
        case LIBUSB_TRANSFER_STALL: throw Exception_t(GLO_WHERE, EPIPE);
        case LIBUSB_TRANSFER_NO_DEVICE: throw Exception_t(GLO_WHERE, ENODEV);
        case LIBUSB_TRANSFER_OVERFLOW: throw Exception_t(GLO_WHERE, EOVERFLOW);
        case LIBUSB_TRANSFER_TIMED_OUT: throw Exception_t(GLO_WHERE, ETIMEDOUT);
        default: throw Exception_t(GLO_WHERE, EIO);
    }
}

Result UsbDevice_t::readInterrupt(uint8_t (&buffer)[kInterruptSize], std::size_t& count, uint32_t timeout,
                                  int cancelEvent) {
    return transfer(interruptIn_, LIBUSB_TRANSFER_TYPE_INTERRUPT, buffer, kInterruptSize, count, timeout,
                    cancelEvent);
}

Result UsbDevice_t::readBulk(uint8_t* buffer, std::size_t capacity, std::size_t& count, uint32_t timeout,
                             int cancelEvent) {
    // Zero capacity or more than kMaxBulkTransfer bytes raises EINVAL before any transfer.
    if (capacity == 0 || capacity > kMaxBulkTransfer) throw Exception_t(GLO_WHERE, EINVAL);
    return transfer(bulkIn_, LIBUSB_TRANSFER_TYPE_BULK, buffer, capacity, count, timeout, cancelEvent);
}

Result UsbDevice_t::writeBulk(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) {
    if (length > kMaxBulkTransfer) throw Exception_t(GLO_WHERE, EMSGSIZE);
    std::size_t sent = 0;
    // libusb's buffer is not const; an outgoing transfer only reads it.
    const Result result = transfer(bulkOut_, LIBUSB_TRANSFER_TYPE_BULK, const_cast<uint8_t*>(bytes), length, sent,
                                   timeout, cancelEvent);
    // A write that completes with fewer bytes than asked raises EIO.
    if (result == Result::Data && sent != length) throw Exception_t(GLO_WHERE, EIO);
    return result;
}

}  // namespace drv
