#include "drv/DRV_SocketUnit.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketWire.h"
#include "thr/THR_Deadline.h"

namespace drv {

namespace {

// Only a socket nobody answers on may be replaced: never a live unit, never some other file.
bool IsAbandonedSocket(const std::string& path, const sockaddr_un& address) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == -1 || !S_ISSOCK(info.st_mode)) return false;
    win::Handle_t probe(wire::NewSocket());
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1 &&
           errno == ECONNREFUSED;
}

}  // namespace

SocketUnit_t::SocketUnit_t(std::string socketPath, UnitAnswers unitAnswers)
    : path_(std::move(socketPath)), answers_(unitAnswers) {
    sockaddr_un address;
    wire::FillAddress(path_, address);
    listener_.reset(wire::NewSocket());
    const auto bind = [&] {
        return ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    if (!bind()) {
        if (errno != EADDRINUSE) throw Exception_t(GLO_WHERE);
        if (!IsAbandonedSocket(path_, address)) throw Exception_t(GLO_WHERE, EADDRINUSE);
        ::unlink(path_.c_str());
        if (!bind()) throw Exception_t(GLO_WHERE);
    }
    if (::listen(listener_.get(), 1) == -1) {
        const Exception_t failure(GLO_WHERE);
        ::unlink(path_.c_str());
        throw failure;
    }
}

SocketUnit_t::~SocketUnit_t() { ::unlink(path_.c_str()); }

Result SocketUnit_t::accept(uint32_t timeout, int cancelEvent) {
    connection_.close();
    const thr::Deadline_t deadline(timeout);
    for (;;) {
        if (wire::IsSet(cancelEvent)) return Result::Cancelled;
        const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            connection_.reset(fd);
            break;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            throw Exception_t(GLO_WHERE);
        const auto woken =
            wire::Wait(cancelEvent, thr::Waitable::Descriptor(listener_.get(), POLLIN), deadline.remaining());
        if (!woken) return Result::Timeout;
        if (*woken == 0) return Result::Cancelled;
    }
    const uint32_t v = answers_.interfaceVersion;
    const uint16_t size = answers_.bulkOutPacketSize;
    const uint8_t hello[wire::kHelloSize] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24),
                                             uint8_t(size), uint8_t(size >> 8)};
    // A fresh connection has room for a hello.
    if (wire::Send(connection_.get(), wire::kHello, hello, sizeof hello, 0, -1) != Result::Data)
        throw Exception_t(GLO_WHERE, EAGAIN);
    return Result::Data;
}

SocketUnit_t::Received SocketUnit_t::receiveBulkOut(std::vector<uint8_t>& bytes, uint32_t timeout,
                                                    int cancelEvent) {
    if (!connection_.valid()) throw Exception_t(GLO_WHERE, ENOTCONN);
    const thr::Deadline_t deadline(timeout);
    for (;;) {
        if (wire::IsSet(cancelEvent)) return Received::Cancelled;
        if (auto message = wire::TryReceive(connection_.get())) {
            if (message->closed) {
                connection_.close();
                return Received::Closed;
            }
            if (message->tag != wire::kBulkOut) throw Exception_t(GLO_WHERE, EPROTO);
            bytes = std::move(message->payload);
            return Received::Message;
        }
        const auto woken =
            wire::Wait(cancelEvent, thr::Waitable::Descriptor(connection_.get(), POLLIN), deadline.remaining());
        if (!woken) return Received::Timeout;
        if (*woken == 0) return Received::Cancelled;
    }
}

Result SocketUnit_t::sendBulkIn(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) {
    if (!connection_.valid()) throw Exception_t(GLO_WHERE, ENOTCONN);
    return wire::Send(connection_.get(), wire::kBulkIn, bytes, length, timeout, cancelEvent);
}

Result SocketUnit_t::sendInterrupt(const uint8_t* bytes, std::size_t length, uint32_t timeout, int cancelEvent) {
    if (!connection_.valid()) throw Exception_t(GLO_WHERE, ENOTCONN);
    if (length > kInterruptSize) throw Exception_t(GLO_WHERE, EMSGSIZE);
    return wire::Send(connection_.get(), wire::kInterruptIn, bytes, length, timeout, cancelEvent);
}

}  // namespace drv
