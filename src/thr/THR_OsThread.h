// The stoppable worker thread. The owner starts it on a thread function, asks it to end by
// setting its stop event, and waits a bounded time for it; stopping asks, it never forces.
// A failed thread start or priority call raises win::Error_t from this module; event failures
// raise from THR_Event.
//
// The thread function receives the start-up block and returns an exit code. It is expected to
// poll or wait on the stop event and return soon after it is set. glo::Terminate_t leaving it
// ends the thread quietly (a cancelled wait); any other exception that leaves it is kept for
// the owner (escaped()) instead of ending the process. Every thread starts through
// thr::StartThread: its faults, a stack overflow included, are raised as
// win::StructuredException_t and escape like any other exception.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"

namespace thr {

// Priority values, from idle to time-critical. On Linux they become nice values; a raise the
// system refuses for lack of privilege leaves the thread as it was and is not an error.
constexpr int kPriorityIdle = -15;
constexpr int kPriorityLowest = -2;
constexpr int kPriorityBelowNormal = -1;
constexpr int kPriorityNormal = 0;
constexpr int kPriorityAboveNormal = 1;
constexpr int kPriorityHighest = 2;
constexpr int kPriorityTimeCritical = 15;

class OsThread_t : glo::NonCopyable_t {
public:
    struct StartBlock {
        OsThread_t* owner;
        int secondEvent;  // handle of the owner's second event
        void* argument;   // the caller's argument
        int stopEvent;    // handle of the stop event, for waits that need not reach the owner
    };
    using Function = unsigned (*)(StartBlock& start);

    OsThread_t() = default;
    // stop(3000), ignoring failures; a thread still running then is left to end on its own.
    ~OsThread_t();

    // Creates both events (manual-reset, clear) and starts the thread. With staySuspended the
    // function runs only after resume(); a thread stopped before that ends without running it.
    // keepAlive is held until both the owner and the thread are gone, so whatever `argument`
    // points into can outlive an owner whose stop timed out. Once only per object.
    void start(Function function, void* argument, bool staySuspended = false,
               std::shared_ptr<void> keepAlive = {});
    void resume();
    void setPriority(int priority);
    // True when the thread has ended: at once if it already had (the stop event is then left
    // clear), else after setting the stop event and waiting up to `milliseconds`. True also
    // when no thread was started.
    bool stop(uint32_t milliseconds);
    bool ended() const;

    Event_t& stopEvent();
    Event_t& secondEvent();
    // What the function returned, and an exception that escaped it; known once stop() has
    // returned true.
    unsigned exitCode() const;
    std::exception_ptr escaped() const;

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);
    void join();

    // Shared with the thread, so that a thread that outlives its owner still has its events
    // and start-up block.
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool joined_ = false;
};

}  // namespace thr
