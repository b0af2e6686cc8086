// Failed operating-system calls. The error code is the thread's errno, captured when the
// exception is built, so build it right at the failing call.
#pragma once

#include <cstdint>
#include <string>

#include "glo/GLO_Exception.h"

namespace win {

// "System Error Code: " + code + "\n" + the system's English text for it (empty when the
// system knows no text for the code).
std::string FormatErrorText(uint32_t code);

// The system's English text for the code alone; empty when it has none.
std::string SystemErrorText(uint32_t code);

// The calling thread's last error (errno).
uint32_t LastError();

class Error_t : public glo::Exception_t {
public:
    Error_t(const char* sourceFile, int32_t sourceLine);
    Error_t(const char* sourceFile, int32_t sourceLine, uint32_t code);

    uint32_t errorCode;
};

class FileError_t : public Error_t {
public:
    FileError_t(const char* sourceFile, int32_t sourceLine) : Error_t(sourceFile, sourceLine) {}
    FileError_t(const char* sourceFile, int32_t sourceLine, uint32_t code) : Error_t(sourceFile, sourceLine, code) {}
};

class RegError_t : public Error_t {
public:
    RegError_t(const char* sourceFile, int32_t sourceLine, const std::string& name, uint32_t code);
};

class MappedFileError_t : public Error_t {
public:
    MappedFileError_t(const char* sourceFile, int32_t sourceLine) : Error_t(sourceFile, sourceLine) {}
};

}  // namespace win
