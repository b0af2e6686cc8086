/*
 * Builds driver failures from an errno-like code, taken from the thread's last error when none is
 * given.
 */
#include "drv/DRV_Exception.h"

#include "win/WIN_Error.h"

namespace drv {

Exception_t::Exception_t(const char* sourceFile, int32_t sourceLine)
    : Exception_t(sourceFile, sourceLine, win::LastError()) {}

Exception_t::Exception_t(const char* sourceFile, int32_t sourceLine, uint32_t code)
    : glo::CommunicationsError_t(sourceFile, sourceLine, win::FormatErrorText(code)), errorCode(code) {}

}  // namespace drv
