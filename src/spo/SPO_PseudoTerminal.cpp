/*
 * Plays a serial device with a pseudo-terminal: this side reads and writes the master while other
 * programs open the slave path. The object keeps its own slave file open and watches the slave
 * path for opens and closes. From that watch, takeNotices counts current openers and total
 * openings, flushes stale input on each open and ends exclusive mode when the last opener leaves.
 * read, write, wait and the slave queries call takeNotices before they rely on those counts.
 */
#include "spo/SPO_PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "spo/SPO_Termios2.h"
#include "thr/THR_Deadline.h"
#include "thr/THR_Event.h"
#include "win/WIN_Error.h"

namespace spo {

namespace {

// How long write waits for a full master queue to drain; after that, the unsent bytes are dropped
// without an error.
constexpr uint32_t kOverrunWait = 2000;

// Raw mode at 9600 baud, one stop bit, no hardware flow control, receiver on and modem lines
// ignored, so the slave starts from known settings; any failure raises the system error.
void MakeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) == -1) throw win::Error_t(GLO_WHERE);
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    settings.c_cflag |= CREAD | CLOCAL;
    if (::cfsetspeed(&settings, B9600) == -1 || ::tcsetattr(fd, TCSANOW, &settings) == -1) {
        throw win::Error_t(GLO_WHERE);
    }
}

// read and write rely on the non-blocking mode to get EAGAIN instead of stalling.
void SetFlags(int fd) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == -1) throw win::Error_t(GLO_WHERE);
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) == -1) throw win::Error_t(GLO_WHERE);
}

}  // namespace

PseudoTerminal_t::PseudoTerminal_t() {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_.valid()) throw win::Error_t(GLO_WHERE);
    SetFlags(master_.get());
    if (::grantpt(master_.get()) == -1 || ::unlockpt(master_.get()) == -1) throw win::Error_t(GLO_WHERE);
    char name[128];
    // ptsname_r returns its error number instead of setting errno, so the number is passed on
    // explicitly.
    if (const int error = ::ptsname_r(master_.get(), name, sizeof name); error != 0) {
        throw win::Error_t(GLO_WHERE, static_cast<uint32_t>(error));
    }
    slavePath_ = name;
    // On the master these calls reach the slave's settings, which are the only ones there are.
    MakeRaw(master_.get());

    // This file is opened before the watch is added, so it is never counted as an opener;
    // takeNotices flushes input and ends exclusive mode through it.
    slaveHold_.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slaveHold_.valid()) throw win::Error_t(GLO_WHERE);
    notices_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notices_.valid()) throw win::Error_t(GLO_WHERE);
    if (::inotify_add_watch(notices_.get(), name, IN_OPEN | IN_CLOSE) == -1) throw win::Error_t(GLO_WHERE);
}

void PseudoTerminal_t::takeNotices() const {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The notice file is non-blocking: EAGAIN means the queue is empty and ends the drain.
        const ssize_t length = ::read(notices_.get(), buffer, sizeof buffer);
        if (length == -1) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return;
            throw win::Error_t(GLO_WHERE);
        }
        // Each record is a fixed header followed by len name bytes, so the cursor advances by
        // both.
        for (ssize_t at = 0; at < length;) {
            const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
            if (notice->mask & IN_OPEN) {
                ++openers_;
                ++openings_;
                // Whatever a former program left unread is not for this one.
                if (::tcflush(slaveHold_.get(), TCIFLUSH) == -1) throw win::Error_t(GLO_WHERE);
            } else if ((notice->mask & IN_CLOSE) && openers_ > 0) {
                // IN_CLOSE covers closes with and without writing; with the guard above, stray
                // closes cannot take the count below zero.
                if (--openers_ == 0) {
                    // Exclusive use outlives the program that asked for it while we hold the
                    // slave too, and would lock the next program out.
                    if (::ioctl(slaveHold_.get(), TIOCNXCL) == -1) throw win::Error_t(GLO_WHERE);
                }
            }
        }
    }
}

// Returns Data with count set on the first nonzero read, Cancelled when the cancel event is set,
// or Timeout. A wake for notices only, or a read with nothing (EAGAIN, EINTR, EIO), loops again on
// the remaining time.
PseudoTerminal_t::ReadResult PseudoTerminal_t::read(uint8_t* data, std::size_t capacity, std::size_t& count,
                                                    uint32_t timeout, int cancelEvent) {
    count = 0;
    const thr::Deadline_t deadline(timeout);
    std::vector<thr::Waitable> objects;
    if (cancelEvent >= 0) objects.push_back(thr::Waitable::EventHandle(cancelEvent));
    objects.push_back(thr::Waitable::Descriptor(master_.get(), POLLIN));
    objects.push_back(thr::Waitable::Descriptor(notices_.get(), POLLIN));
    // Index of the master in objects: 1 when the cancel event leads the list, else 0.
    const std::size_t first = cancelEvent >= 0 ? 1 : 0;
    for (;;) {
        const std::optional<std::size_t> signalled = thr::WaitForAny(objects, deadline.remaining());
        if (!signalled) return Timeout;
        if (cancelEvent >= 0 && *signalled == 0) return Cancelled;
        // Notices first: an open always comes before the bytes the opener writes.
        takeNotices();
        if (*signalled == first) {
            const ssize_t length = ::read(master_.get(), data, capacity);
            if (length > 0) {
                count = static_cast<std::size_t>(length);
                return Data;
            }
            if (length == -1 && errno != EAGAIN && errno != EINTR && errno != EIO) throw win::Error_t(GLO_WHERE);
        }
        // Checked after each wake, so a stream of notices alone cannot hold the loop past the
        // deadline.
        if (deadline.remaining() == 0) return Timeout;
    }
}

void PseudoTerminal_t::write(const uint8_t* bytes, std::size_t length) {
    takeNotices();
    // With no program on the slave the bytes are dropped, which also spares them the flush the
    // next opener would trigger.
    if (openers_ == 0) return;
    const thr::Deadline_t deadline(kOverrunWait);
    while (length > 0) {
        const ssize_t written = ::write(master_.get(), bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
            continue;
        }
        if (written == -1 && errno == EINTR) continue;
        if (written == -1 && errno != EAGAIN) throw win::Error_t(GLO_WHERE);
        // Waits for room on the remaining time; once kOverrunWait has passed, the unsent tail is
        // abandoned.
        if (!thr::WaitForAny({thr::Waitable::Descriptor(master_.get(), POLLOUT)}, deadline.remaining())) return;
    }
}

uint32_t PseudoTerminal_t::slaveBaudRate() const {
    uint32_t rate = 0;
    // Read through the master, which reaches the slave's settings, so this is the rate the opening
    // program set.
    if (!termbits::GetBaudRate(master_.get(), rate)) throw win::Error_t(GLO_WHERE);
    return rate;
}

bool PseudoTerminal_t::slaveOpen() const {
    takeNotices();
    return openers_ > 0;
}

uint32_t PseudoTerminal_t::slaveOpenings() const {
    takeNotices();
    // A count since construction that only grows; a caller can compare two readings to see whether
    // a program opened the slave in between.
    return openings_;
}

// Processes notices as they arrive for the whole timeout; returns false only when the cancel event
// is set, true once the time is over.
bool PseudoTerminal_t::wait(uint32_t timeout, int cancelEvent) {
    const thr::Deadline_t deadline(timeout);
    std::vector<thr::Waitable> objects{thr::Waitable::Descriptor(notices_.get(), POLLIN)};
    if (cancelEvent >= 0) objects.insert(objects.begin(), thr::Waitable::EventHandle(cancelEvent));
    for (;;) {
        const std::optional<std::size_t> signalled = thr::WaitForAny(objects, deadline.remaining());
        if (!signalled) return true;
        if (cancelEvent >= 0 && *signalled == 0) return false;
        takeNotices();
        if (deadline.remaining() == 0) return true;
    }
}

}  // namespace spo
