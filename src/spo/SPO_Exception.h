// Serial port errors.
#pragma once

#include <cstdint>
#include <string>

#include "glo/GLO_Exception.h"

namespace spo {

class Exception_t : public glo::CommunicationsError_t {
public:
    using glo::CommunicationsError_t::CommunicationsError_t;
};

// The port could not be opened or configured: the system's code and text.
class CommFileError_t : public Exception_t {
public:
    CommFileError_t(const char* sourceFile, int32_t sourceLine);  // the thread's last error
    CommFileError_t(const char* sourceFile, int32_t sourceLine, uint32_t code);
    uint32_t errorCode;
};

// The line reported errors (break, framing, overrun, parity, ...), as a mask of line-error flags.
class CommError_t : public Exception_t {
public:
    CommError_t(const char* sourceFile, int32_t sourceLine, uint32_t mask);
    uint32_t errorMask;
};

// The name opened is not a serial port. Empty message.
class NoSuchCommPort_t : public Exception_t {
public:
    NoSuchCommPort_t(const char* sourceFile, int32_t sourceLine) : Exception_t(sourceFile, sourceLine) {}
};

// Line-error flags.
constexpr uint32_t kRxOver = 0x0001, kOverrun = 0x0002, kRxParity = 0x0004, kFrame = 0x0008, kBreak = 0x0010,
                   kTxFull = 0x0100, kParallelTimeout = 0x0200, kIoError = 0x0400, kNotSelected = 0x0800,
                   kOutOfPaper = 0x1000, kMode = 0x8000;

// The text of the first line error in the mask, in the order of their severity.
std::string LineErrorText(uint32_t mask);

}  // namespace spo
