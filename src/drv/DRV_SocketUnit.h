// The unit's end of the socket wire (DRV_SocketWire.h), for a simulated unit: it listens on its
// socket, takes one program at a time, says hello with its configured answers to the two
// queries, receives bulk-out messages and sends bulk-in and interrupt-in messages. It carries
// bytes only; what they mean is the simulated unit's business. While it serves one program it
// answers every other at once with "busy", as a claimed USB unit refuses a second claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drv/DRV_Device.h"
#include "drv/DRV_SocketWire.h"
#include "glo/GLO_NonCopyable.h"
#include "win/WIN_Handle.h"

namespace drv {

struct UnitAnswers {
    uint32_t interfaceVersion = 1;
    uint16_t bulkOutPacketSize = 64;
};

class SocketUnit_t : glo::NonCopyable_t {
public:
    enum class Received { Message, Timeout, Cancelled, Closed };

    // Listens on the path. The socket gets its name only once it listens, so that whoever sees
    // it appear can connect. A socket file left there by a unit that has gone is replaced;
    // EADDRINUSE when a live unit or anything else holds the name. The file is removed on
    // destruction.
    SocketUnit_t(std::string socketPath, UnitAnswers unitAnswers);
    ~SocketUnit_t();

    const std::string& path() const { return path_; }
    // Waits for a program to connect, dropping the previous one, and says hello.
    Result accept(uint32_t timeout, int cancelEvent);
    bool connected() const { return connection_.valid(); }
    // Ends the connection: the program sees the unit go away.
    void disconnect() { connection_.close(); }

    // The next bulk-out message (possibly empty: a zero-length write). Closed: the program has
    // gone, and the connection is dropped. A message on another pipe raises EPROTO.
    Received receiveBulkOut(std::vector<uint8_t>& bytes, uint32_t timeout, int cancelEvent);
    // One bulk read's answer (0 to 4096 bytes) and one interrupt read's answer (0 to 64 bytes);
    // longer ones raise EMSGSIZE. ENOTCONN without a program; EPIPE when it has gone.
    Result sendBulkIn(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent);
    Result sendInterrupt(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent);

private:
    // Waits for `ready` (1), the cancel event (0) or the time-out (nothing), answering meanwhile
    // every program that knocks with "busy".
    std::optional<std::size_t> waitServing(thr::Waitable ready, uint32_t timeout, int cancelEvent);
    void refuseWaiting();
    Result send(wire::Tag tag, const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent);

    std::string path_;
    UnitAnswers answers_;
    win::Handle_t listener_;
    win::Handle_t connection_;
};

}  // namespace drv
