/*
 * Sends a fatal report from the worker as file, line and message under call code kReport.
 * FatalDialogRef_t unpacks it and reports to its target.
 */
#include "err/ERR_FatalDialogProxy.h"

#include "dio/DIO_Exception.h"

namespace err {
namespace {
constexpr uint32_t kReport = 0;
}

void ProxyFatalDialog_t::report(const std::string& file, int32_t line, const std::string& message) {
    dio::Stack_t stack;
    stack.push(file);
    stack.push(line);
    stack.push(message);
    call(kReport, stack);
}

void FatalDialogRef_t::invoke(dio::Stack_t& stack) {
    // Items come off in reverse push order; an unknown code raises and leftover items fail the
    // check.
    if (stack.pop<uint32_t>() != kReport) throw dio::Exception_t(GLO_WHERE);
    const std::string message = stack.popText();
    const auto line = stack.pop<int32_t>();
    const std::string file = stack.popText();
    dio::Check(stack.empty(), GLO_WHERE);
    target_->report(file, line, message);
    stack.push(kReport);
}

}  // namespace err
