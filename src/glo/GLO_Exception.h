// The root of every failure the system raises. Each exception knows the module and line that
// raised it; that pair travels to the error report, so raises pass GLO_WHERE (or a fixed pair
// where a module and line are part of the contract).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The raising module and line, as two arguments.
#define GLO_WHERE __FILE_NAME__, __LINE__

namespace glo {

class Exception_t : public std::exception {
public:
    Exception_t(const char* sourceFile, int32_t sourceLine, std::string text = {})
        : file(sourceFile), line(sourceLine), message(std::move(text)) {}
    ~Exception_t() override = default;
    const char* what() const noexcept override { return message.c_str(); }

    const char* file;  // static text naming the module; never owned
    int32_t line;
    std::string message;
};

// An internal consistency check failed. Empty message.
class Assert_t : public Exception_t {
public:
    Assert_t(const char* sourceFile, int32_t sourceLine) : Exception_t(sourceFile, sourceLine) {}
};

// Base of every link and port error.
class CommunicationsError_t : public Exception_t {
public:
    using Exception_t::Exception_t;
};

// A value does not fit its field. Empty message.
class OutOfRange_t : public Exception_t {
public:
    OutOfRange_t(const char* sourceFile, int32_t sourceLine) : Exception_t(sourceFile, sourceLine) {}
};

class InvalidMBCharacter_t : public Exception_t {
public:
    using Exception_t::Exception_t;
};

class LocaleDoesNotExist_t : public Exception_t {
public:
    using Exception_t::Exception_t;
};

// A wait was ended by the worker's terminate event: a cancel, not an error. Empty message.
class Terminate_t : public Exception_t {
public:
    Terminate_t(const char* sourceFile, int32_t sourceLine) : Exception_t(sourceFile, sourceLine) {}
};

// Raises Assert_t at the caller's module and line when the condition is false.
inline void Check(bool condition, const char* sourceFile, int32_t sourceLine) {
    if (!condition) throw Assert_t(sourceFile, sourceLine);
}

}  // namespace glo
