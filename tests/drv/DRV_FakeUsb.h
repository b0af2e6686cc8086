// A libusb stand-in for the USB back end's tests: units on a bus, the answers to opening them,
// and transfers that stay pending until the test completes them, completed on the caller's
// event thread as libusb does. Cancel either ends a transfer as cancelled or, to play the race,
// finds it completed with data meanwhile.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "drv/DRV_UsbBackend.h"
#include "drv/DRV_UsbIds.h"

namespace fake {

using Bytes = std::vector<uint8_t>;

// One fake device on the bus. Its address is handed out as the `libusb_device` pointer and, once
// opened, as the handle, so `units` must not reallocate while the code under test holds those
// pointers.
struct Unit {
    // What `busNumber` and `deviceAddress` report.
    uint8_t bus = 1, address = 2;
    // The driver's own ids by default, so a plain `Unit` is one the driver matches.
    uint16_t vendor = drv::kTolvanVendorId, product = drv::kTolvanProductId;
    // `claimInterface` accepts only `interfaceNumber` and gives LIBUSB_ERROR_NOT_FOUND for any
    // other; `protocol` goes into the interface descriptor's `bInterfaceProtocol`.
    uint8_t interfaceNumber = 0, protocol = 1;
    // address, attributes (transfer type), max packet size
    std::vector<libusb_endpoint_descriptor> endpoints = {Endpoint(0x81, LIBUSB_TRANSFER_TYPE_BULK, 512),
                                                         Endpoint(0x02, LIBUSB_TRANSFER_TYPE_BULK, 0x0840),
                                                         Endpoint(0x83, LIBUSB_TRANSFER_TYPE_INTERRUPT, 64)};
    // A nonzero `openResult` is returned by `open` without setting the handle; a nonzero
    // `claimResult` is returned before the number check, and no claim is counted.
    int openResult = 0, claimResult = 0;

    // A zeroed descriptor with only these three fields set; bit 0x80 of the address marks an IN
    // endpoint, which `completeLocked` tests to choose between copying bytes in and counting bytes
    // sent.
    static libusb_endpoint_descriptor Endpoint(uint8_t address, uint8_t type, uint16_t size) {
        libusb_endpoint_descriptor endpoint{};
        endpoint.bEndpointAddress = address;
        endpoint.bmAttributes = type;
        endpoint.wMaxPacketSize = size;
        return endpoint;
    }
};

// libusb calls from the back end come in here, and the test drives transfers through
// `awaitSubmitted` and `complete`. `mutex_` guards the transfer state; the counters outside it are
// plain ints, to be read only after the calls have returned.
class Usb_t final : public drv::UsbBackend_t {
public:
    std::vector<Unit> units;
    // A nonzero value makes `init` return it with the context unset; the call is still counted.
    int initResult = 0;
    // Returned as it is, without counting a list as taken.
    ssize_t listFailure = 0;  // a libusb error, or 0
    // A nonzero value fails every submit: the submit is counted, but the transfer is not made
    // pending.
    int submitResult = 0;
    // Cancel finds the transfer completed with these bytes instead of cancelling it.
    bool completesWhenCancelled = false;
    // Copied into an IN transfer when `completesWhenCancelled` is set, cut to the transfer's
    // length.
    Bytes dataOnCancel;
    // Run on the event thread each time it handles events, before anything else.
    std::function<void()> onHandleEvents;

    // Counts, read after the calls have returned.
    int inits = 0, exits = 0, listsTaken = 0, listsFreed = 0, configsTaken = 0, configsFreed = 0, opens = 0,
        closes = 0, claims = 0, releases = 0, submits = 0, cancels = 0;

    // ---- the test's side

    // The oldest transfer submitted and not yet completed on that endpoint.
    libusb_transfer* awaitSubmitted(uint8_t endpoint, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // Waits on `changed_` until some pending transfer is on `endpoint`; it returns nullptr on
        // timeout. `pending_` is in submission order, so the first match is the oldest. The
        // transfer stays pending after it is returned.
        std::unique_lock lock(mutex_);
        libusb_transfer* found = nullptr;
        changed_.wait_for(lock, timeout, [&] {
            for (libusb_transfer* transfer : pending_)
                if (transfer->endpoint == endpoint) return (found = transfer) != nullptr;
            return false;
        });
        return found;
    }
    // Ends a pending transfer; an in transfer gets the bytes, an out transfer's count is `sent`.
    void complete(libusb_transfer* transfer, libusb_transfer_status status, const Bytes& bytes = {}, int sent = -1) {
        // The transfer must still be pending, because `completeLocked` erases whatever `find`
        // returns. The callback does not run here: the transfer is queued and runs on the next
        // `handleEvents`.
        std::lock_guard lock(mutex_);
        completeLocked(transfer, status, bytes, sent);
    }
    // Transfers submitted and whose callback has not been called yet.
    int inFlight() {
        // Counts from a successful submit until just before the callback, so a transfer that is
        // completed but not yet handled still counts.
        std::lock_guard lock(mutex_);
        return inFlight_;
    }

    // ---- libusb

    int init(libusb_context** context) override {
        ++inits;
        if (initResult) return initResult;
        *context = reinterpret_cast<libusb_context*>(&contextTag_);
        return 0;
    }
    void exit(libusb_context*) override { ++exits; }
    ssize_t getDeviceList(libusb_context*, libusb_device*** list) override {
        if (listFailure) return listFailure;
        // A null-terminated array, like the one libusb returns; `freeDeviceList` frees it with
        // `delete[]`.
        ++listsTaken;
        *list = new libusb_device*[units.size() + 1];
        for (std::size_t i = 0; i < units.size(); ++i) (*list)[i] = reinterpret_cast<libusb_device*>(&units[i]);
        (*list)[units.size()] = nullptr;
        // The count leaves out the terminator.
        return ssize_t(units.size());
    }
    void freeDeviceList(libusb_device** list) override {
        ++listsFreed;
        delete[] list;
    }
    // The device pointer is the `Unit*` that `getDeviceList` put in the list.
    uint8_t busNumber(libusb_device* device) override { return unit(device).bus; }
    uint8_t deviceAddress(libusb_device* device) override { return unit(device).address; }
    // Zeroed first, so only the vendor and product ids are set.
    int deviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override {
        *descriptor = {};
        descriptor->idVendor = unit(device).vendor;
        descriptor->idProduct = unit(device).product;
        return 0;
    }
    // Builds a configuration with one interface, one alternate setting and a copy of the unit's
    // endpoints, so later changes to the unit do not touch a configuration already taken. The
    // descriptors point into each other inside one `Config`, which stays alive in `configs_` until
    // `freeConfigDescriptor`.
    int activeConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override {
        ++configsTaken;
        auto owned = std::make_unique<Config>();
        const Unit& u = unit(device);
        owned->endpoints = u.endpoints;
        owned->setting.bInterfaceNumber = u.interfaceNumber;
        owned->setting.bInterfaceProtocol = u.protocol;
        owned->setting.bNumEndpoints = uint8_t(owned->endpoints.size());
        owned->setting.endpoint = owned->endpoints.data();
        owned->interface.altsetting = &owned->setting;
        owned->interface.num_altsetting = 1;
        owned->config.bNumInterfaces = 1;
        owned->config.interface = &owned->interface;
        *config = &owned->config;
        // Moving the `unique_ptr` leaves the `Config` where it is on the heap, so the pointers set
        // above stay valid.
        configs_[*config] = std::move(owned);
        return 0;
    }
    void freeConfigDescriptor(libusb_config_descriptor* config) override {
        ++configsFreed;
        // Erasing destroys the `Config`; a pointer that is not in the map is only counted.
        configs_.erase(config);
    }
    int open(libusb_device* device, libusb_device_handle** handle) override {
        ++opens;
        // Counted even when it fails.
        if (unit(device).openResult) return unit(device).openResult;
        *handle = reinterpret_cast<libusb_device_handle*>(device);
        return 0;
    }
    void close(libusb_device_handle*) override { ++closes; }
    // Only a successful claim is counted, so tests can compare `claims` with `releases`.
    int claimInterface(libusb_device_handle* handle, int number) override {
        const Unit& u = *reinterpret_cast<Unit*>(handle);
        if (u.claimResult) return u.claimResult;
        if (number != u.interfaceNumber) return LIBUSB_ERROR_NOT_FOUND;
        ++claims;
        return 0;
    }
    int releaseInterface(libusb_device_handle*, int) override {
        // Counted on every call, whether or not the interface was claimed.
        ++releases;
        return 0;
    }
    int submitTransfer(libusb_transfer* transfer) override {
        std::lock_guard lock(mutex_);
        ++submits;
        if (submitResult) return submitResult;
        ++inFlight_;
        pending_.push_back(transfer);
        // Wakes `awaitSubmitted`.
        changed_.notify_all();
        return 0;
    }
    // A transfer that is not pending gives LIBUSB_ERROR_NOT_FOUND and is still counted. With
    // `completesWhenCancelled` set, the transfer ends COMPLETED with `dataOnCancel` and the cancel
    // still reports NOT_FOUND, as when the transfer finished first. Otherwise it ends CANCELLED
    // with no bytes, so `actual_length` is 0 for either direction.
    int cancelTransfer(libusb_transfer* transfer) override {
        std::lock_guard lock(mutex_);
        ++cancels;
        if (std::find(pending_.begin(), pending_.end(), transfer) == pending_.end()) return LIBUSB_ERROR_NOT_FOUND;
        if (completesWhenCancelled) {
            completeLocked(transfer, LIBUSB_TRANSFER_COMPLETED, dataOnCancel);
            return LIBUSB_ERROR_NOT_FOUND;
        }
        completeLocked(transfer, LIBUSB_TRANSFER_CANCELLED);
        return 0;
    }
    // The hook runs unlocked, before the wait. The wait has no timeout: it ends only on
    // `interruptEventHandler` or on a completed transfer. The flag is cleared and the whole batch
    // taken at once.
    int handleEvents(libusb_context*) override {
        if (onHandleEvents) onHandleEvents();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return interrupted_ || !done_.empty(); });
        interrupted_ = false;
        // Callbacks run late, as they may on a busy machine: the waiter must not leave before.
        std::deque<libusb_transfer*> done;
        done.swap(done_);
        lock.unlock();
        // Sleeps only when there are callbacks to run; a bare interrupt returns at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(done.empty() ? 0 : 20));
        for (libusb_transfer* transfer : done) {
            {
                // The decrement is made under the lock, but each callback runs with the lock
                // released, because `std::mutex` is not recursive and a callback may submit again.
                std::lock_guard relock(mutex_);
                --inFlight_;
            }
            transfer->callback(transfer);
        }
        return 0;
    }
    // Makes a waiting or the next `handleEvents` return once, even with no callbacks due.
    void interruptEventHandler(libusb_context*) override {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        changed_.notify_all();
    }

private:
    // Holds the descriptor tree in one place, so its internal pointers stay valid together.
    struct Config {
        libusb_config_descriptor config{};
        libusb_interface interface{};
        libusb_interface_descriptor setting{};
        std::vector<libusb_endpoint_descriptor> endpoints;
    };

    static Unit& unit(libusb_device* device) { return *reinterpret_cast<Unit*>(device); }

    // The caller holds `mutex_`. An IN transfer gets min(bytes, length); for example, 600 bytes
    // into a 512-byte transfer copy 512 and drop the rest. An OUT transfer's count is `sent` when
    // it is 0 or more, otherwise the full length if COMPLETED and 0 for any other status.
    void completeLocked(libusb_transfer* transfer, libusb_transfer_status status, const Bytes& bytes = {},
                        int sent = -1) {
        pending_.erase(std::find(pending_.begin(), pending_.end(), transfer));
        transfer->status = status;
        if (transfer->endpoint & LIBUSB_ENDPOINT_IN) {
            const int count = std::min(int(bytes.size()), transfer->length);
            if (count) std::memcpy(transfer->buffer, bytes.data(), std::size_t(count));
            transfer->actual_length = count;
        } else {
            transfer->actual_length = sent >= 0 ? sent : status == LIBUSB_TRANSFER_COMPLETED ? transfer->length : 0;
        }
        // Notifying wakes `handleEvents`, which runs the callback.
        done_.push_back(transfer);
        changed_.notify_all();
    }

    // Owns each taken configuration, keyed by the pointer handed out.
    std::map<libusb_config_descriptor*, std::unique_ptr<Config>> configs_;
    int contextTag_ = 0;
    // Guards `pending_`, `done_`, `interrupted_`, `inFlight_`, `submits` and `cancels`.
    std::mutex mutex_;
    // One condition variable serves both `awaitSubmitted` and `handleEvents`, hence `notify_all`.
    std::condition_variable changed_;
    std::vector<libusb_transfer*> pending_;
    // Completed transfers whose callbacks have not run yet.
    std::deque<libusb_transfer*> done_;
    bool interrupted_ = false;
    int inFlight_ = 0;
};

}  // namespace fake
