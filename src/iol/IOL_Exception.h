// Link errors. A frame that cannot be decoded carries its dump as the message.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "glo/GLO_Exception.h"
#include "iol/IOL_Frame.h"

namespace iol {

class Exception_t : public glo::CommunicationsError_t {
public:
    using glo::CommunicationsError_t::CommunicationsError_t;
};

// A wait for a frame, packet or acknowledgement ran past its time-out. Empty message.
class Timeout_t : public Exception_t {
public:
    Timeout_t(const char* sourceFile, int32_t sourceLine) : Exception_t(sourceFile, sourceLine) {}
};

class BadFrame_t : public Exception_t {
public:
    BadFrame_t(const char* sourceFile, int32_t sourceLine, const Frame_t& frame);
};

class Abort_t : public Exception_t {
public:
    Abort_t(const char* sourceFile, int32_t sourceLine, int32_t abortCode)
        : Exception_t(sourceFile, sourceLine), code(abortCode) {}
    int32_t code;
};

// Bytes 16 a line: "0000: " offset, each byte as two hex digits and a blank, then two blanks
// and the bytes as characters ('.' when not printable); a short last line is padded.
void DumpBytes(std::ostream& out, std::span<const uint8_t> bytes);

// "Frame: (ID,DATA)\n", "ID: <id>\n" and the dump of the payload.
std::string FrameDump(const Frame_t& frame);

}  // namespace iol
