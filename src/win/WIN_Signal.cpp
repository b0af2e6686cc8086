/*
 * Turns SIGINT and SIGTERM into readable events: the constructor blocks them and opens a signalfd,
 * wait polls it together with standard input when asked, and the destructor closes the descriptor
 * before restoring the saved signal mask.
 */
#include "win/WIN_Signal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "win/WIN_Error.h"

namespace win {

namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

// fcntl on descriptor 0 tests whether standard input is open at all; a closed one is never polled.
TerminationWatch_t::TerminationWatch_t(bool watchInput) : watchInput_(watchInput && ::fcntl(0, F_GETFD) != -1) {
    const sigset_t set = TerminationSignals();
    // pthread_sigmask reports failure as its return value, not through errno; the previous mask is
    // kept for the destructor.
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, &savedMask_); error != 0) {
        throw Error_t(GLO_WHERE, static_cast<uint32_t>(error));
    }
    signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals_.valid()) {
        // Taken before the mask is restored, which could change errno.
        const uint32_t code = LastError();
        ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        throw Error_t(GLO_WHERE, code);
    }
}

TerminationWatch_t::~TerminationWatch_t() {
    try {
        signals_.reset();
    } catch (...) {
        // The descriptor is released either way.
    }
    ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
}

int TerminationWatch_t::takeSignal() {
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t length = ::read(signals_.get(), &info, sizeof info);
        if (length == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
        if (length == -1 && errno == EINTR) continue;
        // With the descriptor non-blocking, EAGAIN means no signal is pending and gives 0.
        if (length == -1 && errno != EAGAIN) throw Error_t(GLO_WHERE);
        return 0;
    }
}

int TerminationWatch_t::wait() {
    for (;;) {
        pollfd entries[2] = {{signals_.get(), POLLIN, 0}, {0, POLLIN, 0}};
        // The second entry is passed to poll only when input is watched; -1 waits without a time
        // limit.
        const int result = ::poll(entries, watchInput_ ? 2 : 1, -1);
        if (result == -1) {
            if (errno == EINTR) continue;
            throw Error_t(GLO_WHERE);
        }
        if (entries[0].revents & POLLIN) {
            signalfd_siginfo info{};
            const ssize_t length = ::read(signals_.get(), &info, sizeof info);
            if (length == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
            // EAGAIN or EINTR just sends the loop back to poll.
            if (length == -1 && errno != EAGAIN && errno != EINTR) throw Error_t(GLO_WHERE);
        }
        // Any revents counts, so a hang-up or error on input also leads to the read below.
        if (watchInput_ && entries[1].revents) {
            char ignored[256];
            const ssize_t length = ::read(0, ignored, sizeof ignored);
            // End of input, or an input that can no longer be read: either way nobody is left
            // to talk to us through it.
            if (length == 0 || (length == -1 && errno != EAGAIN && errno != EINTR)) return 0;
        }
    }
}

}  // namespace win
