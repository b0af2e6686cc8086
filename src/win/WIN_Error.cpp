/*
 * Turns errno codes into exception text: the number, a newline, then the system's English
 * description, empty for codes it does not know; RegError_t appends the given name.
 */
#include "win/WIN_Error.h"

#include <cerrno>
#include <cstring>

namespace win {

uint32_t LastError() { return static_cast<uint32_t>(errno); }

std::string SystemErrorText(uint32_t code) {
    // strerrordesc_np is locale-independent English and returns null for unknown codes,
    // unlike strerror's invented "Unknown error N".
    const char* text = ::strerrordesc_np(static_cast<int>(code));
    return text ? text : "";
}

std::string FormatErrorText(uint32_t code) {
    return "System Error Code: " + std::to_string(code) + "\n" + SystemErrorText(code);
}

// errno is read as an argument, before any string work could change it.
Error_t::Error_t(const char* sourceFile, int32_t sourceLine) : Error_t(sourceFile, sourceLine, LastError()) {}

Error_t::Error_t(const char* sourceFile, int32_t sourceLine, uint32_t code)
    : glo::Exception_t(sourceFile, sourceLine, FormatErrorText(code)), errorCode(code) {}

RegError_t::RegError_t(const char* sourceFile, int32_t sourceLine, const std::string& name, uint32_t code)
    : Error_t(sourceFile, sourceLine, code) {
    // The name lands after the system text.
    message += "; Reg name: " + name;
}

}  // namespace win
