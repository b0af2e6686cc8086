/*
 * Talks to a simulated unit over a connected unix socket. The constructor waits for the unit's
 * hello; after that both readers share the socket and, under one mutex, file each arrived message
 * into a bulk or interrupt inbox. A reader takes from its own inbox, and otherwise sleeps on its
 * cancel event, its inbox's ready event and the socket, so whichever reader drains the socket
 * wakes the other. A receive failure is kept in failure_ for both readers. Writes go straight to
 * the socket.
 */
#include "drv/DRV_SocketDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketWire.h"
#include "thr/THR_Deadline.h"

namespace drv {

namespace {

// Little-endian: bytes 01 00 00 00 give 1. The top byte is widened before its shift so it does not
// shift into an int's sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

SocketDevice_t::SocketDevice_t(const std::string& socketPath, uint32_t helloTimeout) {
    sockaddr_un address;
    wire::FillAddress(socketPath, address);
    socket_.reset(wire::NewSocket());
    // A unix socket connects at once or not at all, also when non-blocking.
    if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1)
        throw Exception_t(GLO_WHERE);
    const thr::Deadline_t deadline(helloTimeout);
    for (;;) {
        if (!thr::WaitForAny({thr::Waitable::Descriptor(socket_.get(), POLLIN)}, deadline.remaining()))
            throw Exception_t(GLO_WHERE, ETIMEDOUT);
        const auto message = wire::TryReceive(socket_.get());
        // Woken without a whole message yet: wait again until the same deadline.
        if (!message) continue;
        if (message->closed) throw Exception_t(GLO_WHERE, ECONNRESET);
        // OpenSocket retries this a few times before giving up.
        if (message->tag == wire::kBusy && message->payload.empty()) throw UnitBusy_t(GLO_WHERE);
        if (message->tag != wire::kHello || message->payload.size() != wire::kHelloSize)
            throw Exception_t(GLO_WHERE, EPROTO);
        version_ = Le32(message->payload.data());
        // Little-endian as well: bytes 0x40 0x00 give 64.
        packetSize_ = uint16_t(message->payload[4] | message->payload[5] << 8);
        return;
    }
}

void SocketDevice_t::drainLocked() {
    // Both readers must learn of the end, also the one not waiting on the socket.
    const auto fail = [this](uint32_t code) {
        failure_ = code;
        bulk_.ready.set();
        interrupt_.ready.set();
    };
    // A failure, once set, ends draining for good.
    while (failure_ == 0) {
        std::optional<wire::Message> message;
        try {
            message = wire::TryReceive(socket_.get());
        } catch (const Exception_t& e) {
            fail(e.errorCode);
            throw;
        }
        // Nothing more waiting on the socket.
        if (!message) return;
        if (message->closed) return fail(ECONNRESET);
        Inbox* inbox = nullptr;
        if (message->tag == wire::kBulkIn) inbox = &bulk_;
        // An interrupt message longer than one interrupt read, or an unknown tag, is EPROTO.
        if (message->tag == wire::kInterruptIn && message->payload.size() <= kInterruptSize) inbox = &interrupt_;
        if (!inbox) return fail(EPROTO);
        inbox->messages.push_back(std::move(message->payload));
        inbox->ready.set();
    }
}

Result SocketDevice_t::read(Inbox& inbox, uint8_t* buffer, std::size_t capacity, std::size_t& count,
                            uint32_t timeout, int cancelEvent) {
    const thr::Deadline_t deadline(timeout);
    for (;;) {
        if (wire::IsSet(cancelEvent)) return Result::Cancelled;
        {
            std::lock_guard lock(mutex_);
            drainLocked();
            if (!inbox.messages.empty()) {
                const std::vector<uint8_t>& oldest = inbox.messages.front();
                // A message larger than the buffer is handed out in pieces: 100 bytes read with
                // capacity 64 give 64, then 36. An empty message returns Data with count 0.
                count = std::min(capacity, oldest.size() - inbox.offset);
                if (count) std::memcpy(buffer, oldest.data() + inbox.offset, count);
                inbox.offset += count;
                if (inbox.offset == oldest.size()) {
                    inbox.messages.pop_front();
                    inbox.offset = 0;
                    // Reset only when the inbox is empty, so a wait on it does not wake at once.
                    if (inbox.messages.empty()) inbox.ready.reset();
                }
                return Result::Data;
            }
            // Reached only with an empty inbox, so data filed before the failure are still
            // delivered.
            if (failure_) throw Exception_t(GLO_WHERE, failure_);
        }
        // The other reader may file our message between our look and this wait: its event wakes us.
        const thr::Waitable objects[] = {thr::Waitable::EventHandle(cancelEvent), thr::Waitable::Of(inbox.ready),
                                         thr::Waitable::Descriptor(socket_.get(), POLLIN)};
        const bool cancellable = cancelEvent >= 0;
        // Without a cancel event its slot is skipped, and index 0 is then the inbox's event. A
        // wake by the inbox or the socket goes round the loop again.
        const auto woken = thr::WaitForAny(std::span(objects).subspan(cancellable ? 0 : 1), deadline.remaining());
        if (!woken) return Result::Timeout;
        if (cancellable && *woken == 0) return Result::Cancelled;
    }
}

Result SocketDevice_t::readInterrupt(uint8_t (&buffer)[kInterruptSize], std::size_t& count, uint32_t timeout,
                                     int cancelEvent) {
    return read(interrupt_, buffer, kInterruptSize, count, timeout, cancelEvent);
}

Result SocketDevice_t::readBulk(uint8_t* buffer, std::size_t capacity, std::size_t& count, uint32_t timeout,
                                int cancelEvent) {
    // readInterrupt always asks for a full 64 bytes; a bulk read must ask for 1 to 4096.
    if (capacity == 0 || capacity > kMaxBulkTransfer) throw Exception_t(GLO_WHERE, EINVAL);
    return read(bulk_, buffer, capacity, count, timeout, cancelEvent);
}

Result SocketDevice_t::writeBulk(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) {
    // Takes no lock, so a write can run while a read is under way.
    return wire::Send(socket_.get(), wire::kBulkOut, bytes, length, timeout, cancelEvent);
}

}  // namespace drv
