/*
 * Keeps one posted call's state under its mutex: the window side begins, completes, releases or
 * drops it, and the worker's abandon cuts it off from the worker's stack.
 */
#include "dio/DIO_Call.h"

namespace dio {

Call_t::Call_t(Stack_t& callerStack, thr::Event_t& done) : callerStack_(&callerStack), done_(&done) {
    stack_.bytes_ = callerStack.bytes_;
    stack_.oneWay_ = callerStack.oneWay_;
    // Lets releaseCaller on the window side's copy reach this record.
    stack_.caller_ = this;
}

bool Call_t::begin() {
    const std::lock_guard lock(mutex_);
    if (state_ == State::Abandoned) return false;
    Check(state_ == State::Posted, GLO_WHERE);
    state_ = State::Serving;
    return true;
}

void Call_t::complete() {
    const std::lock_guard lock(mutex_);
    if (state_ == State::Abandoned) return;
    Check(state_ == State::Serving && !stack_.oneWay_, GLO_WHERE);
    // Under the lock, so an abandoning worker finds its stack either untouched or fully written.
    callerStack_->bytes_ = stack_.bytes_;
    state_ = State::Completed;
    done_->set();
}

void Call_t::release() {
    const std::lock_guard lock(mutex_);
    // Only a call being served is released, so done is set at most once.
    if (state_ != State::Serving) return;
    state_ = State::Released;
    done_->set();
}

void Call_t::drop() noexcept {
    const std::lock_guard lock(mutex_);
    if (state_ != State::Posted) return;
    state_ = State::Dropped;
    try {
        done_->set();
    } catch (...) {
        // Cannot happen on a valid event; the worker then waits for its terminate event.
    }
}

Call_t::State Call_t::abandon() {
    const std::lock_guard lock(mutex_);
    const State reached = state_;
    if (reached == State::Posted || reached == State::Serving) state_ = State::Abandoned;
    return reached;
}

}  // namespace dio
