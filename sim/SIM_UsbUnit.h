// A simulated receiver on USB: a unit socket (drv::SocketUnit_t) that the program opens as a
// device path, and a thread that answers on it as the unit would. One program at a time; after
// it has gone the next one may open the unit.
//
// Packets both ways carry the 12-byte header: type (0 transport, 20 application), three zero
// bytes, u16 id, two zero bytes, u32 data size, then the data.
//
// From the program (bulk out): one packet per transfer. A transfer ends with a write that is not
// a whole number of bulk-out packets, so a packet whose length is such a multiple must be
// followed by a zero-length write; a zero-length write after any other packet is a violation.
//
// To the program:
//  - interrupt in: transport packets: session started (6, u32 unit ID) in answer to start
//    session (5), the largest packet size (17, u32, header included) in answer to 16, and data
//    available (2), which announces a burst on the bulk pipe. A packet goes as reads of 64 bytes
//    and a shorter last one: one of length 0 when the packet is a multiple of 64.
//  - bulk in: application packets (type 20), announced by one data available each burst. Each
//    packet goes as reads of 4096 bytes and a shorter last one (length 0 after a multiple of
//    4096); the burst ends with a read of no data.
// Application packets are answered only once the session has started; what arrives before is
// kept as a violation. The answers are those of the serial receiver: product request (254) ->
// product data (255) and the capability array (253) if reported; data request (28); command 10
// with 32 -> the screen records (69), 63 -> region info (95); unit name request (526) -> unit
// name (525). Over USB no packet needs the long-packet exchange, whatever its length. Every
// screen command gets the next screen of its sequence (SIM_Application.h).
//
// Paced, the unit sends no faster than a full-speed device can: the bus runs in frames of 1 ms
// from the unit's start; the bulk-in pipe carries at most 19 packets of 64 bytes a frame (a read's
// short last packet and a read of no data take a packet each), the interrupt pipe one packet a
// frame. A read reaches the program at the end of the frame that carries its last packet. What
// the unit has to send is laid on the frames from the moment it had it, so a late wake-up of its
// thread never takes bandwidth away, and a pause never saves any up.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SIM_Application.h"
#include "glo/GLO_NonCopyable.h"

namespace sim {

namespace usb {
constexpr std::size_t kHeaderSize = 12;
constexpr uint8_t kTransport = 0;
constexpr uint8_t kApplication = 20;
constexpr uint16_t kDataAvailable = 2;
constexpr uint16_t kStartSession = 5;
constexpr uint16_t kSessionStarted = 6;
constexpr uint16_t kSizeRequest = 16;
constexpr uint16_t kSizeReply = 17;

// Header and data as one byte sequence; `sizeField` replaces the true data size (a lying header).
std::vector<uint8_t> EncodePacket(uint8_t type, uint16_t id, const std::vector<uint8_t>& data,
                                  std::optional<uint32_t> sizeField = std::nullopt);
}  // namespace usb

struct UsbFaults {
    bool silent = false;              // answers nothing at all
    bool silentSessionStart = false;  // start session goes unanswered
    bool noSizeReply = false;         // the size request goes unanswered
    bool silentApplication = false;   // the session starts, application packets go unanswered
    // The first interrupt packet after the size reply (or, without one, the session start) goes
    // out as its first 5 bytes: a packet shorter than a header.
    bool shortInterruptPacket = false;
    // Application packets' data size field is one more than the data they carry.
    bool lyingSizeField = false;
    // A hostile unit: the screen command is answered by one screen packet whose header
    // announces this many data bytes, and data streamed after it until that many have gone or
    // the program stops reading. 0: the screen as it is.
    uint32_t streamAnnouncing = 0;
};

struct UsbUnitConfig : ProductConfig {
    uint32_t unitId = 0x00C0FFEE;
    uint32_t interfaceVersion = 1;  // the program accepts 0 and 1
    uint16_t bulkOutPacketSize = 64;
    uint32_t largestPacketSize = 4096 + usb::kHeaderSize;  // its size reply, header included
    // Application packets on the interrupt pipe, unannounced, instead of bulk bursts.
    bool applicationOnInterrupt = false;
    // At the pace of a full-speed bus; otherwise as fast as the program reads.
    bool paced = true;
    // Empty: a fresh name in drv::wire::SimulatorDirectory().
    std::string socketPath;
    UsbFaults faults;
    // Keep every packet in the record; a long-running server may not want to.
    bool keepPackets = true;
    // Called with every event, on the unit's thread.
    std::function<void(const std::string&)> onEvent;
};

struct UsbPacketRecord {
    enum class Pipe { BulkOut, BulkIn, Interrupt };
    uint32_t atMs = 0;  // since the unit started
    Pipe pipe = Pipe::BulkOut;
    uint8_t type = 0;
    uint16_t id = 0;
    std::vector<uint8_t> data;
};

struct UsbEvent {
    uint32_t atMs = 0;
    std::string text;
};

// What the unit has seen and done so far.
struct UsbUnitRecord {
    // With keepPackets only:
    std::vector<UsbPacketRecord> received;  // whole packets from the program
    std::vector<UsbPacketRecord> sent;      // as meant, before any fault cut or bent them
    std::vector<uint32_t> bulkOutWrites;    // the length of every write, zero-length ones included
    std::vector<UsbEvent> events;
    // Things a correct program never does (a missing or needless zero-length write, a header
    // that disagrees with its transfer, an application packet before the session...).
    std::vector<std::string> violations;
    uint32_t connections = 0;  // programs that opened the unit
    bool connected = false;
    bool sessionStarted = false;  // with the present program
    // The screens sent, in order, frame 0 first; with keepPackets, else the last one only.
    std::vector<std::shared_ptr<const ScreenTransfer>> screens;
    uint32_t screensSent = 0;

    std::size_t receivedCount(uint8_t type, uint16_t id) const;
    std::size_t sentCount(uint8_t type, uint16_t id) const;
    bool hasEvent(const std::string& part) const;
};

class UsbUnit_t : glo::NonCopyable_t {
public:
    // Listens on the socket and starts answering. Throws std::invalid_argument for a model
    // whose screen cannot be made, drv::Exception_t when the socket cannot be had.
    explicit UsbUnit_t(UsbUnitConfig config = {});
    ~UsbUnit_t();

    // The device path the program opens.
    const std::string& path() const;
    const UsbUnitConfig& config() const;
    // The screen it sent last (before the first screen command: the one it will send first) and
    // what the program must make of it; null for a model without one.
    std::shared_ptr<const ScreenTransfer> screen() const;

    UsbUnitRecord record() const;
    // Waits until the condition holds on the record (checked at every change), up to the time.
    bool waitUntil(const std::function<bool(const UsbUnitRecord&)>& condition,
                   std::chrono::milliseconds timeout) const;

    // Ends the thread; also done by the destructor.
    void stop();
    // What ended the thread other than stop(), if anything.
    std::exception_ptr failure() const;

    struct Engine;  // the thread's side

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace sim
