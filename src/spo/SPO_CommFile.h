// The open device file of a port, opened exclusively; CommFileError_t on failure.
//
// Exclusive means both a lock on the file (which root cannot bypass, unlike the tty's own
// exclusive mode) and the tty's exclusive mode, taken on open and given back on close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "glo/GLO_NonCopyable.h"
#include "win/WIN_Handle.h"

struct termios;

namespace spo {

// The driver's running counts of line errors.
struct LineCounters_t {
    uint32_t frame = 0;
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t brk = 0;
    uint32_t bufferOverrun = 0;
};

// The line-error flags of the counts that moved between two looks.
uint32_t LineErrorsBetween(const LineCounters_t& before, const LineCounters_t& after);

class CommFile_t : glo::NonCopyable_t {
public:
    CommFile_t() = default;
    ~CommFile_t() { close(); }

    // A port in use by another program fails with EBUSY.
    void open(const std::string& name);
    void close();
    bool isOpen() const { return handle_.valid(); }
    int handle() const { return handle_.get(); }

    // False when the file is not a terminal.
    bool isTerminal() const;
    void getState(termios& settings) const;
    void setState(const termios& settings);
    uint32_t getBaudRate() const;
    // A rate the device does not take (0, or one it would run far from) fails with EINVAL.
    void setBaudRate(uint32_t rate);
    // DTR and RTS up; a pseudo-terminal has no modem lines and ignores this.
    void raiseModemLines();
    // Discards both queues.
    void purge();
    // Discards what is waiting to be sent.
    void purgeOutput();
    // Waits until the output has left; a failure shows in the next call.
    void drain();

    size_t inputQueued() const;
    size_t outputQueued() const;
    // The line errors since the previous call, as flags; the first call after open only takes
    // the baseline. Always 0 on a driver that keeps no counts.
    uint32_t clearErrors();
    // The other end has gone (hang-up or error on the file).
    bool hungUp() const;

private:
    win::Handle_t handle_;
    bool exclusive_ = false;
    bool haveCounters_ = false;
    LineCounters_t counters_;
};

}  // namespace spo
