#include "drv/DRV_Device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <sys/stat.h>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketDevice.h"
#include "drv/DRV_UsbDevice.h"

namespace drv {

namespace {

constexpr int kBusyAttempts = 8;
constexpr uint32_t kBusyPauseMs = 25;

// The units this process holds, each under a key that names the unit itself, not the spelling
// of its path. Openings that wait for a unit take it in the order they came, so that a listing
// that opens the unit again and again cannot keep a capture out. Never destroyed: a device may
// still be closing while the program ends.
class Holds_t {
public:
    static Holds_t& Instance() {
        static Holds_t* const holds = new Holds_t;
        return *holds;
    }

    bool take(const std::string& key, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        Unit& unit = units_[key];  // stays put: erased only when nobody holds or awaits it
        const uint64_t ticket = nextTicket_++;
        unit.queue.push_back(ticket);
        const bool taken =
            changed_.wait_for(lock, wait, [&] { return !unit.held && unit.queue.front() == ticket; });
        unit.queue.erase(std::find(unit.queue.begin(), unit.queue.end(), ticket));
        if (taken) {
            unit.held = true;
            return true;
        }
        // Given up: the next in line may be free to go now.
        if (!unit.held && unit.queue.empty()) units_.erase(key);
        lock.unlock();
        changed_.notify_all();
        return false;
    }

    void release(const std::string& key) {
        {
            std::lock_guard lock(mutex_);
            const auto unit = units_.find(key);
            if (unit == units_.end()) return;
            unit->second.held = false;
            if (unit->second.queue.empty()) units_.erase(unit);
        }
        changed_.notify_all();
    }

private:
    struct Unit {
        bool held = false;
        std::deque<uint64_t> queue;  // the openings waiting for it, first come first
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Unit> units_;
    uint64_t nextTicket_ = 0;
};

// One unit held by this process, let go when the hold goes.
class Hold_t : glo::NonCopyable_t {
public:
    explicit Hold_t(std::string key) : key_(std::move(key)) {
        if (!Holds_t::Instance().take(key_, std::chrono::milliseconds(kHolderWaitMs))) throw UnitBusy_t(GLO_WHERE);
    }
    ~Hold_t() { Holds_t::Instance().release(key_); }

private:
    std::string key_;
};

// A device and the hold on its unit, which outlives the device's closing.
class HeldDevice_t final : public Device_t {
public:
    HeldDevice_t(std::unique_ptr<Hold_t> hold, std::unique_ptr<Device_t> device)
        : hold_(std::move(hold)), device_(std::move(device)) {}

    uint32_t interfaceVersion() override { return device_->interfaceVersion(); }
    uint16_t bulkOutPacketSize() override { return device_->bulkOutPacketSize(); }
    Result readInterrupt(uint8_t (&buffer)[kInterruptSize], std::size_t& count, uint32_t timeout,
                         int cancelEvent) override {
        return device_->readInterrupt(buffer, count, timeout, cancelEvent);
    }
    Result readBulk(uint8_t* buffer, std::size_t capacity, std::size_t& count, uint32_t timeout,
                    int cancelEvent) override {
        return device_->readBulk(buffer, capacity, count, timeout, cancelEvent);
    }
    Result writeBulk(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) override {
        return device_->writeBulk(bytes, length, timeout, cancelEvent);
    }

private:
    // Declared first: destroyed last.
    std::unique_ptr<Hold_t> hold_;
    std::unique_ptr<Device_t> device_;
};

std::unique_ptr<Device_t> OpenSocket(const std::string& devicePath) {
    // A simulated unit answers "busy" while it is still finishing with the program before:
    // asked again a moment later, it is free. One that stays busy serves another program.
    for (int attempt = 1;; ++attempt) {
        try {
            return std::make_unique<SocketDevice_t>(devicePath);
        } catch (const UnitBusy_t&) {
            if (attempt == kBusyAttempts) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
    }
}

}  // namespace

std::unique_ptr<Device_t> Open(const std::string& devicePath) {
    // A real unit is looked up by its bus and address in libusb's own list, which tells
    // whether it is there.
    if (const auto address = ParseUsbNodePath(devicePath)) {
        auto hold = std::make_unique<Hold_t>("usb " + devicePath);
        return std::make_unique<HeldDevice_t>(std::move(hold), std::make_unique<UsbDevice_t>(*address));
    }
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) == -1) throw Exception_t(GLO_WHERE);
    if (!S_ISSOCK(info.st_mode)) throw Exception_t(GLO_WHERE, ENODEV);
    // The file's identity, and its change time: a unit started afresh at the same path may get
    // the inode number of the one before, which someone may still hold.
    auto hold = std::make_unique<Hold_t>("socket " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) +
                                         ":" + std::to_string(info.st_ctim.tv_sec) + "." +
                                         std::to_string(info.st_ctim.tv_nsec));
    return std::make_unique<HeldDevice_t>(std::move(hold), OpenSocket(devicePath));
}

uint16_t CheckedBulkOutPacketSize(Device_t& device) {
    const uint16_t size = device.bulkOutPacketSize();
    if (size == 0) throw Exception_t(GLO_WHERE, EPROTO);
    return size;
}

}  // namespace drv
