// A pseudo-terminal: the master side for a program that plays the far end of a serial line,
// and the path of the slave side that a serial port opens.
//
// It keeps the slave side open itself, so the master never reads end-of-file or EIO between two
// programs' connections, and it watches the slave device node for opens and closes by others,
// so that it knows whether anybody is at the other end of the "cable". Like a cable with nothing
// plugged in, bytes written while no other program has the slave open are lost, and so are bytes
// still unread by a program that closed it. One thread uses an object; failed system calls raise
// win::Error_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "glo/GLO_NonCopyable.h"
#include "win/WIN_Handle.h"

namespace spo {

class PseudoTerminal_t : glo::NonCopyable_t {
public:
    enum ReadResult { Data = 0, Timeout = 1, Cancelled = 2 };

    // Opens a new master side in raw mode, 8 data bits at 9600 baud; the slave path is slavePath().
    PseudoTerminal_t();

    const std::string& slavePath() const { return slavePath_; }
    int handle() const { return master_.get(); }

    // Up to `capacity` bytes, waiting up to the time-out (ms; 0xFFFFFFFF: no limit) on the master
    // and the cancel event (a raw event handle; -1: none). A set cancel event wins over waiting
    // data and leaves them queued.
    ReadResult read(uint8_t* data, std::size_t capacity, std::size_t& count, uint32_t timeout, int cancelEvent);
    // Every byte, unless nobody has the slave open. A program that stops reading gets what fits
    // in the slave's queue within 2 s; the rest is lost, as in a receiver's overrun.
    void write(const uint8_t* bytes, std::size_t length);
    // The rate the slave side is set to now (what the other program configured), custom rates
    // included.
    uint32_t slaveBaudRate() const;
    // Whether the slave side is open by some program.
    bool slaveOpen() const;

    // How many times another program has opened the slave side so far: a change means a new
    // connection.
    uint32_t slaveOpenings() const;
    // Waits up to the time-out on the cancel event alone, still keeping track of the slave's
    // openers. False when the cancel event ended the wait.
    bool wait(uint32_t timeout, int cancelEvent);

private:
    // Takes the open and close notices of the slave node that have arrived.
    void takeNotices() const;

    win::Handle_t master_;
    win::Handle_t slaveHold_;
    win::Handle_t notices_;  // declared after slaveHold_: closed first, so our own close goes unseen
    std::string slavePath_;
    mutable uint32_t openers_ = 0;
    mutable uint32_t openings_ = 0;
};

}  // namespace spo
