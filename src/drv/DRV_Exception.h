// Failures of the USB driver stand-in. Each carries an errno-like code, captured where the
// failure is seen; the message is the system's text for it.
#pragma once

#include <cerrno>
#include <cstdint>

#include "glo/GLO_Exception.h"

namespace drv {

class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* sourceFile, int32_t sourceLine);  // the thread's errno
    Exception_t(const char* sourceFile, int32_t sourceLine, uint32_t code);

    uint32_t errorCode;
};

// The unit is someone else's: another program has claimed it (or, rarely, this program has
// held it longer than an opening waits). Not a fault of the unit or of this program; EBUSY.
class UnitBusy_t : public Exception_t {
public:
    UnitBusy_t(const char* sourceFile, int32_t sourceLine) : Exception_t(sourceFile, sourceLine, EBUSY) {}
};

}  // namespace drv
