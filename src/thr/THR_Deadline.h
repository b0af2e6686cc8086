// One time-out: started once, then asked whether it has passed and how long remains. Serves
// every "note the start; if more than T has passed, time out" loop.
#pragma once

#include <cstdint>

#include "thr/THR_Event.h"
#include "win/WIN_Clock.h"

namespace thr {

class Deadline_t {
public:
    explicit Deadline_t(uint32_t timeout) : start_(win::TickCount()), timeout_(timeout) {}

    uint32_t elapsed() const { return win::TickCount() - start_; }
    // More than the time-out has passed; never for kInfinite.
    bool expired() const { return timeout_ != kInfinite && elapsed() > timeout_; }
    // What is left of the time-out (kInfinite stays kInfinite), 0 once passed.
    uint32_t remaining() const {
        if (timeout_ == kInfinite) return kInfinite;
        const uint32_t spent = elapsed();
        return spent >= timeout_ ? 0 : timeout_ - spent;
    }
    uint32_t timeout() const { return timeout_; }

private:
    uint32_t start_;
    uint32_t timeout_;
};

}  // namespace thr
