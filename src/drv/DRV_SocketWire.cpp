/*
 * Provides the helpers both ends of the socket wire share. They find the per-user simulator
 * directory, make sockets and addresses, and send or take one tagged packet. Send retries on a
 * full socket until its deadline, watching the cancel event. TryReceive never waits; callers pair
 * it with Wait on the descriptor. Wait and IsSet fold the optional cancel event (-1 for none) into
 * one index scheme: 0 cancel, 1 ready.
 */
#include "drv/DRV_SocketWire.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "drv/DRV_Exception.h"
#include "thr/THR_Deadline.h"
#include "win/WIN_Error.h"
#include "win/WIN_Handle.h"
#include "win/WIN_TempDir.h"

namespace drv::wire {

namespace {

// The effective uid in the name gives each user a separate directory.
std::string SimulatorDirectoryName() { return "glimmerbox-sim-" + std::to_string(::geteuid()); }

}  // namespace

std::string SimulatorDirectory() {
    return win::PrivateDirectory_t(win::UserTempDirectory(), SimulatorDirectoryName()).path();
}

std::string SimulatorDirectoryPath() { return win::UserTempDirectory() + "/" + SimulatorDirectoryName(); }

std::optional<std::string> ExistingSimulatorDirectory(std::string* why) {
    const std::string path = SimulatorDirectoryPath();
    const auto refuse = [&](const std::string& reason) -> std::optional<std::string> {
        if (why) *why = path + ": " + reason;
        return std::nullopt;
    };
    // Opening first and checking with fstat on the same descriptor tests exactly what was opened.
    // O_NOFOLLOW makes a symlink fail with ELOOP.
    win::Handle_t directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid()) {
        const int error = errno;
        if (error == ENOENT) return refuse("not there (no simulated unit has been started)");
        if (error == ELOOP || error == ENOTDIR) return refuse("not a directory");
        return refuse(win::FormatErrorText(uint32_t(error)));
    }
    struct stat info {};
    if (::fstat(directory.get(), &info) == -1) return refuse(win::FormatErrorText(uint32_t(errno)));
    if (info.st_uid != ::geteuid()) return refuse("belongs to another user; not used");
    // Any group or other permission bit refuses: mode 0700 passes, 0750 or 0701 does not.
    if ((info.st_mode & 0077) != 0) return refuse("open to other users; not used");
    return path;
}

int NewSocket() {
    // SEQPACKET keeps packet boundaries, so one send is exactly one received message.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd == -1) throw Exception_t(GLO_WHERE);
    return fd;
}

void FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The limit leaves room for the terminating NUL, which memcpy copies too. An empty path is
    // also reported as ENAMETOOLONG.
    if (path.empty() || path.size() >= sizeof address.sun_path) throw Exception_t(GLO_WHERE, ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
}

bool IsSet(int cancelEvent) {
    // A zero time-out only polls the event.
    return cancelEvent >= 0 && thr::WaitForAny({thr::Waitable::EventHandle(cancelEvent)}, 0).has_value();
}

std::optional<std::size_t> Wait(int cancelEvent, thr::Waitable ready, uint32_t timeout) {
    if (cancelEvent < 0) {
        if (!thr::WaitForAny({ready}, timeout)) return std::nullopt;
        // Ready is reported as 1 even without a cancel event, so callers use one index scheme.
        return 1;
    }
    return thr::WaitForAny({thr::Waitable::EventHandle(cancelEvent), ready}, timeout);
}

Result Send(int socket, Tag tag, const uint8_t* payload, std::size_t length, uint32_t timeout, int cancelEvent) {
    if (length > kMaxPayload) throw Exception_t(GLO_WHERE, EMSGSIZE);
    const thr::Deadline_t deadline(timeout);
    uint8_t tagByte = tag;
    // Gathers the tag and payload into one packet without copying. With length 0 the payload part
    // is left out, so a busy packet is one byte and a null payload is never passed on.
    iovec parts[2] = {{&tagByte, 1}, {const_cast<uint8_t*>(payload), length}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = length ? 2 : 1;
    for (;;) {
        if (IsSet(cancelEvent)) return Result::Cancelled;
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of SIGPIPE.
        if (::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return Result::Data;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw Exception_t(GLO_WHERE);  // EPIPE: the peer has gone
        // With time-out 0 the deadline has already passed, so a full socket returns Timeout at
        // once.
        const auto woken = Wait(cancelEvent, thr::Waitable::Descriptor(socket, POLLOUT), deadline.remaining());
        if (!woken) return Result::Timeout;
        if (*woken == 0) return Result::Cancelled;
    }
}

std::optional<Message> TryReceive(int socket) {
    // One byte larger than the largest message, so only an oversized packet is truncated and
    // flagged with MSG_TRUNC.
    uint8_t buffer[1 + kMaxPayload];
    iovec part{buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &header, MSG_DONTWAIT);
    } while (got == -1 && errno == EINTR);
    Message message;
    if (got == -1) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        if (errno != ECONNRESET) throw Exception_t(GLO_WHERE);
        message.closed = true;
        return message;
    }
    // Every message holds its tag, so an empty packet is the end of the connection.
    if (got == 0) {
        message.closed = true;
        return message;
    }
    if (header.msg_flags & MSG_TRUNC) throw Exception_t(GLO_WHERE, EPROTO);
    message.tag = buffer[0];
    // For example, the 3-byte packet 02 AA BB gives tag 2 and payload AA BB.
    message.payload.assign(buffer + 1, buffer + got);
    return message;
}

}  // namespace drv::wire
