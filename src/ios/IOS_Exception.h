// Serial link errors.
#pragma once

#include <cstdint>
#include <span>

#include "glo/GLO_Exception.h"

namespace ios {

class Exception_t : public glo::CommunicationsError_t {
public:
    using glo::CommunicationsError_t::CommunicationsError_t;
};

// A received block failed its checks: its first byte (the packet id byte) and its dump.
class BadRcvBlock_t : public Exception_t {
public:
    BadRcvBlock_t(const char* sourceFile, int32_t sourceLine, std::span<const uint8_t> block);
    uint8_t id;
};

// The other side answered a long-packet fragment with something other than a confirmation.
class TransAbort_t : public Exception_t {
public:
    TransAbort_t(const char* sourceFile, int32_t sourceLine) : Exception_t(sourceFile, sourceLine) {}
};

}  // namespace ios
