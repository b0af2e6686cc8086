// Failures of the USB driver stand-in. Each carries an errno-like code, captured where the
// failure is seen; the message is the system's text for it.
#pragma once

#include <cstdint>

#include "glo/GLO_Exception.h"

namespace drv {

class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* sourceFile, int32_t sourceLine);  // the thread's errno
    Exception_t(const char* sourceFile, int32_t sourceLine, uint32_t code);

    uint32_t errorCode;
};

}  // namespace drv
