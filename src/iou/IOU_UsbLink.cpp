#include "iou/IOU_UsbLink.h"

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "drv/DRV_Device.h"
#include "drv/DRV_Exception.h"
#include "iol/IOL_Exception.h"
#include "thr/THR_Deadline.h"

namespace iou {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void PutLe16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
void PutLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

// A driver failure is a link failure raised at the line of the call that failed, with the
// system's text, so that a report tells an open failure from a read failure.
template <class Call>
auto Driver(const char* file, int32_t line, Call&& call) {
    try {
        return call();
    } catch (const drv::Exception_t& e) {
        throw Exception_t(file, line, e.message);
    }
}

// The end of one transfer that did not deliver.
void Completed(drv::Result result) {
    if (result == drv::Result::Cancelled) throw glo::Terminate_t(GLO_WHERE);
    if (result == drv::Result::Timeout) throw iol::Timeout_t(GLO_WHERE);
}

std::string TooLongText() {
    return "The unit sent a USB packet longer than the largest that can be received (" +
           std::to_string(kLargestPacket) + " bytes).";
}

// Checked after every read of a packet, so that a unit cannot make the buffer grow for a packet
// that no answer of the protocol needs: its announced size as soon as the header is there, and
// what it brings beyond that.
void CheckGrowing(const UsbLink_t::RawBytes_t& packet) {
    const std::span<const uint8_t> bytes = packet.bytes();
    if (bytes.size() >= kHeaderSize) {
        const uint32_t announced = Le32(&bytes[8]);
        if (announced > iol::kLargestPayload)
            throw Exception_t(GLO_WHERE, "The unit announced a USB packet of " + std::to_string(announced) +
                                             " data bytes; the largest that can be received is " +
                                             std::to_string(iol::kLargestPayload) + " bytes.");
    }
    if (bytes.size() > kLargestPacket) throw Exception_t(GLO_WHERE, TooLongText());
}

// Waits, before a reader starts a new packet, until the queue has room for it.
void AwaitRoom(UsbLink_t::Inbox_t& inbox, int stopEvent) {
    const auto woken =
        thr::WaitForAny({thr::Waitable::EventHandle(stopEvent), thr::Waitable::Of(inbox.roomInQueue)}, thr::kInfinite);
    if (woken != 1u) throw glo::Terminate_t(GLO_WHERE);
}

// A reader ends quietly on its stop event and records anything else as the link error.
template <class Body>
unsigned RunReader(UsbLink_t::Inbox_t& inbox, Body&& body) {
    try {
        body();
    } catch (const glo::Terminate_t&) {
    } catch (const glo::Exception_t& e) {
        inbox.record(e.file, e.line, e.message);
    } catch (const std::exception& e) {
        // A fault of the reader's own (a stack overflow, say) keeps its description.
        inbox.record(GLO_WHERE, e.what());
    } catch (...) {
        inbox.record(GLO_WHERE, {});
    }
    return 0;
}

}  // namespace

struct UsbLink_t::Shared {
    Inbox_t inbox;
    // Declared last: closed first, before anything the readers filled.
    std::unique_ptr<drv::Device_t> device;
};

// ---- RawBytes_t

UsbLink_t::RawBytes_t::RawBytes_t(uint32_t step)
    : growthStep_(step), capacity_(step), data_(std::make_unique<uint8_t[]>(step)) {}

uint8_t* UsbLink_t::RawBytes_t::space() {
    if (capacity_ - used_ < growthStep_) {
        const uint64_t ceiling = uint64_t{kLargestPacket} + growthStep_;
        if (capacity_ >= ceiling) throw Exception_t(GLO_WHERE, TooLongText());
        const auto grown = uint32_t(std::min(uint64_t{capacity_} * 4, ceiling));
        // Only what is copied and read is touched: the rest of a large buffer costs no memory.
        auto data = std::make_unique_for_overwrite<uint8_t[]>(grown);
        std::memcpy(data.get(), data_.get(), used_);
        data_ = std::move(data);
        capacity_ = grown;
    }
    return data_.get() + used_;
}

void UsbLink_t::RawBytes_t::added(std::size_t count) {
    glo::Check(count <= capacity_ - used_, GLO_WHERE);
    used_ += uint32_t(count);
}

void UsbLink_t::RawBytes_t::append(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), growthStep_);
        std::memcpy(space(), bytes.data(), piece);
        added(piece);
        bytes = bytes.subspan(piece);
    }
}

// ---- Inbox_t

void UsbLink_t::Inbox_t::announce() {
    std::lock_guard lock(announcedLock_);
    ++announced_;
    dataAvailable.set();
}

void UsbLink_t::Inbox_t::takeAnnouncement() {
    std::lock_guard lock(announcedLock_);
    if (announced_ > 0) --announced_;
    if (announced_ == 0) dataAvailable.reset();
}

void UsbLink_t::Inbox_t::append(Packet&& packet) {
    // Set under the lock, so that a receiver woken by the event always finds the packet.
    std::lock_guard lock(queueLock_);
    queuedBytes_ += packet->length();
    queue_.push_back(std::move(packet));
    if (queuedBytes_ >= kQueueBudget) roomInQueue.reset();
    packetArrived.set();
}

UsbLink_t::Packet UsbLink_t::Inbox_t::takeOldest() {
    std::lock_guard lock(queueLock_);
    if (queue_.empty()) return {};
    Packet oldest = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= oldest->length();
    if (queuedBytes_ < kQueueBudget) roomInQueue.set();
    return oldest;
}

std::size_t UsbLink_t::Inbox_t::queued() {
    std::lock_guard lock(queueLock_);
    return queue_.size();
}

bool UsbLink_t::Inbox_t::sessionStarted() {
    std::lock_guard lock(sessionLock_);
    return sessionStarted_;
}

void UsbLink_t::Inbox_t::startSession(uint32_t id) {
    // The unit ID first: whoever sees the session started may ask for it.
    {
        std::lock_guard lock(unitIdLock_);
        unitId_ = id;
    }
    std::lock_guard lock(sessionLock_);
    sessionStarted_ = true;
}

uint32_t UsbLink_t::Inbox_t::unitId() {
    std::lock_guard lock(unitIdLock_);
    return unitId_;
}

uint32_t UsbLink_t::Inbox_t::largestDataSize() {
    std::lock_guard lock(sizeLock_);
    return largestDataSize_;
}

void UsbLink_t::Inbox_t::setLargestDataSize(uint32_t size) {
    std::lock_guard lock(sizeLock_);
    largestDataSize_ = size;
}

void UsbLink_t::Inbox_t::record(const char* file, int32_t line, const std::string& text) {
    {
        std::lock_guard lock(errorLock_);
        if (error_) return;
        error_.emplace(file, line, text);
    }
    linkError.set();
}

void UsbLink_t::Inbox_t::reraise() {
    std::optional<Exception_t> copy;
    {
        std::lock_guard lock(errorLock_);
        copy = error_;
    }
    if (!copy) return;
    linkError.reset();
    throw Exception_t(*copy);
}

// ---- dispatch

void UsbLink_t::Dispatch(Inbox_t& inbox, Packet&& packet) {
    const std::span<const uint8_t> bytes = packet->bytes();
    if (bytes.size() < kHeaderSize) throw Exception_t(GLO_WHERE);
    const uint8_t type = bytes[0];
    const uint16_t id = Le16(&bytes[4]);
    const uint32_t dataSize = Le32(&bytes[8]);
    const std::size_t carried = bytes.size() - kHeaderSize;

    if (type == kApplicationType) {
        // Before the session the unit may still be talking to a previous program.
        if (!inbox.sessionStarted()) return;
        if (dataSize != carried) throw Exception_t(GLO_WHERE);
        inbox.append(std::move(packet));
        return;
    }
    if (type != kTransportType) return;

    // The u32 of a reply must be there, whatever its size field says.
    const auto u32 = [&] {
        if (dataSize != 4) throw Exception_t(GLO_WHERE);
        if (carried < 4) throw Exception_t(GLO_WHERE);
        return Le32(&bytes[kHeaderSize]);
    };
    switch (id) {
        case kDataAvailable:
            if (!inbox.sessionStarted()) return;
            if (dataSize != 0) throw Exception_t(GLO_WHERE);
            inbox.announce();
            return;
        case kSizeReply: {
            if (!inbox.sessionStarted()) return;
            const uint32_t packetSize = u32();
            // A size below the header's would wrap round to a huge one.
            if (packetSize < kHeaderSize) throw Exception_t(GLO_WHERE);
            inbox.setLargestDataSize(packetSize - uint32_t(kHeaderSize));
            return;
        }
        case kSessionStarted:
            inbox.startSession(u32());
            return;
        default:
            return;
    }
}

// ---- the link

UsbLink_t::UsbLink_t(int callerCancelEvent, const std::string& devicePath)
    : iol::Link_t(callerCancelEvent), shared_(std::make_shared<Shared>()) {
    defaultTimeout = 3000;
    shared_->device = Driver(GLO_WHERE, [&] {
        try {
            return drv::Open(devicePath);
        } catch (const drv::UnitBusy_t& e) {
            throw UnitBusy_t(GLO_WHERE, e.message, devicePath);
        }
    });
    drv::Device_t& device = *shared_->device;
    if (Driver(GLO_WHERE, [&] { return device.interfaceVersion(); }) > 1) throw FutureApi_t(GLO_WHERE);
    // A size of 0 is refused there: it is the divisor of the zero-length-write rule.
    bulkOutPacketSize_ = Driver(GLO_WHERE, [&] { return drv::CheckedBulkOutPacketSize(device); });

    bulkReader_.start(BulkReader, shared_.get(), false, shared_);
    interruptReader_.start(InterruptReader, shared_.get(), false, shared_);
    bulkReader_.setPriority(thr::kPriorityTimeCritical);
    interruptReader_.setPriority(thr::kPriorityTimeCritical);
    std::this_thread::yield();

    Inbox_t& inbox = shared_->inbox;
    sendUsbPacket(kTransportType, kStartSession, {}, defaultTimeout);
    if (!awaitOpening([&] { return inbox.sessionStarted(); })) throw iol::Timeout_t(GLO_WHERE);

    sendUsbPacket(kTransportType, kSizeRequest, {}, defaultTimeout);
    // Not every unit answers; those that do not take the smallest size.
    if (!awaitOpening([&] { return inbox.largestDataSize() != 0; })) inbox.setLargestDataSize(kFallbackDataSize);
}

UsbLink_t::~UsbLink_t() = default;

template <class Condition>
bool UsbLink_t::awaitOpening(Condition answered) {
    const thr::Deadline_t deadline(defaultTimeout);
    for (;;) {
        if (answered()) return true;
        if (deadline.expired()) return false;
        // A 1 ms poll that still hears a cancel or a failed reader at once.
        const auto woken = thr::WaitForAny(
            {thr::Waitable::EventHandle(abortEvent.get()), thr::Waitable::Of(shared_->inbox.linkError)}, 1);
        if (woken == 0u) throw glo::Terminate_t(GLO_WHERE);
        if (woken == 1u) shared_->inbox.reraise();
    }
}

uint32_t UsbLink_t::unitId() { return shared_->inbox.unitId(); }

uint32_t UsbLink_t::largestDataSize() { return shared_->inbox.largestDataSize(); }

void UsbLink_t::sendFrame(const iol::Frame_t& frame, uint32_t timeout) {
    sendUsbPacket(kApplicationType, frame.id, frame.payload(), timeout);
}

void UsbLink_t::sendUsbPacket(uint8_t type, uint16_t id, std::span<const uint8_t> data, uint32_t timeout) {
    shared_->inbox.reraise();
    if (data.size() > std::numeric_limits<uint32_t>::max() - kHeaderSize) throw glo::OutOfRange_t(GLO_WHERE);

    std::vector<uint8_t> bytes(kHeaderSize + data.size());
    bytes[0] = type;
    PutLe16(&bytes[4], id);
    PutLe32(&bytes[8], uint32_t(data.size()));
    if (!data.empty()) std::memcpy(&bytes[kHeaderSize], data.data(), data.size());

    for (std::size_t offset = 0; offset < bytes.size(); offset += drv::kMaxBulkTransfer)
        write(&bytes[offset], std::min(drv::kMaxBulkTransfer, bytes.size() - offset), timeout);
    // The unit learns that a transfer has ended from a short packet; a full last one needs an
    // empty one after it.
    if (bytes.size() % bulkOutPacketSize_ == 0) write(nullptr, 0, timeout);
}

void UsbLink_t::write(const uint8_t* bytes, std::size_t length, uint32_t timeout) {
    drv::Device_t& device = *shared_->device;
    Completed(Driver(GLO_WHERE, [&] { return device.writeBulk(bytes, length, timeout, abortEvent.get()); }));
}

void UsbLink_t::receiveFrame(iol::Frame_t& frame, uint32_t timeout) {
    Inbox_t& inbox = shared_->inbox;
    inbox.reraise();
    inbox.packetArrived.reset();
    Packet packet = inbox.takeOldest();
    if (!packet) {
        const auto woken =
            thr::WaitForAny({thr::Waitable::EventHandle(abortEvent.get()), thr::Waitable::Of(inbox.linkError),
                             thr::Waitable::Of(inbox.packetArrived)},
                            timeout);
        if (!woken) throw iol::Timeout_t(GLO_WHERE);
        if (*woken == 0) throw glo::Terminate_t(GLO_WHERE);
        if (*woken == 1) {
            inbox.reraise();
            throw glo::Assert_t(GLO_WHERE);  // the event is set only with an error recorded
        }
        packet = inbox.takeOldest();
        glo::Check(bool(packet), GLO_WHERE);
    }
    // Dispatch has checked that the size field matches what came.
    const std::span<const uint8_t> bytes = packet->bytes();
    frame = iol::Frame_t(Le16(&bytes[4]), bytes.subspan(kHeaderSize));
}

// ---- the readers

unsigned UsbLink_t::InterruptReader(thr::OsThread_t::StartBlock& start) {
    Shared& shared = *static_cast<Shared*>(start.argument);
    return RunReader(shared.inbox, [&] {
        drv::Device_t& device = *shared.device;
        for (;;) {
            AwaitRoom(shared.inbox, start.stopEvent);
            Packet packet(new RawBytes_t(drv::kInterruptSize));
            std::size_t count = 0;
            do {
                uint8_t buffer[drv::kInterruptSize];
                count = 0;
                Completed(Driver(GLO_WHERE, [&] {
                    return device.readInterrupt(buffer, count, thr::kInfinite, start.stopEvent);
                }));
                std::memcpy(packet->space(), buffer, count);
                packet->added(count);
                CheckGrowing(*packet);
            } while (count == drv::kInterruptSize);
            // No skip for an empty read here: it fails dispatch as a short packet.
            Dispatch(shared.inbox, std::move(packet));
        }
    });
}

unsigned UsbLink_t::BulkReader(thr::OsThread_t::StartBlock& start) {
    Shared& shared = *static_cast<Shared*>(start.argument);
    return RunReader(shared.inbox, [&] {
        drv::Device_t& device = *shared.device;
        Inbox_t& inbox = shared.inbox;
        for (;;) {
            const auto woken = thr::WaitForAny(
                {thr::Waitable::EventHandle(start.stopEvent), thr::Waitable::Of(inbox.dataAvailable)}, thr::kInfinite);
            if (!woken) throw Exception_t(GLO_WHERE);
            if (*woken == 0) return;
            inbox.takeAnnouncement();
            // The unit ends a burst by answering a read with no data.
            for (;;) {
                AwaitRoom(inbox, start.stopEvent);
                Packet packet(new RawBytes_t(drv::kMaxBulkTransfer));
                std::size_t count = 0;
                do {
                    uint8_t* space = packet->space();
                    count = 0;
                    Completed(Driver(GLO_WHERE, [&] {
                        return device.readBulk(space, drv::kMaxBulkTransfer, count, thr::kInfinite, start.stopEvent);
                    }));
                    packet->added(count);
                    CheckGrowing(*packet);
                } while (count == drv::kMaxBulkTransfer);
                if (packet->length() == 0) break;
                Dispatch(inbox, std::move(packet));
            }
        }
    });
}

}  // namespace iou
