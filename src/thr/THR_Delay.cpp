#include "thr/THR_Delay.h"

#include "thr/THR_Event.h"
#include "win/WIN_Error.h"

namespace thr {

void delay(uint32_t milliseconds, int cancelEvent) {
    std::optional<size_t> signalled;
    try {
        signalled = WaitForAny({Waitable::EventHandle(cancelEvent)}, milliseconds);
    } catch (const win::Error_t&) {
        // A wait that fails rather than ends means a bad cancel handle: a broken rule, not a
        // system failure.
        throw glo::Assert_t(GLO_WHERE);
    }
    if (signalled) throw glo::Terminate_t(GLO_WHERE);
}

}  // namespace thr
