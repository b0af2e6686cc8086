/*
 * Builds system-call failures whose message is the system's text for the code, by default the last
 * error.
 */
#include "dio/DIO_Exception.h"

#include "win/WIN_Error.h"

namespace dio {

WindowsError_t::WindowsError_t(const char* sourceFile, int32_t sourceLine)
    : WindowsError_t(sourceFile, sourceLine, win::LastError()) {}

WindowsError_t::WindowsError_t(const char* sourceFile, int32_t sourceLine, uint32_t code)
    : Exception_t(sourceFile, sourceLine, win::SystemErrorText(code)), errorCode(code) {}

}  // namespace dio
