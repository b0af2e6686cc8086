// Starting a thread of the system's own. Every thread starts through here, so that each has the
// alternate signal stack and the fault translation before it runs anything: a fault on it, a
// stack overflow included, surfaces as win::StructuredException_t where the thread can catch
// it. What leaves the thread's body is reported on standard error, naming the thread, before
// the process ends: no thread of ours dies without a word.
#pragma once

#include <functional>
#include <thread>

namespace thr {

// `name` is a static text naming the thread in a report ("USB events", "simulated unit").
// Raises std::system_error as std::thread does when the system refuses a thread.
std::thread StartThread(const char* name, std::function<void()> body);

}  // namespace thr
