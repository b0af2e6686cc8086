#include "spo/SPO_CommFile.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "spo/SPO_Exception.h"
#include "spo/SPO_Termios2.h"

namespace spo {

namespace {

// Serial hardware tolerates a few percent between the two ends; a driver that substitutes a
// rate further off than that would make the line unusable while reporting success.
constexpr uint32_t kRateTolerancePercent = 3;

// A terminal without modem lines or line counts (a pseudo-terminal) refuses those calls with one
// of these.
bool NotSupported(int error) { return error == ENOTTY || error == EINVAL; }

}  // namespace

uint32_t LineErrorsBetween(const LineCounters_t& before, const LineCounters_t& after) {
    uint32_t mask = 0;
    if (after.bufferOverrun != before.bufferOverrun) mask |= kRxOver;
    if (after.overrun != before.overrun) mask |= kOverrun;
    if (after.parity != before.parity) mask |= kRxParity;
    if (after.frame != before.frame) mask |= kFrame;
    if (after.brk != before.brk) mask |= kBreak;
    return mask;
}

void CommFile_t::open(const std::string& name) {
    close();
    win::Handle_t file(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) throw CommFileError_t(GLO_WHERE);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == -1) {
        if (errno == EWOULDBLOCK) throw CommFileError_t(GLO_WHERE, EBUSY);
        throw CommFileError_t(GLO_WHERE);
    }
    // Root gets past another program's exclusive mode; it must not take that program's port.
    int alreadyExclusive = 0;
    if (::ioctl(file.get(), TIOCGEXCL, &alreadyExclusive) == 0 && alreadyExclusive)
        throw CommFileError_t(GLO_WHERE, EBUSY);
    bool exclusive = true;
    if (::ioctl(file.get(), TIOCEXCL) == -1) {
        if (!NotSupported(errno)) throw CommFileError_t(GLO_WHERE);
        exclusive = false;  // not a terminal: the serial port finds that out
    }
    handle_ = std::move(file);
    exclusive_ = exclusive;
    haveCounters_ = false;
}

void CommFile_t::close() {
    if (!handle_.valid()) return;
    // The mode outlives this file while other files are open on the tty (the far end of a
    // pseudo-terminal keeps it), and would keep other users out.
    if (exclusive_) ::ioctl(handle_.get(), TIOCNXCL);
    exclusive_ = false;
    handle_.close();
}

bool CommFile_t::isTerminal() const {
    termios settings{};
    if (::tcgetattr(handle_.get(), &settings) == 0) return true;
    if (errno == ENOTTY) return false;
    throw CommFileError_t(GLO_WHERE);
}

void CommFile_t::getState(termios& settings) const {
    if (::tcgetattr(handle_.get(), &settings) == -1) throw CommFileError_t(GLO_WHERE);
}

void CommFile_t::setState(const termios& settings) {
    while (::tcsetattr(handle_.get(), TCSANOW, &settings) == -1)
        if (errno != EINTR) throw CommFileError_t(GLO_WHERE);
}

uint32_t CommFile_t::getBaudRate() const {
    uint32_t rate = 0;
    if (!termbits::GetBaudRate(handle_.get(), rate)) throw CommFileError_t(GLO_WHERE);
    return rate;
}

void CommFile_t::setBaudRate(uint32_t rate) {
    if (!termbits::SetBaudRate(handle_.get(), rate)) throw CommFileError_t(GLO_WHERE);
    const uint64_t actual = getBaudRate();
    const uint64_t difference = actual > rate ? actual - rate : rate - actual;
    if (difference * 100 > uint64_t{rate} * kRateTolerancePercent) throw CommFileError_t(GLO_WHERE, EINVAL);
}

void CommFile_t::raiseModemLines() {
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(handle_.get(), TIOCMBIS, &lines) == -1 && !NotSupported(errno)) throw CommFileError_t(GLO_WHERE);
}

void CommFile_t::purge() {
    if (::tcflush(handle_.get(), TCIOFLUSH) == -1) throw CommFileError_t(GLO_WHERE);
}

void CommFile_t::purgeOutput() {
    if (::tcflush(handle_.get(), TCOFLUSH) == -1) throw CommFileError_t(GLO_WHERE);
}

void CommFile_t::drain() {
    while (::tcdrain(handle_.get()) == -1 && errno == EINTR) {
    }
}

size_t CommFile_t::inputQueued() const {
    int count = 0;
    if (::ioctl(handle_.get(), FIONREAD, &count) == -1) throw CommFileError_t(GLO_WHERE);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

size_t CommFile_t::outputQueued() const {
    int count = 0;
    if (::ioctl(handle_.get(), TIOCOUTQ, &count) == -1) throw CommFileError_t(GLO_WHERE);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

uint32_t CommFile_t::clearErrors() {
    serial_icounter_struct counts{};
    if (::ioctl(handle_.get(), TIOCGICOUNT, &counts) == -1) {
        if (NotSupported(errno)) return 0;
        throw CommFileError_t(GLO_WHERE);
    }
    const LineCounters_t now{static_cast<uint32_t>(counts.frame), static_cast<uint32_t>(counts.overrun),
                             static_cast<uint32_t>(counts.parity), static_cast<uint32_t>(counts.brk),
                             static_cast<uint32_t>(counts.buf_overrun)};
    const uint32_t mask = haveCounters_ ? LineErrorsBetween(counters_, now) : 0;
    counters_ = now;
    haveCounters_ = true;
    return mask;
}

bool CommFile_t::hungUp() const {
    pollfd entry{handle_.get(), 0, 0};  // hang-up and error are always reported
    for (;;) {
        const int result = ::poll(&entry, 1, 0);
        if (result == 0) return false;
        if (result == 1) {
            if (entry.revents & POLLNVAL) throw CommFileError_t(GLO_WHERE, EBADF);
            return (entry.revents & (POLLHUP | POLLERR)) != 0;
        }
        if (errno != EINTR) throw CommFileError_t(GLO_WHERE);
    }
}

}  // namespace spo
