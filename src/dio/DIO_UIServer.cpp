#include "dio/DIO_UIServer.h"

#include "dio/DIO_Call.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_Window.h"

namespace dio {

namespace {

class ReleaseOnExit {
public:
    explicit ReleaseOnExit(Call_t& call) : call_(call) {}
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
    ~ReleaseOnExit() {
        try {
            call_.release();
        } catch (...) {
            // Cannot happen on a valid event; the worker then waits for its terminate event.
        }
    }

private:
    Call_t& call_;
};

}  // namespace

UIServer_t::UIServer_t(LocalAccessPoint_t* local) : local_(local) { Check(local_ != nullptr, GLO_WHERE); }

void UIServer_t::serve(Call_t* call) {
    Check(call != nullptr, GLO_WHERE);
    if (!call->begin()) return;
    Stack_t& stack = call->stack();
    if (stack.oneWay()) {
        // A one-way caller waits for nothing but its release; without it, it would hang.
        const ReleaseOnExit release(*call);
        local_->call(stack);
        return;
    }
    local_->call(stack);
    call->complete();
}

bool UIServer_t::serve(const QEvent& event, Window_t& window) {
    if (!window.isCallMessage(event)) return false;
    if (const auto call = window.take()) serve(call.get());
    return true;
}

}  // namespace dio
