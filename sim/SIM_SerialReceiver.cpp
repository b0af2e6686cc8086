/*
 * Simulates a receiver at the far end of a pseudo-terminal, served by one thread that owns the
 * conversation. Other threads hand packets and raw bytes in through an inbox under the mutex and
 * set the attention event. On each pass the thread's loop takes the inbox, runs the
 * retransmission, confirmation and rate-revert timers, and pumps the send queue with at most one
 * data frame awaiting its ACK. It then reads and decodes what the program sends, acknowledges each
 * valid frame and answers by queuing replies. Ids above 255 or payloads above 255 bytes go as
 * fragmented long packets with confirmations, and a seeded generator injects noise, drops,
 * corruption and silence.
 */
#include "SIM_SerialReceiver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "SIM_Engine.h"
#include "SIM_SerialFrame.h"
#include "spo/SPO_PseudoTerminal.h"
#include "thr/THR_Event.h"
#include "thr/THR_Thread.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// The rate both ends start at, and the one timers() falls back to.
constexpr uint32_t kBaseRate = 9600;
constexpr uint8_t kCommandId = 10;
constexpr uint8_t kDataRequestId = 28;
constexpr uint8_t kRateRequestId = 48;
constexpr uint8_t kRateAcceptId = 49;
constexpr uint8_t kScreenRecordId = 69;
constexpr uint8_t kRegionInfoId = 95;
constexpr uint8_t kFirstFragmentId = 123;
constexpr uint8_t kNextFragmentId = 124;
constexpr uint8_t kConfirmId = 125;
constexpr uint8_t kRejectId = 126;
constexpr uint8_t kCapabilitiesId = 253;
constexpr uint8_t kProductRequestId = 254;
constexpr uint8_t kProductDataId = 255;
constexpr uint16_t kUnitNameId = 525;
constexpr uint16_t kUnitNameRequestId = 526;
constexpr uint16_t kScreenCommand = 32;
constexpr uint16_t kProbeCommand = 58;
constexpr uint16_t kRegionCommand = 63;
// A first fragment carries the 4-byte total and the 2-byte id, leaving 255 - 6 = 249 data bytes; a
// next fragment carries one sequence byte, leaving 254.
constexpr std::size_t kFirstFragmentData = 249;
constexpr std::size_t kNextFragmentData = 254;
// Noise is 1 to kMaxNoise random bytes written ahead of a frame.
constexpr std::size_t kMaxNoise = 8;

// A UART copes with a few per cent between the two ends' clocks.
bool RatesMatch(uint32_t program, uint32_t unit) {
    // The tolerance is 2.5% of the unit's rate, computed in 64 bits so high rates cannot overflow.
    // At 9600 the limit is 240, so a program at 9800 passes and one at 9900 does not.
    const uint64_t difference = program > unit ? program - unit : unit - program;
    return difference * 1000 <= uint64_t{unit} * 25;
}

// The 5-byte body of a confirmation or rejection: fragment kind, long packet id, sequence, in the
// order onConfirmation reads them back.
std::vector<uint8_t> Fields(uint16_t kind, uint16_t id, uint8_t sequence) {
    std::vector<uint8_t> payload;
    PutU16(payload, kind);
    PutU16(payload, id);
    PutU8(payload, sequence);
    return payload;
}

}  // namespace

uint8_t LongPatternByte(uint8_t seed, uint32_t index) {
    // A pattern the program can recompute from the seed. The index >> 8 term shifts it every 256
    // bytes: with seed 0, index 0 gives 0 and index 256 gives 1, not 0 again.
    return static_cast<uint8_t>(seed + index * 7u + (index >> 8));
}

uint32_t PayloadDigest(std::span<const uint8_t> data) {
    // 32-bit FNV-1a over the data, sent back in the echo of a received long packet.
    uint32_t hash = 2166136261u;
    for (const uint8_t byte : data) hash = (hash ^ byte) * 16777619u;
    return hash;
}

std::size_t ReceiverRecord::receivedCount(uint8_t id) const {
    return static_cast<std::size_t>(
        std::count_if(received.begin(), received.end(), [&](const FrameRecord& frame) { return frame.id == id; }));
}

// Dropped frames never reached the line, so they are left out here; transmissions() below counts
// them as well.
std::size_t ReceiverRecord::sentCount(uint8_t id) const {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const FrameRecord& frame) {
        return frame.id == id && frame.fault != FrameFault::Dropped;
    }));
}

std::size_t ReceiverRecord::transmissions(uint8_t id, std::span<const uint8_t> payload) const {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const FrameRecord& frame) {
        return frame.id == id && std::equal(frame.payload.begin(), frame.payload.end(), payload.begin(), payload.end());
    }));
}

bool ReceiverRecord::hasEvent(const std::string& part) const {
    return std::any_of(events.begin(), events.end(),
                       [&](const Event& event) { return event.text.find(part) != std::string::npos; });
}

struct SerialReceiver_t::Engine : EngineBase_t<ReceiverRecord> {
    struct Job {
        // Accept jobs answer a rate request: pump sends them without waiting for an ACK and
        // switches the rate straight after.
        enum class Kind { Packet, Accept } kind = Kind::Packet;
        uint16_t id = 0;
        std::vector<uint8_t> payload;
        uint32_t rate = 0;  // Accept: the rate to switch to once the acceptance is out
    };
    struct InFlight {
        uint8_t id = 0;
        std::vector<uint8_t> payload;
        // 1 after the first send; compared against config.retries to decide when to give up.
        uint32_t transmissions = 0;
        Clock::time_point sentAt;
        bool fragment = false;
    };
    struct LongSend {
        uint16_t id = 0;
        std::vector<uint8_t> data;
        uint32_t total = 0;            // announced; bytes past `data` are made up
        std::size_t offset = 0;        // data bytes sent so far, the fragment in flight included
        uint16_t fragmentKind = 0;     // of the last fragment sent
        uint8_t fragmentSequence = 0;  // of the last fragment sent
        uint8_t nextSequence = 0;
        bool awaiting = false;  // the last fragment is acknowledged; its confirmation is due
        Clock::time_point awaitingSince;
    };
    struct LongReceive {
        uint16_t id = 0;
        uint32_t total = 0;
        std::vector<uint8_t> data;
        uint8_t sequence = 0;
    };

    explicit Engine(ReceiverConfig configuration);
    ~Engine() { stop(); }

    // Shared with the other threads.
    template <typename Change>
    void keep(Change change) {
        // The frame and long packet lists grow only when keepFrames is set; other record fields
        // are written with update directly.
        if (config.keepFrames) update(change);
    }
    void stop();

    // The thread.
    void serve();
    void takeInbox();
    void checkConnection();
    void dropConversation();
    void timers();
    uint32_t nextWait() const;
    void pump();
    void onBytes(const uint8_t* bytes, std::size_t count);
    void onBlock(const FrameDecoder::Block& block);
    void onAck(const WireFrame& frame);
    void onNak();
    void handle(const WireFrame& frame);
    void onCommand(const WireFrame& frame);
    void onRateRequest(const WireFrame& frame);
    void onFirstFragment(const WireFrame& frame);
    void onNextFragment(const WireFrame& frame);
    void onConfirmation(const WireFrame& frame);
    void onLongRequest(const WireFrame& frame);
    void deliverLong(uint16_t id, std::vector<uint8_t> data);
    void queuePacket(uint16_t id, std::vector<uint8_t> payload);
    void queueFront(uint16_t id, std::vector<uint8_t> payload);
    void startFrame(uint8_t id, std::vector<uint8_t> payload, bool fragment);
    void retransmit();
    void acknowledged();
    void giveUp();
    void sendNextFragment();
    void abortLongSend(const std::string& why);
    void switchRate(uint32_t newRate);
    bool acknowledge(uint8_t id);
    bool transmit(uint8_t id, std::span<const uint8_t> payload, bool dataFrame, bool repeated);
    bool writeLine(std::vector<uint8_t> bytes);
    void sleepUntil(Clock::time_point when);
    bool linePasses(uint32_t programRate) const;
    bool chance(double probability);

    // Fixed once made.
    const ReceiverConfig config;
    const bool longPackets;
    ScreenSequence_t screens;  // the thread's own once it runs
    spo::PseudoTerminal_t pty;
    thr::Event_t attention{true, false};  // stop, or something in the inbox
    std::atomic<bool> stopping{false};

    // Under the mutex.
    std::vector<Job> inbox;
    std::vector<std::vector<uint8_t>> rawInbox;

    // The thread's own.
    std::mt19937 random;
    FrameDecoder decoder;
    FrameDecoder shadow;  // the program's decoder as it should be after what we sent
    uint32_t rate = kBaseRate;
    Clock::time_point lastActivity = Clock::now();
    Clock::time_point lineFree = Clock::now();
    Clock::time_point lastHeard = Clock::now();
    std::deque<Job> queue;
    std::optional<InFlight> inFlight;
    std::optional<LongSend> longSend;
    std::optional<LongReceive> longReceive;
    std::optional<WireFrame> lastHandled;
    bool lastAckUncertain = false;
    bool garblingIn = false;
    bool inboxWaiting = false;  // the inbox was signalled while the line was busy
    bool emittedBad = false;    // a frame or noise that may have upset the program's decoder
    uint32_t seenOpenings = 0;
    bool wasOpen = false;

    std::thread thread;  // last: starts once everything above is ready
};

SerialReceiver_t::Engine::Engine(ReceiverConfig configuration)
    : config(std::move(configuration)),
      longPackets(HasCapability(config, {'T', 1})),
      screens(config),
      random(config.faults.seed) {
    reportTo(config.onEvent);
    // With a zero time-out the in-flight frame would be due for retransmission on every pass of
    // the loop.
    if (config.retransmitMs == 0) throw std::invalid_argument("retransmission time-out of 0 ms");
    // Every screen of the sequence is cut into records of the same sizes as the first.
    if (const auto& screen = screens.first()) {
        for (const auto& screenRecord : screen->records) {
            // pump drops a packet above 255 bytes when long packets are off, so such screen
            // records could never reach the program; the configuration is refused instead.
            if (screenRecord.size() > 255 && !longPackets) {
                throw std::invalid_argument("screen records of " + std::to_string(screenRecord.size()) +
                                            " bytes need long packets (capability T001)");
            }
        }
    }
    record.rate = rate;
    thread = thr::StartThread("simulated serial receiver", [this] { run([this] { serve(); }); });
}

void SerialReceiver_t::Engine::stop() {
    // stopping is set before the event, so a thread woken in read or sleepUntil sees it.
    stopping = true;
    attention.set();
    // The destructor and ~SerialReceiver_t both call stop; the second call finds the thread
    // already joined.
    if (thread.joinable()) thread.join();
}

void SerialReceiver_t::Engine::serve() {
    uint8_t buffer[256];
    for (;;) {
        // The event is reset before the inbox is taken. A signal arriving during this pass then
        // stays set and cuts the coming read short, so no handed-in job waits for a time-out.
        attention.reset();
        if (stopping) return;
        takeInbox();
        timers();
        pump();
        // The next screen is made once the line has nothing more to carry.
        if (queue.empty() && !inFlight && !longSend) screens.prepare();
        std::size_t count = 0;
        // sleepUntil has reset the event when it woke for the inbox, so read must not wait on it;
        // a 0 time-out sends the loop straight back to takeInbox.
        const uint32_t timeout = inboxWaiting ? 0 : nextWait();
        inboxWaiting = false;
        const auto result = pty.read(buffer, sizeof buffer, count, timeout, attention.handle());
        // A program that has just opened the port must not get what was meant for the last one.
        checkConnection();
        if (result == spo::PseudoTerminal_t::Data) onBytes(buffer, count);
    }
}

void SerialReceiver_t::Engine::takeInbox() {
    std::vector<Job> jobs;
    std::vector<std::vector<uint8_t>> raw;
    {
        std::lock_guard lock(mutex);
        // Swapping holds the lock only for the exchange; the jobs are moved into the queue without
        // it.
        jobs.swap(inbox);
        raw.swap(rawInbox);
    }
    // A connection is noticed after the inbox is taken: a port opened before something was
    // handed in may have been opened after the loop last looked, and what a test queues after
    // opening the port is for that connection, not dropped with the last one's conversation.
    checkConnection();
    for (auto& job : jobs) queue.push_back(std::move(job));
    for (auto& bytes : raw) {
        event("raw bytes: " + std::to_string(bytes.size()));
        // Raw bytes go out at once in the order handed in, bypassing the queue and any frame
        // awaiting its ACK.
        writeLine(std::move(bytes));
    }
}

void SerialReceiver_t::Engine::checkConnection() {
    const uint32_t openings = pty.slaveOpenings();
    const bool open = pty.slaveOpen();
    // A changed opening count means a new program, even if the port was closed and opened again
    // between two looks.
    if (openings != seenOpenings) {
        seenOpenings = openings;
        update([&](ReceiverRecord& r) { r.connections = openings; });
        event("program opened the port");
        dropConversation();
    }
    if (open != wasOpen) {
        wasOpen = open;
        if (!open) event("program closed the port");
    }
}

void SerialReceiver_t::Engine::dropConversation() {
    // Decoders are reset too, so half a frame from the old program is not joined to the new one's
    // bytes; the rate is kept as it is.
    if (inFlight || longSend || longReceive || !queue.empty()) event("dropped the conversation with the last program");
    inFlight.reset();
    longSend.reset();
    longReceive.reset();
    queue.clear();
    decoder.reset();
    shadow.reset();
    lastHandled.reset();
    lastAckUncertain = false;
    emittedBad = false;
}

void SerialReceiver_t::Engine::timers() {
    const auto now = Clock::now();
    // Example with retries 3: the first send and three retransmissions bring transmissions to 4,
    // and at the time-out after the fourth, 4 > 3 gives up.
    if (inFlight && now - inFlight->sentAt >= std::chrono::milliseconds(config.retransmitMs)) {
        if (inFlight->transmissions > config.retries) {
            giveUp();
        } else {
            retransmit();
        }
    }
    if (longSend && longSend->awaiting &&
        now - longSend->awaitingSince >= std::chrono::milliseconds(config.confirmationTimeoutMs)) {
        abortLongSend("no confirmation");
    }
    // The revert needs revertAfterMs of quiet at a changed rate; lastActivity is refreshed by
    // every frame heard, every write and every rate switch.
    if (config.rates.revertAfterMs != 0 && rate != kBaseRate &&
        now - lastActivity >= std::chrono::milliseconds(config.rates.revertAfterMs)) {
        event("nothing heard at " + std::to_string(rate) + " baud: back to 9600");
        switchRate(kBaseRate);
    }
}

uint32_t SerialReceiver_t::Engine::nextWait() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point when) {
        if (!next || when < *next) next = when;
    };
    if (inFlight) consider(inFlight->sentAt + std::chrono::milliseconds(config.retransmitMs));
    if (longSend && longSend->awaiting) {
        consider(longSend->awaitingSince + std::chrono::milliseconds(config.confirmationTimeoutMs));
    }
    if (config.rates.revertAfterMs != 0 && rate != kBaseRate) {
        consider(lastActivity + std::chrono::milliseconds(config.rates.revertAfterMs));
    }
    if (!next) return thr::kInfinite;
    // The wait is rounded up so the loop does not wake just before the deadline and spin on 0 ms
    // waits, and it is capped at 1,000,000 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(left, 1000000));
}

void SerialReceiver_t::Engine::pump() {
    // Stop-and-wait: nothing new goes out while a data frame awaits its ACK or a long packet
    // awaits its confirmation. A long packet in progress goes before the queue, so other packets
    // never come between its fragments.
    while (!inFlight && !(longSend && longSend->awaiting)) {
        if (longSend) {
            sendNextFragment();
            return;
        }
        if (queue.empty()) return;
        Job job = std::move(queue.front());
        queue.pop_front();
        if (job.kind == Job::Kind::Accept) {
            // The unit does not wait for the program's ACK: it changes over at once, and the
            // program's ACK, sent at the old rate, is lost to it.
            transmit(kRateAcceptId, job.payload, true, false);
            update([&](ReceiverRecord& r) { r.lastAcceptedRate = job.rate; });
            switchRate(job.rate);
            // An acceptance needs no ACK, so the next job can go at once, at the new rate.
            continue;
        }
        // An id up to 255 with up to 255 bytes fits one frame; anything else needs a long packet.
        if (job.id < 256 && job.payload.size() <= 255) {
            startFrame(static_cast<uint8_t>(job.id), std::move(job.payload), false);
            return;
        }
        if (!longPackets) {
            event("cannot send packet " + std::to_string(job.id) + " of " + std::to_string(job.payload.size()) +
                  " bytes: long packets need T001");
            // The packet is dropped and the next job tried.
            continue;
        }
        event("long packet " + std::to_string(job.id) + " of " + std::to_string(job.payload.size()) + " bytes out");
        LongSend transfer;
        transfer.id = job.id;
        transfer.data = std::move(job.payload);
        // Example: 600 bytes go as a first fragment of 249, then next fragments of 254 (sequence
        // 0) and 97 (sequence 1).
        transfer.total = config.longPacketAnnouncing.value_or(static_cast<uint32_t>(transfer.data.size()));
        if (config.longPacketAnnouncing) event("long packet announced as " + std::to_string(transfer.total) + " bytes");
        const std::size_t first = std::min(transfer.data.size(), kFirstFragmentData);
        std::vector<uint8_t> payload;
        PutU32(payload, transfer.total);
        PutU16(payload, transfer.id);
        const auto firstData = transfer.data.begin();
        payload.insert(payload.end(), firstData, firstData + static_cast<std::ptrdiff_t>(first));
        transfer.offset = first;
        transfer.fragmentKind = kFirstFragmentId;
        transfer.fragmentSequence = 0;
        longSend = std::move(transfer);
        startFrame(kFirstFragmentId, std::move(payload), true);
        return;
    }
}

void SerialReceiver_t::Engine::sendNextFragment() {
    LongSend& transfer = *longSend;
    // total may be announced above the data's size; the bytes past the data are filled with 0xA5.
    const std::size_t count = std::min(transfer.total - transfer.offset, kNextFragmentData);
    // The sequence byte leads the fragment's data; it counts from 0 and wraps at 256.
    std::vector<uint8_t> payload{transfer.nextSequence};
    for (std::size_t at = transfer.offset; at < transfer.offset + count; ++at)
        payload.push_back(at < transfer.data.size() ? transfer.data[at] : uint8_t{0xA5});
    transfer.offset += count;
    transfer.fragmentKind = kNextFragmentId;
    transfer.fragmentSequence = transfer.nextSequence;
    transfer.nextSequence = static_cast<uint8_t>(transfer.nextSequence + 1);
    startFrame(kNextFragmentId, std::move(payload), true);
}

void SerialReceiver_t::Engine::abortLongSend(const std::string& why) {
    event("long packet " + std::to_string(longSend->id) + " abandoned: " + why);
    // A non-fragment frame in flight belongs to the queue and keeps its retransmission.
    if (inFlight && inFlight->fragment) inFlight.reset();
    longSend.reset();
}

void SerialReceiver_t::Engine::startFrame(uint8_t id, std::vector<uint8_t> payload, bool fragment) {
    inFlight = InFlight{id, std::move(payload), 1, {}, fragment};
    transmit(id, inFlight->payload, true, false);
    // Set after transmit, which in paced mode returns only once the frame has left the line, so
    // the time-out counts from the frame's end.
    inFlight->sentAt = Clock::now();
}

void SerialReceiver_t::Engine::retransmit() {
    ++inFlight->transmissions;
    transmit(inFlight->id, inFlight->payload, true, true);
    inFlight->sentAt = Clock::now();
}

void SerialReceiver_t::Engine::giveUp() {
    event("gave up on " + DescribeFrame(inFlight->id, inFlight->payload) + " after " +
          std::to_string(inFlight->transmissions) + " transmissions; " + std::to_string(queue.size()) +
          " queued packets dropped");
    // Queued replies go too, since they would follow a conversation the program has abandoned.
    update([](ReceiverRecord& r) { r.gaveUp = true; });
    inFlight.reset();
    longSend.reset();
    queue.clear();
}

void SerialReceiver_t::Engine::acknowledged() {
    const bool fragment = inFlight->fragment;
    inFlight.reset();
    if (!fragment || !longSend) return;
    // This mirrors onFirstFragment, which delivers a packet whose first fragment holds the whole
    // total without confirming it.
    if (longSend->fragmentKind == kFirstFragmentId && longSend->offset >= longSend->total) {
        // One first fragment carries it all: nothing to confirm.
        event("long packet " + std::to_string(longSend->id) + " sent");
        longSend.reset();
        return;
    }
    // Otherwise the fragment's confirmation is now due, and timers() abandons the packet after
    // confirmationTimeoutMs without one.
    longSend->awaiting = true;
    longSend->awaitingSince = Clock::now();
}

void SerialReceiver_t::Engine::onBytes(const uint8_t* bytes, std::size_t count) {
    const uint32_t programRate = pty.slaveBaudRate();
    update([&](ReceiverRecord& r) { r.programRate = programRate; });
    // Bytes at a mismatched rate are lost; the decoder is reset so they neither finish nor start a
    // frame.
    if (!linePasses(programRate)) {
        decoder.reset();
        update([&](ReceiverRecord& r) { r.garbledBytesIn += static_cast<uint32_t>(count); });
        // Only the first of a run of lost reads is reported.
        if (!garblingIn) {
            event("bytes lost: program at " + std::to_string(programRate) + " baud, unit at " + std::to_string(rate));
        }
        garblingIn = true;
        return;
    }
    garblingIn = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (auto block = decoder.feed(bytes[i])) onBlock(*block);
    }
}

void SerialReceiver_t::Engine::onBlock(const FrameDecoder::Block& block) {
    if (!block.valid) {
        update([](ReceiverRecord& r) { ++r.badBlocks; });
        if (chance(config.faults.silence)) {
            event("bad block ignored (silence)");
            return;
        }
        event("bad block of " + std::to_string(block.raw.size()) + " bytes: NAK");
        // The NAK carries the block's first byte, its id as received.
        transmit(kNakId, std::span<const uint8_t>(block.raw.data(), 1), false, false);
        return;
    }
    const Clock::time_point heard = Clock::now();
    // The wait is counted from when the line went quiet: the later of our last write ending and
    // the program's last frame.
    const Clock::time_point idleSince = std::max(lineFree, lastHeard);
    lastHeard = heard;
    if (heard > idleSince) {
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(heard - idleSince).count();
        update([&](ReceiverRecord& r) { r.waitedForProgramUs += static_cast<uint64_t>(waited); });
    }
    const WireFrame& frame = block.frame;
    const bool dataFrame = frame.id != kAckId && frame.id != kNakId;
    // A frame equal to the last one handled counts as a repeat only when our ACK for it may not
    // have arrived; otherwise identical frames are each handled.
    const bool repeat = dataFrame && lastAckUncertain && lastHandled && *lastHandled == frame;
    FrameRecord received{sinceStart(), frame.id, frame.payload, rate, repeat, FrameFault::None};
    keep([&](ReceiverRecord& r) { r.received.push_back(received); });
    lastActivity = Clock::now();
    if (chance(config.faults.silence)) {
        event(DescribeFrame(frame.id, frame.payload) + " ignored (silence)");
        return;
    }
    if (frame.id == kAckId) return onAck(frame);
    if (frame.id == kNakId) return onNak();

    // The program repeats a frame when our ACK did not reach it, and also when a bad block
    // of ours reached it while it was waiting for that ACK.
    const bool upsetBefore = emittedBad;
    const bool ackClean = acknowledge(frame.id);
    emittedBad = false;
    lastHandled = frame;
    // The next identical frame counts as a repeat when this ACK did not go out intact, or when bad
    // bytes went out before it.
    lastAckUncertain = upsetBefore || !ackClean;
    if (repeat) {
        event("repeat of " + DescribeFrame(frame.id, frame.payload) + " acknowledged again");
        return;
    }
    handle(frame);
}

void SerialReceiver_t::Engine::onAck(const WireFrame& frame) {
    if (frame.payload.empty()) return violation("ACK without payload");
    // The ACK is still honoured when its first byte matches the frame in flight, even with a wrong
    // length or second byte.
    if (frame.payload.size() != 2 || frame.payload[1] != 0) {
        violation("ACK " + DescribeFrame(frame.id, frame.payload) + " is not the id as 2 bytes");
    }
    if (inFlight && inFlight->id == frame.payload[0]) acknowledged();
}

void SerialReceiver_t::Engine::onNak() {
    if (!inFlight) return;
    // Any NAK repeats the frame in flight, whatever its payload; past the retry count it gives up,
    // as the timer does.
    if (inFlight->transmissions > config.retries) return giveUp();
    retransmit();
}

void SerialReceiver_t::Engine::handle(const WireFrame& frame) {
    if (longSend && longSend->awaiting && frame.id != kConfirmId && frame.id != kRejectId) {
        // The program has given up on our long packet and moved on.
        abortLongSend(DescribeFrame(frame.id, frame.payload) + " came instead of a confirmation");
    }
    if (longReceive && frame.id != kNextFragmentId) {
        violation(DescribeFrame(frame.id, frame.payload) + " in the middle of long packet " +
                  std::to_string(longReceive->id));
        // The rejection names the next fragment that was due; the frame is then handled as usual.
        queuePacket(kRejectId, Fields(kNextFragmentId, longReceive->id, longReceive->sequence));
        longReceive.reset();
    }
    switch (frame.id) {
    case kProductRequestId:
        queuePacket(kProductDataId, ProductDataPayload(config));
        // Capabilities follow the product data only when reportCapabilities is set.
        if (config.reportCapabilities) queuePacket(kCapabilitiesId, CapabilitiesPayload(config));
        return;
    case kDataRequestId:
        if (frame.payload.size() != 2) violation("data request of " + std::to_string(frame.payload.size()) + " bytes");
        // Only its size is checked; no reply is queued.
        return;
    case kCommandId:
        return onCommand(frame);
    case kRateRequestId:
        return onRateRequest(frame);
    case kFirstFragmentId:
        return onFirstFragment(frame);
    case kNextFragmentId:
        return onNextFragment(frame);
    case kConfirmId:
    case kRejectId:
        return onConfirmation(frame);
    case kLongRequestId:
        return onLongRequest(frame);
    default:
        event("packet " + DescribeFrame(frame.id, frame.payload) + " not understood");
    }
}

void SerialReceiver_t::Engine::onCommand(const WireFrame& frame) {
    PayloadReader reader(frame.payload);
    const auto command = reader.u16();
    if (!command) return violation("command of " + std::to_string(frame.payload.size()) + " bytes");
    switch (*command) {
    case kScreenCommand: {
        if (!screens.first()) return event("screen requested; this model has none");
        const uint32_t number = screens.nextFrame();
        const std::shared_ptr<const ScreenTransfer> screen = screens.take();
        // Each request takes the next screen of the sequence; serve prepares the one after once
        // the line is idle.
        screenSent(screen, config.keepFrames);
        event("screen transfer: " + std::to_string(screen->records.size()) + " records, frame " +
              std::to_string(number));
        if (config.onScreen) config.onScreen(number, *screen);
        // Records above 255 bytes go as long packets, which the constructor made sure are
        // available.
        for (const auto& screenRecord : screen->records) queuePacket(kScreenRecordId, screenRecord);
        return;
    }
    case kProbeCommand:
        event("probe at " + std::to_string(rate) + " baud");
        return;
    case kRegionCommand:
        if (!config.regionInfo) return event("region info requested; none configured");
        queuePacket(kRegionInfoId, RegionInfoPayload(*config.regionInfo));
        return;
    default:
        event("command " + std::to_string(*command) + " not understood");
    }
}

void SerialReceiver_t::Engine::onRateRequest(const WireFrame& frame) {
    PayloadReader reader(frame.payload);
    const auto requested = reader.u32();
    if (!requested) return violation("rate request of " + std::to_string(frame.payload.size()) + " bytes");
    update([&](ReceiverRecord& r) { r.lastRequestedRate = *requested; });
    const RateBehaviour& behaviour = config.rates;
    if (behaviour.mode == RateBehaviour::Mode::Silent) {
        return event("rate request for " + std::to_string(*requested) + " left unanswered");
    }
    // Offer answers with offeredRate for any rate but 9600; e.g. a request for 115200 with
    // offeredRate 57600 is accepted as 57600. The other modes accept the rate requested.
    const uint32_t answer = behaviour.mode == RateBehaviour::Mode::Offer && *requested != kBaseRate
                                ? behaviour.offeredRate
                                : *requested;
    if (answer == 0) return event("rate request for " + std::to_string(*requested) + ": cannot run at 0 baud");
    event("rate request for " + std::to_string(*requested) + ": accepting " + std::to_string(answer));
    Job job;
    job.kind = Job::Kind::Accept;
    job.id = kRateAcceptId;
    PutU32(job.payload, answer);
    job.rate = answer;
    // The acceptance is queued behind replies already waiting, so those still go out at the old
    // rate.
    queue.push_back(std::move(job));
}

void SerialReceiver_t::Engine::onFirstFragment(const WireFrame& frame) {
    if (!longPackets) return violation("long packet fragment although T001 is not reported");
    PayloadReader reader(frame.payload);
    const auto total = reader.u32();
    const auto id = reader.u16();
    if (!total || !id) return violation("first fragment of " + std::to_string(frame.payload.size()) + " bytes");
    const std::span<const uint8_t> data = reader.rest();
    // More data than announced is rejected with sequence 0, the first fragment's.
    if (data.size() > *total) {
        queuePacket(kRejectId, Fields(kFirstFragmentId, *id, 0));
        return violation("first fragment with " + std::to_string(data.size()) + " bytes of " +
                         std::to_string(*total));
    }
    // A first fragment holding the whole packet is delivered without a confirmation;
    // acknowledged() expects the same of the program.
    if (data.size() == *total) return deliverLong(*id, {data.begin(), data.end()});
    queuePacket(kConfirmId, Fields(kFirstFragmentId, *id, 0));
    // sequence is the next fragment due, starting at 0.
    longReceive = LongReceive{*id, *total, {data.begin(), data.end()}, 0};
}

void SerialReceiver_t::Engine::onNextFragment(const WireFrame& frame) {
    if (!longPackets) return violation("long packet fragment although T001 is not reported");
    if (!longReceive) return violation("next fragment outside a long packet");
    LongReceive& transfer = *longReceive;
    const std::size_t remaining = transfer.total - transfer.data.size();
    const std::size_t count = frame.payload.empty() ? 0 : frame.payload.size() - 1;
    std::string fault;
    // Every next fragment but the last must carry exactly 254 bytes and the last exactly what
    // remains: after a 249-byte first fragment of 600, fragments of 254 and 97.
    if (frame.payload.empty() || count > remaining || (count != kNextFragmentData && count != remaining)) {
        fault = "next fragment of " + std::to_string(count) + " bytes with " + std::to_string(remaining) + " to go";
    } else if (frame.payload[0] != transfer.sequence) {
        fault = "next fragment " + std::to_string(frame.payload[0]) + " where " + std::to_string(transfer.sequence) +
                " was due";
    }
    if (!fault.empty()) {
        queuePacket(kRejectId, Fields(kNextFragmentId, transfer.id, transfer.sequence));
        longReceive.reset();
        return violation(fault);
    }
    transfer.data.insert(transfer.data.end(), frame.payload.begin() + 1, frame.payload.end());
    queuePacket(kConfirmId, Fields(kNextFragmentId, transfer.id, transfer.sequence));
    // uint8_t makes the sequence wrap from 255 to 0.
    transfer.sequence = static_cast<uint8_t>(transfer.sequence + 1);
    if (transfer.data.size() == transfer.total) {
        LongReceive done = std::move(transfer);
        longReceive.reset();
        deliverLong(done.id, std::move(done.data));
    }
}

void SerialReceiver_t::Engine::onConfirmation(const WireFrame& frame) {
    if (!longPackets) return violation("long packet confirmation although T001 is not reported");
    PayloadReader reader(frame.payload);
    const auto kind = reader.u16();
    const auto id = reader.u16();
    const auto sequence = reader.u8();
    // A confirmation may overtake the ACK of its fragment, so a fragment still in flight counts as
    // pending.
    const bool pending = longSend && (longSend->awaiting || (inFlight && inFlight->fragment));
    if (!pending) return violation("confirmation " + DescribeFrame(frame.id, frame.payload) + " for nothing sent");
    if (!kind || !id || !sequence || *kind != longSend->fragmentKind || *id != longSend->id ||
        *sequence != (longSend->fragmentKind == kFirstFragmentId ? 0 : longSend->fragmentSequence)) {
        violation("confirmation " + DescribeFrame(frame.id, frame.payload) + " does not match the fragment sent");
        return abortLongSend("confirmation does not match");
    }
    if (frame.id == kRejectId) return abortLongSend("the program rejected it");
    // A confirmation also tells that the fragment arrived, should its ACK have been lost.
    if (inFlight && inFlight->fragment) inFlight.reset();
    longSend->awaiting = false;
    // Otherwise pump sends the next fragment on the loop's next pass.
    if (longSend->offset >= longSend->total) {
        event("long packet " + std::to_string(longSend->id) + " sent");
        longSend.reset();
    }
}

void SerialReceiver_t::Engine::onLongRequest(const WireFrame& frame) {
    PayloadReader reader(frame.payload);
    const auto id = reader.u16();
    const auto length = reader.u32();
    const auto seed = reader.u8();
    if (!id || !length || !seed) {
        return event("long packet request of " + std::to_string(frame.payload.size()) + " bytes");
    }
    // Lengths above 16 MiB are refused rather than allocated.
    if (*length > 16u * 1024 * 1024) {
        return event("long packet request of " + std::to_string(*length) + " bytes: too long");
    }
    std::vector<uint8_t> data(*length);
    for (uint32_t i = 0; i < *length; ++i) data[i] = LongPatternByte(*seed, i);
    // A short id and length come back as a plain frame through pump; anything else as a long
    // packet.
    queuePacket(*id, std::move(data));
}

void SerialReceiver_t::Engine::deliverLong(uint16_t id, std::vector<uint8_t> data) {
    event("long packet " + std::to_string(id) + " of " + std::to_string(data.size()) + " bytes in");
    if (id == kUnitNameRequestId) {
        if (!config.unitName) return event("unit name requested; none configured");
        queuePacket(kUnitNameId, UnitNamePayload(*config.unitName));
    } else {
        std::vector<uint8_t> echo;
        PutU16(echo, id);
        PutU32(echo, static_cast<uint32_t>(data.size()));
        PutU32(echo, PayloadDigest(data));
        // The echo of id, size and digest lets the program check the whole transfer in 10 bytes.
        queuePacket(kLongEchoId, std::move(echo));
    }
    keep([&](ReceiverRecord& r) { r.longPackets.push_back({id, std::move(data)}); });
}

void SerialReceiver_t::Engine::queuePacket(uint16_t id, std::vector<uint8_t> payload) {
    Job job;
    job.id = id;
    job.payload = std::move(payload);
    queue.push_back(std::move(job));
}

void SerialReceiver_t::Engine::switchRate(uint32_t newRate) {
    if (newRate != rate) event("rate " + std::to_string(rate) + " -> " + std::to_string(newRate));
    rate = newRate;
    // Bytes half-received at the old rate cannot complete a frame at the new one.
    decoder.reset();
    // The revert timer restarts from the change.
    lastActivity = Clock::now();
    update([&](ReceiverRecord& r) { r.rate = newRate; });
}

bool SerialReceiver_t::Engine::acknowledge(uint8_t id) {
    std::vector<uint8_t> payload;
    PutU16(payload, id);
    return transmit(kAckId, payload, false, false);
}

bool SerialReceiver_t::Engine::transmit(uint8_t id, std::span<const uint8_t> payload, bool dataFrame, bool repeated) {
    const Faults& faults = config.faults;
    if (chance(faults.noise)) {
        // Noise goes out ahead of the frame and marks the line as possibly having upset the
        // program's decoder.
        std::vector<uint8_t> noise(1 + random() % kMaxNoise);
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        writeLine(std::move(noise));
        emittedBad = true;
    }
    FrameRecord sent{sinceStart(), id, {payload.begin(), payload.end()}, rate, repeated, FrameFault::None};
    // Data frames drop with faults.drop and ACKs with faults.dropAck; NAKs are never dropped.
    const bool drop = dataFrame ? chance(faults.drop) : id == kAckId && chance(faults.dropAck);
    if (drop) {
        sent.fault = FrameFault::Dropped;
        keep([&](ReceiverRecord& r) { r.sent.push_back(sent); });
        event(DescribeFrame(id, payload) + " dropped");
        return false;
    }
    std::optional<uint8_t> checksum;
    if (chance(faults.corrupt)) {
        // XOR with 1 to 255 always changes the checksum, so the program gets a bad block.
        checksum = static_cast<uint8_t>(FrameChecksum(id, payload) ^ (1 + random() % 255));
        sent.fault = FrameFault::Corrupted;
    }
    // If earlier bytes left the program's decoder inside a frame, this frame's opening DLE is read
    // as part of that one, and the frame is not intact even if written well.
    const bool clean = shadow.hunting();
    const bool garbled = writeLine(EncodeFrame(id, payload, checksum));
    if (garbled) sent.fault = FrameFault::Garbled;
    keep([&](ReceiverRecord& r) { r.sent.push_back(sent); });
    // Only an intact frame counts as one the program surely got, which onBlock's repeat check
    // relies on for ACKs.
    const bool intact = clean && sent.fault == FrameFault::None;
    if (!intact) emittedBad = true;
    return intact;
}

bool SerialReceiver_t::Engine::writeLine(std::vector<uint8_t> bytes) {
    const uint32_t programRate = pty.slaveBaudRate();
    update([&](ReceiverRecord& r) { r.programRate = programRate; });
    const bool garbled = !linePasses(programRate);
    if (garbled) {
        // At a mismatched rate the program receives random bytes in place of the frame.
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    }
    // shadow sees exactly what the program gets, garbling included.
    for (const uint8_t byte : bytes) shadow.feed(byte);
    // Bytes meant for a program that has gone are lost, not handed to the next one.
    const auto connected = [&] { return pty.slaveOpenings() == seenOpenings; };
    if (!config.paced) {
        if (connected()) pty.write(bytes.data(), bytes.size());
    } else {
        // 10 bits a byte (start, 8 data, stop): 9600 baud is 960 bytes a second, and a 4 ms slice
        // is 3 bytes.
        const double bytesPerSecond = std::max(1.0, rate / 10.0);
        const auto lineTime = [&](std::size_t count) {
            return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(count / bytesPerSecond));
        };
        // Slices of about 4 ms of line time, so the program sees bytes trickle in.
        const std::size_t slice = std::max<std::size_t>(1, static_cast<std::size_t>(bytesPerSecond * 0.004));
        // Starting from lineFree makes back-to-back writes queue behind each other, as on a real
        // line.
        const Clock::time_point start = std::max(Clock::now(), lineFree);
        for (std::size_t at = 0; at < bytes.size(); at += slice) {
            sleepUntil(start + lineTime(at));
            if (connected()) pty.write(bytes.data() + at, std::min(slice, bytes.size() - at));
        }
        lineFree = start + lineTime(bytes.size());
        sleepUntil(lineFree);
    }
    lastActivity = Clock::now();
    return garbled;
}

void SerialReceiver_t::Engine::sleepUntil(Clock::time_point when) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
        if (left <= 0) return;
        // A false return means the attention event fired before the time ran out.
        if (!pty.wait(static_cast<uint32_t>(left), attention.handle())) {
            // Something for the main loop; only a stop cuts the line short.
            attention.reset();
            if (stopping) throw StopRequested{};
            // The write goes on, and once it is done the loop reads without waiting so it can look
            // at the inbox.
            inboxWaiting = true;
        }
    }
}

bool SerialReceiver_t::Engine::linePasses(uint32_t programRate) const {
    const uint32_t limit = config.rates.failAbove;
    // Above failAbove the line fails even when both ends agree on the rate.
    return RatesMatch(programRate, rate) && !(limit != 0 && rate > limit);
}

bool SerialReceiver_t::Engine::chance(double probability) {
    // A probability of 0 draws nothing, so disabled faults do not shift the random sequence the
    // other faults use.
    if (probability <= 0) return false;
    // The top 24 bits of the 32-bit draw, scaled to [0, 1).
    return (random() >> 8) * (1.0 / 16777216.0) < probability;
}

SerialReceiver_t::SerialReceiver_t(ReceiverConfig config) : engine_(std::make_unique<Engine>(std::move(config))) {}

SerialReceiver_t::~SerialReceiver_t() { stop(); }

const std::string& SerialReceiver_t::slavePath() const { return engine_->pty.slavePath(); }

const ReceiverConfig& SerialReceiver_t::config() const { return engine_->config; }

std::shared_ptr<const ScreenTransfer> SerialReceiver_t::screen() const {
    std::lock_guard lock(engine_->mutex);
    const auto& sent = engine_->record.screens;
    // Before any screen is sent, this is the first of the sequence.
    return sent.empty() ? engine_->screens.first() : sent.back();
}

bool SerialReceiver_t::longPacketsEnabled() const { return engine_->longPackets; }

ReceiverRecord SerialReceiver_t::record() const { return engine_->snapshot(); }

bool SerialReceiver_t::waitUntil(const std::function<bool(const ReceiverRecord&)>& condition,
                                 std::chrono::milliseconds timeout) const {
    return engine_->waitUntil(condition, timeout);
}

void SerialReceiver_t::sendPacket(uint16_t id, std::vector<uint8_t> payload) {
    {
        std::lock_guard lock(engine_->mutex);
        Engine::Job job;
        job.id = id;
        job.payload = std::move(payload);
        // The thread's next takeInbox appends it to the queue behind what is already waiting.
        engine_->inbox.push_back(std::move(job));
    }
    engine_->attention.set();
}

void SerialReceiver_t::sendBytes(std::vector<uint8_t> bytes) {
    {
        std::lock_guard lock(engine_->mutex);
        // The thread's next takeInbox writes them as they are, without framing and without waiting
        // for ACKs.
        engine_->rawInbox.push_back(std::move(bytes));
    }
    engine_->attention.set();
}

void SerialReceiver_t::stop() { engine_->stop(); }

std::exception_ptr SerialReceiver_t::failure() const { return engine_->failure(); }

}  // namespace sim
