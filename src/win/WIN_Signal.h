// Termination requests to a console program: SIGINT and SIGTERM, taken as messages on a
// descriptor instead of ending the process, and optionally the end of its standard input.
#pragma once

#include <csignal>

#include "glo/GLO_NonCopyable.h"
#include "win/WIN_Handle.h"

namespace win {

class TerminationWatch_t : glo::NonCopyable_t {
public:
    // Blocks SIGINT and SIGTERM in the calling thread, and so in the threads it starts from now
    // on: make it before any other thread. With watchInput, the end of standard input is a
    // request too; a standard input that is not open is not watched.
    explicit TerminationWatch_t(bool watchInput);
    // Unblocks the signals again; one that is pending then takes its usual course.
    ~TerminationWatch_t();

    // Waits for a request: the signal's number, or 0 when standard input ended. Input that
    // arrives meanwhile is read and ignored.
    int wait();

    // The signals' descriptor, for a wait on several objects; readable while a signal is pending.
    int signalHandle() const { return signals_.get(); }
    // The pending signal's number, or 0 when none is pending. Does not wait.
    int takeSignal();

private:
    Handle_t signals_;
    bool watchInput_;
    sigset_t savedMask_{};
};

}  // namespace win
