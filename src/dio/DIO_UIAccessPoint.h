// The worker's way to the window thread. A call is queued for the target window with the call
// message posted to it, and the worker blocks until the window thread has run the call and
// written the results back, or until the worker's terminate event is set.
//
//   - no such window (any more): dio::WindowsError_t, errorCode kWindowGone (EPIPE);
//   - the window goes away with the call unserved: the same, unless the terminate event is set
//     by then, which makes it glo::Terminate_t;
//   - the terminate event is set first: glo::Terminate_t. The window side then leaves the
//     worker's stack alone and never runs the call;
//   - the call completes and the terminate event is set at the same moment: the results win;
//   - the wait fails: dio::Exception_t.
//
// Copies are for the same worker (the start record's, the worker object's); each has its own
// duplicate of the terminate event and its own done event.
#pragma once

#include <cstdint>

#include "dio/DIO_AccessPoint.h"
#include "dio/DIO_Window.h"
#include "thr/THR_Event.h"
#include "win/WIN_Handle.h"

namespace dio {

class UIAccessPoint_t : public AccessPointIntf_t {
public:
    // Duplicates the terminate event handle; the caller keeps its own. A message outside the
    // QEvent user range fails dio::Check.
    UIAccessPoint_t(WindowHandle_t window, uint32_t message, int terminateEvent);
    UIAccessPoint_t(const UIAccessPoint_t& other);
    UIAccessPoint_t& operator=(const UIAccessPoint_t& other);
    ~UIAccessPoint_t() override = default;

    void call(Stack_t& stack) override;

    WindowHandle_t window() const { return window_; }
    uint32_t message() const { return message_; }
    // This access point's duplicate of the terminate event, e.g. as a link's cancel event.
    int terminateEvent() const { return terminateEvent_.get(); }

private:
    WindowHandle_t window_;
    uint32_t message_;
    win::Handle_t terminateEvent_;
    thr::Event_t doneEvent_{false, false};  // auto-reset
};

}  // namespace dio
