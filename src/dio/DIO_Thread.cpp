#include "dio/DIO_Thread.h"

#include "win/WIN_Error.h"

namespace dio {

struct Thread_t::Shared {
    Shared(Procedure function, WindowHandle_t window, uint32_t message, std::shared_ptr<void> owned, void* value)
        : procedure(function), owner(std::move(owned)),
          start{value, UIAccessPoint_t(window, message, terminate.handle())} {}

    thr::Event_t terminate{true, false};
    Procedure procedure;
    std::shared_ptr<void> owner;
    StartRecord_t start;
};

Thread_t::Thread_t(Procedure procedure, WindowHandle_t window, uint32_t message, void* value, bool startSuspended)
    : Thread_t(procedure, window, message, std::shared_ptr<void>(value, [](void*) {}), startSuspended) {}

Thread_t::Thread_t(Procedure procedure, WindowHandle_t window, uint32_t message, std::shared_ptr<void> value,
                   bool startSuspended)
    : shared_(std::make_shared<Shared>(procedure, window, message, value, value.get())),
      thread_(std::make_unique<thr::OsThread_t>()) {
    Check(procedure != nullptr, GLO_WHERE);
    // The thread holds the shared part too, so a worker that outlives its stop keeps it.
    thread_->start(Run, shared_.get(), true, shared_);
    if (!startSuspended) resume();
}

Thread_t::~Thread_t() {
    try {
        if (!thread_->ended()) shared_->terminate.set();
    } catch (...) {
        // The wait below still bounds the stop.
    }
    thread_.reset();  // waits up to 3000 ms, then lets a worker that is still running go
}

unsigned Thread_t::Run(thr::OsThread_t::StartBlock& block) {
    auto& shared = *static_cast<Shared*>(block.argument);
    return shared.procedure(shared.start);
}

void Thread_t::resume() {
    try {
        thread_->resume();
    } catch (const win::Error_t& error) {
        throw win::Error_t(GLO_WHERE, error.errorCode);
    }
}

bool Thread_t::ended() const { return thread_->ended(); }

int Thread_t::terminateEvent() const { return shared_->terminate.handle(); }

}  // namespace dio
