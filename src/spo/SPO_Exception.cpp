/*
 * Builds the messages of the serial exceptions. System codes go through the platform's error
 * formatter. A line-error mask is matched against a fixed table, and the first entry that shares a
 * bit with the mask supplies the text.
 */
#include "spo/SPO_Exception.h"

#include "win/WIN_Error.h"

namespace spo {

namespace {

struct LineError {
    uint32_t mask;
    const char* text;
};

// The order decides which text a mask of several errors gets.
constexpr LineError kLineErrors[] = {
    {kMode, "The requested mode is not supported, or the hFile parameter is invalid."},
    {kBreak, "The hardware detected a break condition."},
    {kNotSelected, "A parallel device is not selected."},
    {kFrame, "The hardware detected a framing error."},
    {kIoError, "An I/O error occurred during communications with the device."},
    {kOutOfPaper, "A parallel device signaled that it is out of paper."},
    {kOverrun, "A character-buffer overrun has occurred. The next character is lost."},
    {kParallelTimeout, "A time-out occurred on a parallel device."},
    {kRxOver, "An input buffer overflow has occurred."},
    {kRxParity, "The hardware detected a parity error."},
    {kTxFull, "The application tried to transmit a character, but the output buffer was full."},
};

}  // namespace

std::string LineErrorText(uint32_t mask) {
    // For the mask kFrame | kOverrun (0x000A), the framing entry comes before the overrun entry,
    // so the framing text is returned.
    for (const LineError& error : kLineErrors)
        if (error.mask & mask) return error.text;
    // Reached for 0 or for flags absent from the table; 0x0020 gives the text ending in 32.
    return "Unknown Communications Error: " + std::to_string(mask);
}

// Delegates with the thread's last error code, so errorCode and the message describe the same
// error.
CommFileError_t::CommFileError_t(const char* sourceFile, int32_t sourceLine)
    : CommFileError_t(sourceFile, sourceLine, win::LastError()) {}

CommFileError_t::CommFileError_t(const char* sourceFile, int32_t sourceLine, uint32_t code)
    : Exception_t(sourceFile, sourceLine, win::FormatErrorText(code)), errorCode(code) {}

CommError_t::CommError_t(const char* sourceFile, int32_t sourceLine, uint32_t mask)
    : Exception_t(sourceFile, sourceLine, LineErrorText(mask)), errorMask(mask) {}

}  // namespace spo
