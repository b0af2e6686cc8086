#include "dio/DIO_UIAccessPoint.h"

#include <memory>

#include <QEvent>

#include "dio/DIO_Call.h"
#include "dio/DIO_Exception.h"

namespace dio {

namespace {

bool IsSet(int manualResetEvent) {
    return thr::WaitForAny({thr::Waitable::EventHandle(manualResetEvent)}, 0).has_value();
}

}  // namespace

UIAccessPoint_t::UIAccessPoint_t(WindowHandle_t window, uint32_t message, int terminateEvent)
    : window_(window), message_(message), terminateEvent_(win::Handle_t::Duplicate(terminateEvent)) {
    Check(message >= static_cast<uint32_t>(QEvent::User) && message <= static_cast<uint32_t>(QEvent::MaxUser),
          GLO_WHERE);
}

UIAccessPoint_t::UIAccessPoint_t(const UIAccessPoint_t& other)
    : window_(other.window_), message_(other.message_), terminateEvent_(win::Handle_t::Duplicate(other.terminateEvent())) {}

UIAccessPoint_t& UIAccessPoint_t::operator=(const UIAccessPoint_t& other) {
    if (this != &other) {
        other.terminateEvent_.duplicate(terminateEvent_);
        window_ = other.window_;
        message_ = other.message_;
    }
    return *this;
}

void UIAccessPoint_t::call(Stack_t& stack) {
    const auto call = std::make_shared<Call_t>(stack, doneEvent_);
    bool posted = false;
    try {
        posted = Window_t::Post(window_, message_, call);
    } catch (...) {
        call->abandon();  // it may be queued; it must not reach this stack later
        throw;
    }
    if (!posted) throw WindowsError_t(GLO_WHERE, kWindowGone);

    std::optional<size_t> signalled;
    try {
        signalled = thr::WaitForAny(
            {thr::Waitable::Of(doneEvent_), thr::Waitable::EventHandle(terminateEvent_.get())}, thr::kInfinite);
    } catch (const glo::Exception_t&) {
        // A failed wait is one more result that is neither event; handled below.
    }

    // From here on the window side leaves this stack and the done event alone.
    const Call_t::State reached = call->abandon();
    const bool doneSet = reached == Call_t::State::Completed || reached == Call_t::State::Released ||
                         reached == Call_t::State::Dropped;
    // Set for this call after the wait looked: clear it, or the next call would return before
    // its results are in.
    if (doneSet && signalled != 0u) doneEvent_.reset();

    switch (reached) {
    case Call_t::State::Completed:
    case Call_t::State::Released:
        return;
    case Call_t::State::Dropped:
        // A window closing together with its worker is the worker's terminate, not a failure.
        if (IsSet(terminateEvent_.get())) throw glo::Terminate_t(GLO_WHERE);
        throw WindowsError_t(GLO_WHERE, kWindowGone);
    case Call_t::State::Posted:
    case Call_t::State::Serving:
    case Call_t::State::Abandoned:
        break;
    }
    if (signalled == 1u) throw glo::Terminate_t(GLO_WHERE);
    throw Exception_t(GLO_WHERE);
}

}  // namespace dio
