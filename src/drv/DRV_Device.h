// The receiver's USB driver, as the link sees it: a unit opened by its device path, three pipes
// (bulk in, bulk out, interrupt in) and two queries. Two back ends stand behind it, chosen by
// the path: libusb for real units (/dev/bus/usb/BBB/DDD) and a unix socket for simulated units
// (any path naming a socket; the simulator puts its units in SimulatorDirectory()).
//
// Every transfer waits at most `timeout` ms (thr::kInfinite: no limit) and ends at once when
// `cancelEvent` (an event handle, or -1 for none) is set; a cancel event already set wins over
// data that are waiting, which stay queued. Each pipe is used by one thread at a time; different
// pipes may be used from different threads at once. Failures raise drv::Exception_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "glo/GLO_NonCopyable.h"

namespace drv {

enum class Result { Data, Timeout, Cancelled };

constexpr std::size_t kInterruptSize = 64;      // one interrupt-in read
constexpr std::size_t kMaxBulkTransfer = 4096;  // one bulk read or write

class Device_t : glo::NonCopyable_t {
public:
    virtual ~Device_t() = default;

    // The driver's interface version (the link accepts 0 and 1).
    virtual uint32_t interfaceVersion() = 0;
    // The bulk-out endpoint's packet size. May be 0 on a broken unit: see CheckedBulkOutPacketSize.
    virtual uint16_t bulkOutPacketSize() = 0;

    // One interrupt-in read: `count` is 0 to 64.
    virtual Result readInterrupt(uint8_t (&buffer)[kInterruptSize], std::size_t& count, uint32_t timeout,
                                 int cancelEvent) = 0;
    // One bulk-in read of at most `capacity` (up to 4096) bytes; `count` 0 means the unit answered
    // with no data.
    virtual Result readBulk(uint8_t* buffer, std::size_t capacity, std::size_t& count, uint32_t timeout,
                            int cancelEvent) = 0;
    // One bulk-out write of 0 to 4096 bytes, sent whole; a zero-length write is a transfer of its own.
    // A longer write raises EMSGSIZE.
    virtual Result writeBulk(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) = 0;
};

// How long an opening waits for a holder in this process (a listing that is asking the unit
// for its name, say) to let the unit go.
constexpr uint32_t kHolderWaitMs = 1000;

// Opens the unit behind the path. ENODEV: no back end serves such a path; ENOENT: nothing there;
// drv::UnitBusy_t: another program holds the unit, or a holder in this process did not let it
// go within kHolderWaitMs. The unit counts as held by this process until the device is
// destroyed, so that two parts of the program never meet at one unit.
std::unique_ptr<Device_t> Open(const std::string& devicePath);

// The bulk-out packet size, which the link divides by: a unit that reports 0 raises EPROTO here
// rather than corrupting the link's zero-length-write rule.
uint16_t CheckedBulkOutPacketSize(Device_t& device);

}  // namespace drv
