// The link to a receiver on USB. Opening starts a session with the unit; two reader threads
// (interrupt pipe, bulk pipe) then queue the application packets it sends until receiveFrame
// takes them. The first error a reader meets is recorded, and every later send and receive
// raises it again: a failed link stays failed.
//
// Every USB packet, both ways, starts with a 12-byte header (little-endian):
//   0 type (0 transport, 20 application), 1..3 zero, 4 u16 packet id, 6..7 zero, 8 u32 data size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "glo/GLO_SmartPtr.h"
#include "iol/IOL_Link.h"
#include "iou/IOU_Exception.h"
#include "thr/THR_Event.h"
#include "thr/THR_OsThread.h"

namespace drv {
class Device_t;
}

namespace iou {

constexpr std::size_t kHeaderSize = 12;
constexpr uint8_t kTransportType = 0;
constexpr uint8_t kApplicationType = 20;

// Transport packet ids.
constexpr uint16_t kDataAvailable = 2;   // from the unit, on the interrupt pipe: bulk data waits
constexpr uint16_t kStartSession = 5;    // to the unit
constexpr uint16_t kSessionStarted = 6;  // from the unit: u32 unit ID
constexpr uint16_t kSizeRequest = 16;    // to the unit
constexpr uint16_t kSizeReply = 17;      // from the unit: u32 largest packet size, header included

// Used when the unit does not answer the size request.
constexpr uint32_t kFallbackDataSize = 255;

// The longest USB packet a unit may send, header included: a reader refuses a packet that
// announces or brings more before its buffer grows past it.
constexpr uint32_t kLargestPacket = uint32_t(kHeaderSize) + iol::kLargestPayload;

// The bytes the receive queue may hold before the readers wait for the caller to take some:
// one largest packet (with the one a reader is reading, two at most).
constexpr std::size_t kQueueBudget = kLargestPacket;

class UsbLink_t : public iol::Link_t {
public:
    // One received USB packet, grown as the reads come in.
    class RawBytes_t : public glo::RefCounter_t {
    public:
        explicit RawBytes_t(uint32_t step);

        // Room for one read of the growth step; the capacity grows fourfold when less is free,
        // never past kLargestPacket and one more read.
        uint8_t* space();
        void added(std::size_t count);
        void append(std::span<const uint8_t> bytes);

        std::span<const uint8_t> bytes() const { return {data_.get(), used_}; }
        uint32_t length() const { return used_; }

    private:
        uint32_t growthStep_;
        uint32_t used_ = 0;
        uint32_t capacity_;
        std::unique_ptr<uint8_t[]> data_;
    };
    using Packet = glo::SmartPtr_t<RawBytes_t>;

    // What the readers learn from the unit, shared with the caller's thread. Each field has
    // its own lock and no code holds two.
    class Inbox_t : glo::NonCopyable_t {
    public:
        thr::Event_t packetArrived{true, false};
        thr::Event_t dataAvailable{true, false};
        thr::Event_t linkError{true, false};
        // Set while the queued packets hold fewer than kQueueBudget bytes: a reader starts a
        // new packet only then, so that a unit sending faster than the caller takes its packets
        // waits (as a unit does whose pipe is not read) instead of filling memory.
        thr::Event_t roomInQueue{true, true};

        // Each announcement of bulk data is one burst to read: announcements that come before
        // the bulk reader wakes are counted, not merged.
        void announce();
        void takeAnnouncement();

        void append(Packet&& packet);
        Packet takeOldest();
        std::size_t queued();

        bool sessionStarted();
        void startSession(uint32_t id);
        uint32_t unitId();
        uint32_t largestDataSize();
        void setLargestDataSize(uint32_t size);

        // Keeps only the first error.
        void record(const char* file, int32_t line, const std::string& text);
        // Raises a copy of the recorded error, if there is one.
        void reraise();

    private:
        uint32_t announced_ = 0;
        std::mutex announcedLock_;
        // The packet's reference count is not atomic: a packet enters whole and leaves whole.
        std::deque<Packet> queue_;
        std::size_t queuedBytes_ = 0;
        std::mutex queueLock_;
        bool sessionStarted_ = false;
        std::mutex sessionLock_;
        uint32_t largestDataSize_ = 0;
        std::mutex sizeLock_;
        uint32_t unitId_ = 0;
        std::mutex unitIdLock_;
        std::optional<Exception_t> error_;
        std::mutex errorLock_;
    };

    // Acts on one received USB packet, which it takes over. Raises iou::Exception_t for a
    // packet that breaks the rules; the reader then records it as the link error.
    static void Dispatch(Inbox_t& inbox, Packet&& packet);

    // Opens the unit at the device path and starts the session. Raises iou::Exception_t when
    // the unit cannot be opened or queried, iou::UnitBusy_t when another program holds it (a
    // holder in this process is waited for, drv::kHolderWaitMs at most), iou::FutureApi_t for a
    // driver interface above 1,
    // iol::Timeout_t when the unit does not start the session, glo::Terminate_t when the cancel
    // event is set meanwhile, and the link error when a reader fails meanwhile.
    UsbLink_t(int callerCancelEvent, const std::string& devicePath);
    ~UsbLink_t() override;

    void receiveFrame(iol::Frame_t& frame, uint32_t timeout) override;
    void sendFrame(const iol::Frame_t& frame, uint32_t timeout) override;

    uint32_t unitId();
    // The unit's largest application data size (its packet size less the header).
    uint32_t largestDataSize();

private:
    struct Shared;

    void sendUsbPacket(uint8_t type, uint16_t id, std::span<const uint8_t> data, uint32_t timeout);
    void write(const uint8_t* bytes, std::size_t length, uint32_t timeout);
    // Polls while the unit answers during opening; false when defaultTimeout passes first.
    template <class Condition>
    bool awaitOpening(Condition answered);

    static unsigned InterruptReader(thr::OsThread_t::StartBlock& start);
    static unsigned BulkReader(thr::OsThread_t::StartBlock& start);

    // Held by the readers too, so that a reader slow to stop never outlives what it uses.
    std::shared_ptr<Shared> shared_;
    uint16_t bulkOutPacketSize_ = 0;
    // Destroyed in reverse: the interrupt reader first, then the bulk reader, then shared_.
    thr::OsThread_t bulkReader_;
    thr::OsThread_t interruptReader_;
};

}  // namespace iou
