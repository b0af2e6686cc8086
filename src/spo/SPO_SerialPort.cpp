#include "spo/SPO_SerialPort.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "spo/SPO_Exception.h"
#include "thr/THR_Deadline.h"
#include "thr/THR_Event.h"
#include "win/WIN_Error.h"

namespace spo {

namespace {

tcflag_t CharacterSize(uint8_t byteSize) {
    switch (byteSize) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        case 8: return CS8;
        default: throw CommFileError_t(GLO_WHERE, EINVAL);
    }
}

// Parity as numbered by the callers: none, odd, even, mark, space.
tcflag_t ParityFlags(uint8_t parity) {
    switch (parity) {
        case 0: return 0;
        case 1: return PARENB | PARODD;
        case 2: return PARENB;
        case 3: return PARENB | PARODD | CMSPAR;
        case 4: return PARENB | CMSPAR;
        default: throw CommFileError_t(GLO_WHERE, EINVAL);
    }
}

// One, one and a half, two; the half is not to be had here.
tcflag_t StopBitFlags(uint8_t stopBits) {
    switch (stopBits) {
        case 0: return 0;
        case 2: return CSTOPB;
        default: throw CommFileError_t(GLO_WHERE, EINVAL);
    }
}

void Configure(termios& settings, const OpenParams& params) {
    ::cfmakeraw(&settings);
    // Parity is sent but not checked, and no byte of the stream is taken as flow control
    // unless asked for.
    settings.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (params.xonXoff) settings.c_iflag |= IXON | IXOFF;
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD | CharacterSize(params.byteSize) | ParityFlags(params.parity) |
                        StopBitFlags(params.stopBits);
    if (params.ctsRtsHandshake) settings.c_cflag |= CRTSCTS;
    settings.c_cc[VSTART] = params.xonChar;
    settings.c_cc[VSTOP] = params.xoffChar;
    // A read takes what is queued and never blocks; waiting is done by poll.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

constexpr uint32_t kDrainPollMs = 1;

// Until just past the time-out, so that the deadline has expired when the wait ends.
uint32_t WaitTime(const thr::Deadline_t& deadline) {
    const uint32_t remaining = deadline.remaining();
    if (remaining == thr::kInfinite) return thr::kInfinite;
    return std::min(remaining, thr::kInfinite - 2) + 1;
}

}  // namespace

void SerialPort_t::open(const OpenParams& params) {
    try {
        file_.open(params.portName);
        if (!file_.isTerminal()) throw NoSuchCommPort_t(GLO_WHERE);
        termios settings{};
        file_.getState(settings);
        Configure(settings, params);
        file_.setState(settings);
        file_.setBaudRate(params.baudRate);
        file_.raiseModemLines();
        file_.purge();
        file_.clearErrors();
    } catch (...) {
        file_.close();
        throw;
    }
}

SerialPort_t::ReadResult SerialPort_t::read(const uint8_t*& data, std::size_t& count, uint32_t timeout,
                                            int cancelEvent) {
    const thr::Deadline_t deadline(timeout);
    bool portSignalled = false;
    for (;;) {
        if (const uint32_t mask = file_.clearErrors()) throw CommError_t(GLO_WHERE, mask);
        const size_t queued = std::min(file_.inputQueued(), kReadBufferSize);
        // Woken by the port with nothing to read: the other end has gone, and every further
        // wait would end at once.
        if (portSignalled && queued == 0 && file_.hungUp()) throw CommFileError_t(GLO_WHERE, EIO);
        if (thr::WaitForAny({thr::Waitable::EventHandle(cancelEvent)}, 0)) return Cancelled;
        if (queued > 0) {
            ssize_t got;
            do {
                got = ::read(file_.handle(), buffer_, queued);
            } while (got == -1 && errno == EINTR);
            if (got == -1) throw win::Error_t(GLO_WHERE);
            if (got == 0) throw CommFileError_t(GLO_WHERE, EIO);  // hung up since the count
            glo::Check(static_cast<size_t>(got) == queued, GLO_WHERE);
            data = buffer_;
            count = queued;
            return Data;
        }
        if (deadline.expired()) return Timeout;
        const auto woken = thr::WaitForAny(
            {thr::Waitable::EventHandle(cancelEvent), thr::Waitable::Descriptor(file_.handle(), POLLIN)},
            WaitTime(deadline));
        portSignalled = woken == 1u;
    }
}

bool SerialPort_t::write(const uint8_t* bytes, std::size_t length, int cancelEvent) {
    const auto cancelled = [&] {
        file_.purgeOutput();
        return false;
    };
    std::size_t written = 0;
    while (written < length) {
        const ssize_t result = ::write(file_.handle(), bytes + written, length - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
            continue;
        }
        if (result == -1 && errno == EINTR) continue;
        if (result == -1 && errno != EAGAIN) throw win::Error_t(GLO_WHERE);
        // The output queue is full: wait for room. A hang-up ends the wait and fails the write.
        const auto woken = thr::WaitForAny(
            {thr::Waitable::EventHandle(cancelEvent), thr::Waitable::Descriptor(file_.handle(), POLLOUT)},
            thr::kInfinite);
        if (woken == 0u) return cancelled();
    }
    // The queue has no readiness to wait for as it empties; it is looked at once a millisecond,
    // as reads are, and what sits in the device itself after that leaves within a few bytes' time.
    while (file_.outputQueued() > 0)
        if (thr::WaitForAny({thr::Waitable::EventHandle(cancelEvent)}, kDrainPollMs)) return cancelled();
    file_.drain();
    if (const uint32_t mask = file_.clearErrors()) throw CommError_t(GLO_WHERE, mask);
    glo::Check(file_.outputQueued() == 0, GLO_WHERE);
    return true;
}

uint32_t SerialPort_t::getBaudRate() const { return file_.getBaudRate(); }

void SerialPort_t::setBaudRate(uint32_t rate) { file_.setBaudRate(rate); }

SerialPort_t::Access SerialPort_t::check(const std::string& name) {
    const auto refused = [](uint32_t error) { return error == EBUSY || error == EACCES || error == EPERM; };
    struct stat info {};
    if (::stat(name.c_str(), &info) == -1)
        return refused(static_cast<uint32_t>(errno)) ? Access::Refused : Access::Unavailable;
    if (!S_ISCHR(info.st_mode)) return Access::NotAPort;
    try {
        CommFile_t file;
        file.open(name);
        return file.isTerminal() ? Access::Usable : Access::NotAPort;
    } catch (const CommFileError_t& e) {
        return refused(e.errorCode) ? Access::Refused : Access::Unavailable;
    }
}

bool SerialPort_t::exists(const std::string& name) {
    const Access access = check(name);
    return access == Access::Usable || access == Access::Refused;
}

}  // namespace spo
