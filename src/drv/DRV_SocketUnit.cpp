/*
 * Serves one simulated unit over a SOCK_SEQPACKET socket. The constructor binds the listener under
 * a temporary name and links it to the public path only once it listens. accept takes one program
 * and sends the hello built from the configured answers. The send and receive methods then use
 * connection_, which is the only per-program state. They throw ENOTCONN until an accept has
 * succeeded, and receiveBulkOut throws it again after it has seen the program close. Every wait
 * while serving goes through waitServing, so other programs that connect meanwhile get a busy
 * packet instead of queueing.
 */
#include "drv/DRV_SocketUnit.h"

#include <atomic>
#include <cerrno>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketWire.h"
#include "thr/THR_Deadline.h"

namespace drv {

namespace {

constexpr int kBacklog = 8;  // programs that may knock at once; each is told "busy" at once

// Only a socket nobody answers on may be replaced: never a live unit, never some other file.
bool IsAbandonedSocket(const std::string& path) {
    // lstat rather than stat, so a symlink at the path is never followed and counts as not
    // abandoned.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == -1 || !S_ISSOCK(info.st_mode)) return false;
    sockaddr_un address;
    wire::FillAddress(path, address);
    // The probe socket is non-blocking, so a live unit with a full backlog gives EAGAIN. That and
    // a successful connect both keep the name; only ECONNREFUSED marks it stale.
    win::Handle_t probe(wire::NewSocket());
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1 &&
           errno == ECONNREFUSED;
}

// A name beside the final one, for the socket until it listens.
std::string BindingName(const std::string& path) {
    // The process id and a shared counter keep names apart across processes and threads. For
    // example, pid 1234's second call on "/tmp/d/a.unit" gives "/tmp/d/.gb1234-1"; a path without
    // a slash uses ".".
    static std::atomic<uint32_t> counter{0};
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    return directory + "/.gb" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

SocketUnit_t::SocketUnit_t(std::string socketPath, UnitAnswers unitAnswers)
    : path_(std::move(socketPath)), answers_(unitAnswers) {
    // FillAddress throws ENAMETOOLONG for an oversized path before anything is created on disk.
    sockaddr_un address;
    wire::FillAddress(path_, address);
    const std::string binding = BindingName(path_);
    sockaddr_un bindingAddress;
    wire::FillAddress(binding, bindingAddress);
    listener_.reset(wire::NewSocket());
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&bindingAddress), sizeof bindingAddress) == -1)
        throw Exception_t(GLO_WHERE);
    // Removes the temporary name before rethrowing, so a failed constructor leaves only what was
    // at the path before. listener_ still closes through its handle's destructor.
    const auto fail = [&](const Exception_t& failure) {
        ::unlink(binding.c_str());
        throw failure;
    };
    if (::listen(listener_.get(), kBacklog) == -1) fail(Exception_t(GLO_WHERE));
    // A link never replaces what is there: a second unit cannot take a live unit's name.
    if (::link(binding.c_str(), path_.c_str()) == -1) {
        if (errno != EEXIST) fail(Exception_t(GLO_WHERE));
        if (!IsAbandonedSocket(path_)) fail(Exception_t(GLO_WHERE, EADDRINUSE));
        ::unlink(path_.c_str());
        if (::link(binding.c_str(), path_.c_str()) == -1) fail(Exception_t(GLO_WHERE));
    }
    ::unlink(binding.c_str());
}

SocketUnit_t::~SocketUnit_t() { ::unlink(path_.c_str()); }

Result SocketUnit_t::accept(uint32_t timeout, int cancelEvent) {
    // The previous program sees its connection closed before a new one is taken.
    connection_.close();
    const thr::Deadline_t deadline(timeout);
    for (;;) {
        // Checked before each attempt, so a set cancel event wins even over a program already
        // waiting.
        if (wire::IsSet(cancelEvent)) return Result::Cancelled;
        // The listener is non-blocking, so this gives EAGAIN when nobody waits. The new connection
        // is non-blocking too, which lets send and receive poll it.
        const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            connection_.reset(fd);
            break;
        }
        // ECONNABORTED is a program that gave up while queued; it and EINTR just loop.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            throw Exception_t(GLO_WHERE);
        const auto woken =
            wire::Wait(cancelEvent, thr::Waitable::Descriptor(listener_.get(), POLLIN), deadline.remaining());
        if (!woken) return Result::Timeout;
        if (*woken == 0) return Result::Cancelled;
    }
    const uint32_t v = answers_.interfaceVersion;
    const uint16_t size = answers_.bulkOutPacketSize;
    // Little-endian; for example, version 1 and size 64 give 01 00 00 00 40 00.
    const uint8_t hello[wire::kHelloSize] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24),
                                             uint8_t(size), uint8_t(size >> 8)};
    // Time-out 0 and no cancel event make one attempt; a Timeout result means no room and is
    // raised as EAGAIN.
    try {
        // A fresh connection has room for a hello.
        if (wire::Send(connection_.get(), wire::kHello, hello, sizeof hello, 0, -1) != Result::Data)
            throw Exception_t(GLO_WHERE, EAGAIN);
    } catch (const Exception_t& e) {
        // The program gave up before we came to it: wait for the next one.
        if (e.errorCode != EPIPE && e.errorCode != ECONNRESET) throw;
        connection_.close();
        // Retries with what is left of the deadline; each program that vanished before its hello
        // adds one level of recursion.
        return accept(deadline.remaining(), cancelEvent);
    }
    return Result::Data;
}

std::optional<std::size_t> SocketUnit_t::waitServing(thr::Waitable ready, uint32_t timeout, int cancelEvent) {
    const thr::Deadline_t deadline(timeout);
    std::vector<thr::Waitable> objects;
    if (cancelEvent >= 0) objects.push_back(thr::Waitable::EventHandle(cancelEvent));
    objects.push_back(ready);
    objects.push_back(thr::Waitable::Descriptor(listener_.get(), POLLIN));
    // WaitForAny's index is shifted so callers always see 0 cancel, 1 ready, 2 listener. Without a
    // cancel event, objects is {ready, listener}, so index 0 becomes 1 and index 1 becomes 2.
    const std::size_t first = cancelEvent >= 0 ? 0 : 1;
    for (;;) {
        const auto woken = thr::WaitForAny(objects, deadline.remaining());
        if (!woken) return std::nullopt;
        if (*woken + first < 2) return *woken + first;
        // A knock on the listener is answered and the wait resumes with the remaining time.
        refuseWaiting();
    }
}

void SocketUnit_t::refuseWaiting() {
    for (;;) {
        // Each knocking program's handle closes at the end of its iteration, so it sees busy
        // followed by the end of the connection.
        win::Handle_t knocking(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!knocking.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // EAGAIN means the queue is empty; any other error also stops refusing until the next
            // wake-up.
            return;  // none left (or none to be had: the next wait tries again)
        }
        try {
            // Time-out 0: if the socket has no room the busy packet is dropped; the close still
            // tells the program.
            wire::Send(knocking.get(), wire::kBusy, nullptr, 0, 0, -1);
        } catch (const Exception_t&) {
            // It has gone already.
        }
    }
}

Result SocketUnit_t::send(wire::Tag tag, const uint8_t* bytes, std::size_t length, uint32_t timeout,
                          int cancelEvent) {
    const thr::Deadline_t deadline(timeout);
    for (;;) {
        // Time-out 0 makes one attempt. A full socket returns Timeout, and then waitServing waits
        // for room while refusing other programs. EPIPE and other errors propagate as exceptions.
        const Result result = wire::Send(connection_.get(), tag, bytes, length, 0, cancelEvent);
        if (result != Result::Timeout) return result;
        const auto woken =
            waitServing(thr::Waitable::Descriptor(connection_.get(), POLLOUT), deadline.remaining(), cancelEvent);
        if (!woken) return Result::Timeout;
        if (*woken == 0) return Result::Cancelled;
    }
}

SocketUnit_t::Received SocketUnit_t::receiveBulkOut(std::vector<uint8_t>& bytes, uint32_t timeout,
                                                    int cancelEvent) {
    if (!connection_.valid()) throw Exception_t(GLO_WHERE, ENOTCONN);
    const thr::Deadline_t deadline(timeout);
    for (;;) {
        if (wire::IsSet(cancelEvent)) return Received::Cancelled;
        // TryReceive never blocks; when nothing is waiting, the loop waits for input or a knock.
        if (auto message = wire::TryReceive(connection_.get())) {
            if (message->closed) {
                // Dropping the connection makes connected() false, and later sends throw ENOTCONN.
                connection_.close();
                return Received::Closed;
            }
            // The connection is kept; the caller decides what a protocol error ends.
            if (message->tag != wire::kBulkOut) throw Exception_t(GLO_WHERE, EPROTO);
            bytes = std::move(message->payload);
            return Received::Message;
        }
        const auto woken =
            waitServing(thr::Waitable::Descriptor(connection_.get(), POLLIN), deadline.remaining(), cancelEvent);
        if (!woken) return Received::Timeout;
        if (*woken == 0) return Received::Cancelled;
    }
}

Result SocketUnit_t::sendBulkIn(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) {
    if (!connection_.valid()) throw Exception_t(GLO_WHERE, ENOTCONN);
    // Lengths above wire::kMaxPayload raise EMSGSIZE inside wire::Send.
    return send(wire::kBulkIn, bytes, length, timeout, cancelEvent);
}

Result SocketUnit_t::sendInterrupt(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) {
    if (!connection_.valid()) throw Exception_t(GLO_WHERE, ENOTCONN);
    // Checked here before anything is sent, because the wire itself would accept up to
    // kMaxPayload.
    if (length > kInterruptSize) throw Exception_t(GLO_WHERE, EMSGSIZE);
    return send(wire::kInterruptIn, bytes, length, timeout, cancelEvent);
}

}  // namespace drv
