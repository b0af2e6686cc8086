// Failures of the cross-thread call machinery, kept apart from every other failure.
#pragma once

#include <cstdint>

#include "glo/GLO_Exception.h"

namespace dio {

// A rule of the cross-thread machinery was broken. Empty message.
class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* sourceFile, int32_t sourceLine) : glo::Exception_t(sourceFile, sourceLine) {}

protected:
    Exception_t(const char* sourceFile, int32_t sourceLine, std::string text)
        : glo::Exception_t(sourceFile, sourceLine, std::move(text)) {}
};

// A system call of the machinery failed; the message is the system's text alone.
class WindowsError_t : public Exception_t {
public:
    WindowsError_t(const char* sourceFile, int32_t sourceLine);
    WindowsError_t(const char* sourceFile, int32_t sourceLine, uint32_t code);

    uint32_t errorCode;
};

// Caught by a worker's outermost handler to end quietly.
struct ExitThread_t {};

inline void Check(bool condition, const char* sourceFile, int32_t sourceLine) {
    if (!condition) throw Exception_t(sourceFile, sourceLine);
}

}  // namespace dio
