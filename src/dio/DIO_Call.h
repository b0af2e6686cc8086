// One posted call, shared by the worker that waits for it and the window that serves it.
//
// The window side works on its own copy of the worker's stack and writes the results back only
// while the worker still waits, under this record's lock. A worker that stops waiting (its
// terminate event) marks the call abandoned and may then leave, taking its stack and its done
// event with it: the window side never touches either again, however late it serves the call.
#pragma once

#include <mutex>

#include "dio/DIO_Stack.h"
#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"

namespace dio {

class Call_t : glo::NonCopyable_t {
public:
    enum class State {
        Posted,     // waiting in the window's queue
        Serving,    // taken up by the window's server
        Completed,  // results written back, worker released
        Released,   // worker released without results (one-way)
        Dropped,    // the window went away without serving it; worker released
        Abandoned,  // the worker stopped waiting
    };

    // Worker side: copies the stack. Both references must stay valid while the worker waits.
    Call_t(Stack_t& callerStack, thr::Event_t& done);

    // Window side.
    Stack_t& stack() { return stack_; }
    // Takes the call up; false when its worker has already stopped waiting.
    bool begin();
    // Writes the results back and releases the worker, if it still waits.
    void complete();
    // Releases the worker without results (one-way calls; harmless when already released).
    void release();
    // The window is going away with the call unserved.
    void drop() noexcept;

    // Worker side, after its wait, whatever ended it: returns the state the call has reached
    // and, unless that is final, marks the call abandoned. Completed, Released and Dropped mean
    // that the done event was set for this call.
    State abandon();

private:
    std::mutex mutex_;
    State state_ = State::Posted;
    Stack_t stack_;           // the window side's copy
    Stack_t* callerStack_;    // the worker's; touched only while it waits
    thr::Event_t* done_;      // the worker's access point's; set at most once per call
};

}  // namespace dio
