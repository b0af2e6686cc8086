// The wire between the program and a simulated unit: one SOCK_SEQPACKET unix socket, whose
// listening end the unit binds. Each message is one packet of the socket:
//
//   byte 0      pipe tag
//   bytes 1...  payload
//
//   tag 1  hello          unit -> program  u32 interface version, u16 bulk-out packet size (both
//                                          little-endian); the unit's first message, sent on accept
//   tag 2  bulk out       program -> unit  one bulk write, 0 to 4096 bytes
//   tag 3  bulk in        unit -> program  one bulk read's answer, 0 to 4096 bytes
//   tag 4  interrupt in   unit -> program  one interrupt read's answer, 0 to 64 bytes
//   tag 5  busy           unit -> program  no payload; sent instead of the hello when another
//                                          program holds the unit, and the connection closed
//
// The tag byte keeps a zero-length transfer apart from the end of the connection. Anything else
// (unknown tag, oversized payload, a second hello) is a protocol error: EPROTO.
//
// Simulated units live in SimulatorDirectory() as "<name>.unit" sockets, so that they can be
// enumerated. A unit's socket gets that name only once it listens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/un.h>
#include <vector>

#include "drv/DRV_Device.h"
#include "thr/THR_Event.h"

namespace drv::wire {

enum Tag : uint8_t { kHello = 1, kBulkOut = 2, kBulkIn = 3, kInterruptIn = 4, kBusy = 5 };

constexpr std::size_t kHelloSize = 6;
constexpr std::size_t kMaxPayload = kMaxBulkTransfer;
constexpr const char* kUnitSuffix = ".unit";

// $TMPDIR (else /tmp)/glimmerbox-sim-<uid>: made with mode 0700 when missing, and refused when it
// is not the user's own private directory (win::FileError_t). For the simulator, which offers
// units there.
std::string SimulatorDirectory();
// Where that directory is, whether or not it is there.
std::string SimulatorDirectoryPath();
// The directory when it is there and the user's own private one; nothing otherwise, with the
// reason in `why`. Never creates anything: finding units must not leave traces, nor use a
// directory another user planted, where a socket could pose as a unit.
std::optional<std::string> ExistingSimulatorDirectory(std::string* why = nullptr);

// A new socket of the wire, non-blocking and close-on-exec.
int NewSocket();
// The address of a socket path; ENAMETOOLONG when the path does not fit one.
void FillAddress(const std::string& path, sockaddr_un& address);

// Sends one message whole, waiting for room in the socket.
Result Send(int socket, Tag tag, const uint8_t* payload, std::size_t length, uint32_t timeout, int cancelEvent);

struct Message {
    bool closed = false;  // the peer has gone
    uint8_t tag = 0;
    std::vector<uint8_t> payload;
};
// Receives one message without waiting; nothing when none is waiting. A packet longer than the
// largest message raises EPROTO; a reset connection counts as closed.
std::optional<Message> TryReceive(int socket);

// Waits for `ready` or the cancel event (which comes first): 0 cancel, 1 ready, nothing on time-out.
std::optional<std::size_t> Wait(int cancelEvent, thr::Waitable ready, uint32_t timeout);
// The cancel event is set (false for -1).
bool IsSet(int cancelEvent);

}  // namespace drv::wire
