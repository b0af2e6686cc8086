// Where a reference hands its calls: on the worker, the way to the window thread; on the window
// thread, the table of the objects that serve calls.
#pragma once

#include "dio/DIO_Stack.h"

namespace dio {

class AccessPointIntf_t {
public:
    virtual ~AccessPointIntf_t() = default;
    // Delivers the call on the stack to the thread that owns its target; returns when the
    // results are on the stack.
    virtual void call(Stack_t& stack) = 0;
};

}  // namespace dio
