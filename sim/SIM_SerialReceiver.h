// A simulated receiver on the serial line: a pseudo-terminal whose slave side a program opens as
// its serial port, and a thread that answers on the master side as the unit would.
//
// Link: every data frame received is acknowledged (ACK, id as 2 bytes), every bad block is
// answered by a NAK; its own data frames go one at a time and are sent again on a NAK or after
// its time-out, up to its retry count, after which it gives up the whole conversation. An ACK or
// NAK is never acknowledged. A data frame equal to the one before, arriving when that one's ACK
// may not have reached the program (dropped, corrupted, garbled, or behind noise), is taken as
// the program's repeat: acknowledged again, not acted on twice.
//
// Application: product request (254) -> product data (255), then the capability array (253) if
// reported; data request (28); rate request (48) -> acceptance (49); command 10 with 32 -> the
// records (69) of the next screen of its sequence (SIM_Application.h), 58 (probe) -> nothing
// more, 63 -> region info (95) if configured; unit
// name request (526) -> unit name (525) if configured. Packets too long for one frame go as
// long packets, both ways, when the capability array reports T001.
//
// Line rate: the unit's rate starts at 9600 and is the one it last agreed. It switches right
// after its acceptance has gone out, and falls back to 9600 after revertAfterMs without a valid
// frame or a transmission of its own. Bytes pass only while the program's port (the slave's
// current speed) is within 2.5 % of the unit's rate and the unit can work at that rate; otherwise
// what it receives is lost and what it sends arrives as garbage. Output is paced at rate / 10
// bytes a second.
//
// A program that opens the port starts afresh: whatever was still going on with the last one is
// dropped (the rate stays, as on a real unit). What a correct program never does (an ACK that is
// not 2 bytes, a fragment out of sequence, ...) is kept in the record's violations.
//
// Test-only exchange, for the program's long-packet transfer:
//  - packet kLongRequestId (240), payload u16 id, u32 length, u8 seed: the unit answers with
//    packet `id` of `length` bytes, byte k being LongPatternByte(seed, k); as a long packet when
//    the id or the length does not fit one frame (refused, with an event, without T001).
//  - every long packet received, except the unit name request, is answered by packet
//    kLongEchoId (241), payload u16 id, u32 length, u32 PayloadDigest(data).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "SIM_Application.h"
#include "SIM_Picture.h"
#include "SIM_Screen.h"
#include "glo/GLO_NonCopyable.h"

namespace sim {

constexpr uint8_t kLongRequestId = 240;
constexpr uint8_t kLongEchoId = 241;

uint8_t LongPatternByte(uint8_t seed, uint32_t index);
// FNV-1a, 32 bits.
uint32_t PayloadDigest(std::span<const uint8_t> data);

struct RateBehaviour {
    enum class Mode {
        Accept,  // agrees to the rate asked for
        Offer,   // answers offeredRate to every request but one for 9600
        Silent,  // acknowledges the request and never answers it
    };
    Mode mode = Mode::Accept;
    uint32_t offeredRate = 0;
    // Agrees to rates above this too, but cannot work at them: every byte is garbled. 0: none.
    uint32_t failAbove = 0;
    // Back to 9600 after this long at another rate without a valid frame or a transmission of
    // its own. 0: never.
    uint32_t revertAfterMs = 3000;
};

// Faults, each drawn per frame from a generator seeded with `seed`.
struct Faults {
    uint32_t seed = 1;
    double noise = 0;    // random bytes on the line before a frame
    double corrupt = 0;  // a frame (data, ACK or NAK) goes out with a wrong checksum
    double drop = 0;     // a data frame is not sent at all (its retransmissions are drawn anew)
    double dropAck = 0;  // an ACK is not sent
    double silence = 0;  // a frame or bad block received is ignored: no ACK, no NAK, no answer
};

struct ReceiverConfig : ProductConfig {
    RateBehaviour rates;
    bool paced = true;
    uint32_t retransmitMs = 1000;
    uint32_t retries = 3;  // transmissions after the first
    // How long a long packet it sends waits for each confirmation.
    uint32_t confirmationTimeoutMs = 3000;
    // A hostile unit: every long packet it sends announces this length in its first fragment,
    // and next fragments follow (made-up bytes past the packet's own) until that many have gone.
    std::optional<uint32_t> longPacketAnnouncing;
    Faults faults;
    // Keep every frame and long packet in the record; a long-running server may not want to.
    bool keepFrames = true;
    // Called with every event, on the receiver's thread.
    std::function<void(const std::string&)> onEvent;
};

enum class FrameFault { None, Corrupted, Dropped, Garbled };

struct FrameRecord {
    uint32_t atMs = 0;  // since the receiver started
    uint8_t id = 0;
    std::vector<uint8_t> payload;
    uint32_t rate = 0;           // the unit's rate then
    bool repeated = false;       // sent: a retransmission; received: taken as the program's repeat
    FrameFault fault = FrameFault::None;
};

struct LongPacket {
    uint16_t id = 0;
    std::vector<uint8_t> data;
};

struct Event {
    uint32_t atMs = 0;
    std::string text;
};

// What the receiver has seen and done so far.
struct ReceiverRecord {
    // With keepFrames only:
    std::vector<FrameRecord> received;    // valid frames, ACK and NAK included
    std::vector<FrameRecord> sent;        // every frame sent or dropped, ACK and NAK included
    std::vector<LongPacket> longPackets;  // reassembled from the program's fragments
    std::vector<Event> events;
    // Things a correct program never does (an ACK of another length, a fragment out of
    // sequence, ...).
    std::vector<std::string> violations;
    uint32_t badBlocks = 0;
    uint32_t garbledBytesIn = 0;  // bytes lost to a rate mismatch
    uint32_t rate = 9600;         // the unit's rate now
    uint32_t programRate = 0;     // the program's port rate, as last seen
    std::optional<uint32_t> lastRequestedRate;
    std::optional<uint32_t> lastAcceptedRate;
    uint32_t connections = 0;     // times a program opened the port
    // How long its line stood idle until the program's next frame came: from the end of its
    // own last transmission, or from the program's frame before, whichever was later.
    uint64_t waitedForProgramUs = 0;
    bool gaveUp = false;          // some frame went unacknowledged through every retry
    // The screens sent, in order, frame 0 first; with keepFrames, else the last one only.
    std::vector<std::shared_ptr<const ScreenTransfer>> screens;
    uint32_t screensSent = 0;

    // Valid frames of this id received.
    std::size_t receivedCount(uint8_t id) const;
    // Frames of this id put on the line (dropped ones not counted).
    std::size_t sentCount(uint8_t id) const;
    // Transmissions of this exact frame, dropped ones included.
    std::size_t transmissions(uint8_t id, std::span<const uint8_t> payload) const;
    bool hasEvent(const std::string& part) const;
};

class SerialReceiver_t : glo::NonCopyable_t {
public:
    // Opens the pseudo-terminal and starts answering. Throws std::invalid_argument for a
    // configuration it cannot serve (screen records above 255 bytes without T001, ...).
    explicit SerialReceiver_t(ReceiverConfig config = {});
    ~SerialReceiver_t();

    const std::string& slavePath() const;
    const ReceiverConfig& config() const;
    // The screen it sent last (before the first screen command: the one it will send first) and
    // what the program must make of it; null for a model without one.
    std::shared_ptr<const ScreenTransfer> screen() const;
    bool longPacketsEnabled() const;

    ReceiverRecord record() const;
    // Waits until the condition holds on the record (checked at every change), up to the time.
    bool waitUntil(const std::function<bool(const ReceiverRecord&)>& condition,
                   std::chrono::milliseconds timeout) const;

    // Sends a packet of its own, after those already queued; long when it does not fit a frame.
    void sendPacket(uint16_t id, std::vector<uint8_t> payload);
    // Puts bytes on the line as they are (at the unit's rate, so garbled if the rates differ).
    void sendBytes(std::vector<uint8_t> bytes);

    // Ends the thread; also done by the destructor.
    void stop();
    // What ended the thread other than stop(), if anything.
    std::exception_ptr failure() const;

    struct Engine;  // the thread's side

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace sim
