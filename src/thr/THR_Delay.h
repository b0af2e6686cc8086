#pragma once

#include <cstdint>

namespace thr {

// Waits the given milliseconds on the cancel event (a raw event handle); raises
// glo::Terminate_t when the event is or becomes set, even for 0 ms.
void delay(uint32_t milliseconds, int cancelEvent);

}  // namespace thr
