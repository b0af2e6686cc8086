/*
 * Simulates a USB unit behind a local socket: a thread accepts one program at a time, gathers its
 * bulk-out writes into transfers, splits each transfer into packets by their headers and answers
 * them. Transport packets (start session, size request) are answered at once on the interrupt
 * pipe. Application answers go either on the interrupt pipe or into a burst that is flushed, after
 * a data-available interrupt, once the program has nothing more written. Per-program state is
 * reset on every connection, while the record, shared with other threads through update and keep,
 * accumulates. Every send can be paced to the slots of a full-speed bus.
 */
#include "SIM_UsbUnit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <unistd.h>

#include "SIM_Engine.h"
#include "SIM_SerialFrame.h"
#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketUnit.h"
#include "drv/DRV_SocketWire.h"
#include "thr/THR_Event.h"
#include "thr/THR_Thread.h"

namespace sim {

namespace {

using Pipe = UsbPacketRecord::Pipe;

// A program that reads nothing for this long has stopped listening; the unit lets it go.
constexpr uint32_t kSendTimeoutMs = 10000;
// Byte count an interrupt packet is cut to by the shortInterruptPacket fault, fewer than the 12
// header bytes EncodePacket writes; cutDone makes this happen once per connection.
constexpr std::size_t kShortInterrupt = 5;

// A full-speed bus: frames of 1 ms; per frame, 19 bulk packets of 64 bytes, one interrupt packet.
constexpr std::chrono::milliseconds kBusFrame{1};
// waitForBus counts in these: for example a 1000-byte bulk send is 16 packets of 64, which fit in
// one 1 ms frame of 19 bulk slots, while each interrupt send takes a frame of its own.
constexpr uint64_t kBulkPacketsPerFrame = 19;
constexpr uint64_t kInterruptPacketsPerFrame = 1;
constexpr std::size_t kBusPacketSize = 64;

// Thrown by send when the program has vanished or stopped reading; serve catches it, disconnects
// and records the reason.
struct ProgramGone {
    std::string why;
};

// Process id plus an atomic counter keeps the paths of several units in one process, and in other
// processes, apart, even when made from different threads.
std::string FreshSocketPath() {
    static std::atomic<uint32_t> counter{0};
    return drv::wire::SimulatorDirectory() + "/glimmer-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + drv::wire::kUnitSuffix;
}

// p[3] is widened first because a byte promoted to int and shifted by 24 could overflow into the
// sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Text for events and violations; the two known types get their names in place of the number.
std::string Describe(uint8_t type, uint16_t id, std::size_t size) {
    std::string kind = "packet of type " + std::to_string(type) + ", id ";
    if (type == usb::kTransport) kind = "transport packet ";
    if (type == usb::kApplication) kind = "application packet ";
    return kind + std::to_string(id) + " (" + std::to_string(size) + " bytes)";
}

}  // namespace

// Header layout, read back little-endian by endTransfer: byte 0 type, 3 zero bytes, id at 4, 2
// zero bytes, size at 8, then the data; 3 data bytes make 15 bytes in all. sizeField lets a packet
// claim a size other than its data's, for the lying-size and streaming faults.
std::vector<uint8_t> usb::EncodePacket(uint8_t type, uint16_t id, const std::vector<uint8_t>& data,
                                       std::optional<uint32_t> sizeField) {
    std::vector<uint8_t> bytes{type, 0, 0, 0};
    PutU16(bytes, id);
    PutU16(bytes, 0);
    PutU32(bytes, sizeField.value_or(static_cast<uint32_t>(data.size())));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Counts recorded packets; with keepPackets off the lists stay empty and these return 0.
std::size_t UsbUnitRecord::receivedCount(uint8_t type, uint16_t id) const {
    return static_cast<std::size_t>(std::count_if(received.begin(), received.end(), [&](const UsbPacketRecord& p) {
        return p.type == type && p.id == id;
    }));
}

std::size_t UsbUnitRecord::sentCount(uint8_t type, uint16_t id) const {
    return static_cast<std::size_t>(std::count_if(
        sent.begin(), sent.end(), [&](const UsbPacketRecord& p) { return p.type == type && p.id == id; }));
}

bool UsbUnitRecord::hasEvent(const std::string& part) const {
    return std::any_of(events.begin(), events.end(),
                       [&](const UsbEvent& event) { return event.text.find(part) != std::string::npos; });
}

// The thread's engine; the record, its mutex, update, event, violation and sinceStart come from
// EngineBase_t, and the fields below are grouped by who may touch them.
struct UsbUnit_t::Engine : EngineBase_t<UsbUnitRecord> {
    explicit Engine(UsbUnitConfig configuration);
    // Joins the thread before the members it uses are destroyed.
    ~Engine() { stop(); }

    // Shared with the other threads.
    template <typename Change>
    void keep(Change change) {
        // Packet lists are only grown when the configuration keeps packets; counters and flags go
        // through update directly.
        if (config.keepPackets) update(change);
    }
    void stop();

    // The thread.
    void serve();
    void connected();
    void gone(const std::string& why);
    void onWrite(std::vector<uint8_t> bytes);
    void endTransfer();
    void onPacket(uint8_t type, uint16_t id, std::vector<uint8_t> data);
    void onTransport(uint16_t id);
    void onApplication(uint16_t id, const std::vector<uint8_t>& data);
    void onCommand(const std::vector<uint8_t>& data);
    void answer(uint16_t id, std::vector<uint8_t> data);
    void sendInterrupt(uint8_t type, uint16_t id, std::vector<uint8_t> data,
                       std::optional<uint32_t> sizeField = std::nullopt);
    void flushBurst();
    void streamAnnounced(uint16_t id, uint32_t announced);
    void send(Pipe pipe, const uint8_t* bytes, std::size_t length);
    void waitForBus(Pipe pipe, std::size_t length);

    // Fixed once made.
    const UsbUnitConfig config;
    // The thread's own after this: made before the socket, so that a unit whose screen cannot be
    // made never shows up.
    ScreenSequence_t screens;
    drv::SocketUnit_t socket;
    thr::Event_t stopEvent{true, false};

    // The thread's own: the bus, as the next free packet slot of each pipe counted from the
    // unit's start, and when the unit had what it is sending now.
    uint64_t bulkSlot = 0;
    uint64_t interruptSlot = 0;
    // Pacing starts no earlier than the frame in which the program's write arrived, so a unit that
    // was idle does not send from slots in the past.
    Clock::time_point readyAt = started;

    // The thread's own, for the present program.
    std::vector<uint8_t> transfer;  // bulk-out bytes of the transfer under way
    // Application packets before this is set are violations; only a start session packet sets it.
    bool session = false;
    bool cutDone = false;
    // Queued by answer when answers go on bulk in; atMs is filled in when flushBurst sends them.
    std::vector<UsbPacketRecord> burst;  // application packets for the next bulk burst

    std::thread thread;  // last: starts once everything above is ready
};

UsbUnit_t::Engine::Engine(UsbUnitConfig configuration)
    : config(std::move(configuration)),
      screens(config),
      socket(config.socketPath.empty() ? FreshSocketPath() : config.socketPath,
             drv::UnitAnswers{config.interfaceVersion, config.bulkOutPacketSize}) {
    reportTo(config.onEvent);
    // reportTo comes before the thread starts so that the first events already reach onEvent.
    thread = thr::StartThread("simulated USB unit", [this] { run([this] { serve(); }); });
}

// The stop event cancels whatever wait the thread is in; a later call, as from the destructor,
// finds the thread already joined.
void UsbUnit_t::Engine::stop() {
    stopEvent.set();
    if (thread.joinable()) thread.join();
}

void UsbUnit_t::Engine::serve() {
    using Received = drv::SocketUnit_t::Received;
    for (;;) {
        if (!socket.connected()) {
            // Any result other than a cancel or a new connection just tries again.
            const drv::Result accepted = socket.accept(thr::kInfinite, stopEvent.handle());
            if (accepted == drv::Result::Cancelled) return;
            if (accepted != drv::Result::Data) continue;
            connected();
        }
        std::vector<uint8_t> bytes;
        try {
            // The first read waits without limit; later reads use a zero time-out, taking only
            // what is already written.
            Received received = socket.receiveBulkOut(bytes, thr::kInfinite, stopEvent.handle());
            // Whatever else the program has written is answered in the same burst: a second data
            // available may reach it before its bulk reader has taken the first.
            while (received == Received::Message) {
                readyAt = Clock::now();
                onWrite(std::move(bytes));
                received = socket.receiveBulkOut(bytes, 0, stopEvent.handle());
            }
            // A cancel ends serve; a closed connection goes back to accepting.
            if (received == Received::Cancelled) return;
            if (received == Received::Closed) {
                gone("program closed the unit");
                continue;
            }
            // Only reached when no further message was waiting, so answers to every write taken in
            // this pass leave in one burst.
            flushBurst();
            // The next screen is made while the program works on this one.
            screens.prepare();
        } catch (const ProgramGone& reason) {
            socket.disconnect();
            gone(reason.why);
        } catch (const drv::Exception_t& error) {
            // Only a broken program writes on a pipe that is not its own.
            if (error.errorCode != EPROTO) throw;
            // Any other driver error propagates out of serve.
            violation("a message on a pipe other than bulk out");
            socket.disconnect();
            gone("unit dropped the program");
        }
    }
}

// Drops the half-gathered transfer, queued answers, session and the one-time cut of the last
// program; the record keeps counting connections.
void UsbUnit_t::Engine::connected() {
    transfer.clear();
    burst.clear();
    session = false;
    cutDone = false;
    update([](UsbUnitRecord& r) {
        ++r.connections;
        r.connected = true;
        r.sessionStarted = false;
    });
    event("program opened the unit");
}

void UsbUnit_t::Engine::gone(const std::string& why) {
    if (!transfer.empty()) event("program left in the middle of a transfer of " + std::to_string(transfer.size()) + " bytes");
    update([](UsbUnitRecord& r) {
        r.connected = false;
        r.sessionStarted = false;
    });
    event(why);
}

// With 64-byte bulk-out packets, a write of 128 bytes leaves the transfer open, a following write
// of 10 bytes ends it at 138 bytes, and a zero-length write ends one that stopped on a packet
// boundary; with a packet size of 0 every write ends a transfer.
void UsbUnit_t::Engine::onWrite(std::vector<uint8_t> bytes) {
    keep([&](UsbUnitRecord& r) { r.bulkOutWrites.push_back(static_cast<uint32_t>(bytes.size())); });
    if (bytes.empty()) {
        if (transfer.empty()) return violation("zero-length write that ends no transfer");
        return endTransfer();
    }
    const std::size_t length = bytes.size();
    transfer.insert(transfer.end(), bytes.begin(), bytes.end());
    // A write of whole bulk-out packets leaves the transfer open, as on the bus.
    const uint16_t packetSize = config.bulkOutPacketSize;
    if (packetSize == 0 || length % packetSize != 0) endTransfer();
}

// Walks the packets the transfer holds, each header's size field giving the offset of the next; a
// short or overrunning header ends the walk with a violation, dropping the rest.
void UsbUnit_t::Engine::endTransfer() {
    const std::vector<uint8_t> bytes = std::move(transfer);
    transfer.clear();
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t left = bytes.size() - at;
        if (left < usb::kHeaderSize) {
            return violation("transfer of " + std::to_string(left) + " bytes, shorter than a header");
        }
        const uint8_t* header = bytes.data() + at;
        const uint32_t size = Le32(header + 8);
        // left is at least a header here, so the subtraction cannot wrap.
        if (size > left - usb::kHeaderSize) {
            return violation("header gives " + std::to_string(size) + " data bytes, the transfer carries " +
                             std::to_string(left - usb::kHeaderSize));
        }
        // More than one packet in a transfer is noted but each is still handled.
        if (at > 0) violation("two packets in one transfer (a zero-length write missing?)");
        const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(at + usb::kHeaderSize);
        onPacket(header[0], static_cast<uint16_t>(header[4] | header[5] << 8), {data, data + size});
        at += usb::kHeaderSize + size;
    }
}

// The silent fault is checked first, so it swallows transport packets too; transport packets need
// no session, application ones do.
void UsbUnit_t::Engine::onPacket(uint8_t type, uint16_t id, std::vector<uint8_t> data) {
    const std::string what = Describe(type, id, data.size());
    keep([&](UsbUnitRecord& r) { r.received.push_back({sinceStart(), Pipe::BulkOut, type, id, data}); });
    if (config.faults.silent) return event(what + " ignored (silent)");
    if (type == usb::kTransport) return onTransport(id);
    if (type != usb::kApplication) return violation(what);
    if (!session) return violation(what + " before the session started");
    if (config.faults.silentApplication) return event(what + " ignored (silent application)");
    onApplication(id, data);
}

// Start session answers with the configured unit id; size request answers with largestPacketSize;
// each has its own fault that suppresses the answer.
void UsbUnit_t::Engine::onTransport(uint16_t id) {
    switch (id) {
    case usb::kStartSession:
        if (config.faults.silentSessionStart) return event("start session ignored (silent session start)");
        event("session started");
        session = true;
        update([](UsbUnitRecord& r) { r.sessionStarted = true; });
        {
            std::vector<uint8_t> unitId;
            PutU32(unitId, config.unitId);
            sendInterrupt(usb::kTransport, usb::kSessionStarted, std::move(unitId));
        }
        return;
    case usb::kSizeRequest:
        if (config.faults.noSizeReply) return event("size request ignored (no size reply)");
        {
            std::vector<uint8_t> size;
            PutU32(size, config.largestPacketSize);
            sendInterrupt(usb::kTransport, usb::kSizeReply, std::move(size));
        }
        return;
    default:
        event("transport packet " + std::to_string(id) + " not understood");
    }
}

void UsbUnit_t::Engine::onApplication(uint16_t id, const std::vector<uint8_t>& data) {
    switch (id) {
    case packet::kProductRequest:
        answer(packet::kProductData, ProductDataPayload(config));
        if (config.reportCapabilities) answer(packet::kCapabilities, CapabilitiesPayload(config));
        return;
    // A data request gets no answer; only its length is checked.
    case packet::kDataRequest:
        if (data.size() != 2) violation("data request of " + std::to_string(data.size()) + " bytes");
        return;
    case packet::kCommand:
        return onCommand(data);
    case packet::kUnitNameRequest:
        if (!config.unitName) return event("unit name requested; none configured");
        return answer(packet::kUnitName, UnitNamePayload(*config.unitName));
    default:
        event(Describe(usb::kApplication, id, data.size()) + " not understood");
    }
}

void UsbUnit_t::Engine::onCommand(const std::vector<uint8_t>& data) {
    PayloadReader reader(data);
    const auto command = reader.u16();
    // No 16-bit command could be read from the payload.
    if (!command) return violation("command of " + std::to_string(data.size()) + " bytes");
    switch (*command) {
    case packet::kScreenCommand: {
        // The streaming fault replaces the screen with one oversized record packet.
        if (config.faults.streamAnnouncing) return streamAnnounced(packet::kScreenRecord, config.faults.streamAnnouncing);
        if (!screens.first()) return event("screen requested; this model has none");
        // The frame number is taken before take() advances the sequence, so the event and onScreen
        // report the frame actually sent.
        const uint32_t frame = screens.nextFrame();
        const std::shared_ptr<const ScreenTransfer> screen = screens.take();
        screenSent(screen, config.keepPackets);
        event("screen transfer: " + std::to_string(screen->records.size()) + " records, frame " +
              std::to_string(frame));
        if (config.onScreen) config.onScreen(frame, *screen);
        // Each record goes as a packet of its own, in order.
        for (const auto& screenRecord : screen->records) answer(packet::kScreenRecord, screenRecord);
        return;
    }
    case packet::kRegionCommand:
        if (!config.regionInfo) return event("region info requested; none configured");
        return answer(packet::kRegionInfo, RegionInfoPayload(*config.regionInfo));
    default:
        event("command " + std::to_string(*command) + " not understood");
    }
}

// On the interrupt pipe the answer leaves at once, otherwise it waits in the burst; the lying size
// field claims one byte more than the data has.
void UsbUnit_t::Engine::answer(uint16_t id, std::vector<uint8_t> data) {
    if (config.applicationOnInterrupt) {
        const auto lie = config.faults.lyingSizeField ? std::optional(static_cast<uint32_t>(data.size() + 1))
                                                      : std::nullopt;
        return sendInterrupt(usb::kApplication, id, std::move(data), lie);
    }
    burst.push_back({0, Pipe::BulkIn, usb::kApplication, id, std::move(data)});
}

void UsbUnit_t::Engine::sendInterrupt(uint8_t type, uint16_t id, std::vector<uint8_t> data,
                                      std::optional<uint32_t> sizeField) {
    std::vector<uint8_t> bytes = usb::EncodePacket(type, id, data, sizeField);
    // The two transport replies are never cut by the short-packet fault.
    const bool reply = type == usb::kTransport && (id == usb::kSessionStarted || id == usb::kSizeReply);
    // Recorded before sending, so a send that throws still leaves it in the record.
    keep([&](UsbUnitRecord& r) { r.sent.push_back({sinceStart(), Pipe::Interrupt, type, id, std::move(data)}); });
    if (config.faults.shortInterruptPacket && !reply && !cutDone) {
        cutDone = true;
        event(Describe(type, id, bytes.size() - usb::kHeaderSize) + " cut to " + std::to_string(kShortInterrupt) +
              " bytes (short interrupt packet)");
        return send(Pipe::Interrupt, bytes.data(), kShortInterrupt);
    }
    // A read that fills the pipe's 64 bytes leaves the packet open until a shorter one.
    std::size_t at = 0;
    // A 128-byte packet goes as 64 and 64, then a zero-length piece that ends it; 100 bytes go as
    // 64 and 36.
    do {
        const std::size_t piece = std::min(drv::kInterruptSize, bytes.size() - at);
        send(Pipe::Interrupt, bytes.data() + at, piece);
        at += piece;
        if (piece < drv::kInterruptSize) return;
    } while (true);
}

void UsbUnit_t::Engine::flushBurst() {
    if (burst.empty()) return;
    std::vector<UsbPacketRecord> packets = std::move(burst);
    burst.clear();
    // The data-available interrupt comes first; the program then reads bulk in for the queued
    // packets.
    sendInterrupt(usb::kTransport, usb::kDataAvailable, {});
    for (UsbPacketRecord& packet : packets) {
        const auto lie = config.faults.lyingSizeField ? std::optional(static_cast<uint32_t>(packet.data.size() + 1))
                                                      : std::nullopt;
        const std::vector<uint8_t> bytes = usb::EncodePacket(packet.type, packet.id, packet.data, lie);
        std::size_t at = 0;
        // As on the interrupt pipe, a packet that fills its last read is closed by a zero-length
        // piece.
        for (;;) {
            const std::size_t piece = std::min(drv::kMaxBulkTransfer, bytes.size() - at);
            send(Pipe::BulkIn, bytes.data() + at, piece);
            at += piece;
            if (piece < drv::kMaxBulkTransfer) break;
        }
        // Stamped after the last piece has gone, so atMs includes any pacing wait.
        packet.atMs = sinceStart();
        keep([&](UsbUnitRecord& r) { r.sent.push_back(std::move(packet)); });
    }
    // The program's bulk reader goes on reading until a read brings nothing.
    send(Pipe::BulkIn, nullptr, 0);
}

// flushBurst first, so answers already queued leave before the streamed packet.
void UsbUnit_t::Engine::streamAnnounced(uint16_t id, uint32_t announced) {
    flushBurst();
    event("packet " + std::to_string(id) + " announcing " + std::to_string(announced) + " data bytes, streamed");
    sendInterrupt(usb::kTransport, usb::kDataAvailable, {});
    // Never held whole: one read's worth at a time, the header in the first.
    std::vector<uint8_t> piece = usb::EncodePacket(usb::kApplication, id, {}, announced);
    piece.resize(drv::kMaxBulkTransfer, 0xA5);
    // 64-bit so that the header plus an announced length near 4 GiB does not wrap.
    uint64_t left = usb::kHeaderSize + uint64_t{announced};
    std::size_t last = 0;
    while (left > 0) {
        last = static_cast<std::size_t>(std::min<uint64_t>(left, drv::kMaxBulkTransfer));
        send(Pipe::BulkIn, piece.data(), last);
        left -= last;
        // After the first piece the header bytes are overwritten, so only the first read carries a
        // header and the rest is filler.
        std::fill_n(piece.begin(), usb::kHeaderSize, uint8_t{0xA5});
    }
    // A last piece that filled its read needs a zero-length piece to end the packet, then another
    // ends the burst, as in flushBurst.
    if (last == drv::kMaxBulkTransfer) send(Pipe::BulkIn, nullptr, 0);  // the packet's end
    send(Pipe::BulkIn, nullptr, 0);                                     // the burst's end
    event("packet " + std::to_string(id) + " streamed whole");
}

// Socket errors meaning the peer is gone and a 10-second time-out both become ProgramGone; a
// cancel becomes StopRequested; other errors propagate.
void UsbUnit_t::Engine::send(Pipe pipe, const uint8_t* bytes, std::size_t length) {
    if (config.paced) waitForBus(pipe, length);
    drv::Result result;
    try {
        result = pipe == Pipe::Interrupt ? socket.sendInterrupt(bytes, length, kSendTimeoutMs, stopEvent.handle())
                                         : socket.sendBulkIn(bytes, length, kSendTimeoutMs, stopEvent.handle());
    } catch (const drv::Exception_t& error) {
        if (error.errorCode == EPIPE || error.errorCode == ECONNRESET || error.errorCode == ENOTCONN) {
            throw ProgramGone{"program has gone"};
        }
        throw;
    }
    if (result == drv::Result::Cancelled) throw StopRequested{};
    if (result == drv::Result::Timeout) throw ProgramGone{"program stopped reading; let go"};
}

// Worked case: readyAt 5.3 ms after start gives frame 5, so the bulk slot is raised to at least
// 95; 1000 bytes are 16 packets, the last in slot 110, frame 5, and the send waits until 6 ms
// after start; 4096 bytes are 64 packets, ending in frame 8, due at 9 ms.
void UsbUnit_t::Engine::waitForBus(Pipe pipe, std::size_t length) {
    const bool interrupt = pipe == Pipe::Interrupt;
    const uint64_t perFrame = interrupt ? kInterruptPacketsPerFrame : kBulkPacketsPerFrame;
    // Even a zero-length send takes one packet slot.
    const uint64_t packets = std::max<uint64_t>(1, (length + kBusPacketSize - 1) / kBusPacketSize);
    uint64_t& slot = interrupt ? interruptSlot : bulkSlot;
    const auto readyFrame = static_cast<uint64_t>((readyAt - started) / kBusFrame);
    slot = std::max(slot, readyFrame * perFrame);
    const uint64_t lastFrame = (slot + packets - 1) / perFrame;
    slot += packets;
    const Clock::time_point due = started + (lastFrame + 1) * kBusFrame;
    // Waits on whole milliseconds may end a little late, never early; the next read's frames
    // were counted from readyAt all the same.
    for (;;) {
        // Rounding up keeps the wait from ending before due; a set stop event ends it with
        // StopRequested.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        if (left <= 0) return;
        if (thr::WaitForAny({thr::Waitable::Of(stopEvent)}, static_cast<uint32_t>(left))) throw StopRequested{};
    }
}

UsbUnit_t::UsbUnit_t(UsbUnitConfig config) : engine_(std::make_unique<Engine>(std::move(config))) {}

UsbUnit_t::~UsbUnit_t() { stop(); }

const std::string& UsbUnit_t::path() const { return engine_->socket.path(); }

const UsbUnitConfig& UsbUnit_t::config() const { return engine_->config; }

// Read under the mutex because the thread appends screens; before any is sent, the sequence's
// first screen is what will go first.
std::shared_ptr<const ScreenTransfer> UsbUnit_t::screen() const {
    std::lock_guard lock(engine_->mutex);
    const auto& sent = engine_->record.screens;
    return sent.empty() ? engine_->screens.first() : sent.back();
}

// A copy taken by the engine, so the caller may keep it while the thread goes on.
UsbUnitRecord UsbUnit_t::record() const { return engine_->snapshot(); }

bool UsbUnit_t::waitUntil(const std::function<bool(const UsbUnitRecord&)>& condition,
                          std::chrono::milliseconds timeout) const {
    return engine_->waitUntil(condition, timeout);
}

void UsbUnit_t::stop() { engine_->stop(); }

std::exception_ptr UsbUnit_t::failure() const { return engine_->failure(); }

}  // namespace sim
