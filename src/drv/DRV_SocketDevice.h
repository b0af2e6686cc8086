// The program's end of a simulated unit: one connection to the unit's socket (see
// DRV_SocketWire.h). Both reader pipes share the connection: whichever reader drains the socket
// files each message under its own pipe, so a reader never takes the other pipe's data.
// A bulk-in message longer than a read's capacity is delivered over successive reads.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "drv/DRV_Device.h"
#include "thr/THR_Event.h"
#include "win/WIN_Handle.h"

namespace drv {

class SocketDevice_t final : public Device_t {
public:
    // Connects and waits up to `helloTimeout` ms for the unit's hello. ECONNREFUSED: no unit
    // listens there; drv::UnitBusy_t: another program holds it; ETIMEDOUT: it never said
    // hello; EPROTO: its first message was neither.
    explicit SocketDevice_t(const std::string& socketPath, uint32_t helloTimeout = 3000);

    uint32_t interfaceVersion() override { return version_; }
    uint16_t bulkOutPacketSize() override { return packetSize_; }
    Result readInterrupt(uint8_t (&buffer)[kInterruptSize], std::size_t& count, uint32_t timeout,
                         int cancelEvent) override;
    Result readBulk(uint8_t* buffer, std::size_t capacity, std::size_t& count, uint32_t timeout,
                    int cancelEvent) override;
    Result writeBulk(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) override;

private:
    struct Inbox {
        std::deque<std::vector<uint8_t>> messages;
        std::size_t offset = 0;         // into the oldest message, which a smaller read has begun
        thr::Event_t ready{true, false};  // set while a message waits
    };

    Result read(Inbox& inbox, uint8_t* buffer, std::size_t capacity, std::size_t& count, uint32_t timeout,
                int cancelEvent);
    // Files every waiting message; the caller holds mutex_.
    void drainLocked();

    win::Handle_t socket_;
    uint32_t version_ = 0;
    uint16_t packetSize_ = 0;
    std::mutex mutex_;
    Inbox bulk_, interrupt_;
    uint32_t failure_ = 0;  // the error that ended the connection; raised once the inboxes are empty
};

}  // namespace drv
