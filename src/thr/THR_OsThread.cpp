#include "thr/THR_OsThread.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <utility>

#include "thr/THR_Thread.h"
#include "win/WIN_Error.h"

namespace thr {

struct OsThread_t::Shared {
    Event_t stop{true, false};
    Event_t second{true, false};
    Event_t gate;   // set when the function may run
    Event_t ended;  // the thread's last act sets it: std::thread has no timed join
    Function function = nullptr;
    StartBlock block{};
    pid_t tid = 0;  // written before start() returns
    // Written by the thread before `ended`, read by the owner only after the join.
    unsigned exitCode = 0;
    std::exception_ptr escaped;
    std::shared_ptr<void> keepAlive;
};

OsThread_t::~OsThread_t() {
    try {
        stop(3000);
    } catch (...) {
        // Destructors never raise; an unstopped thread is let go below.
    }
    // A thread that ignored its stop event keeps the shared state alive until it ends.
    if (thread_.joinable()) thread_.detach();
}

void OsThread_t::Run(std::shared_ptr<Shared> shared) {
    try {
        // Released, or stopped while still suspended: then the function never runs.
        if (WaitForAny({Waitable::Of(shared->gate), Waitable::Of(shared->stop)}, kInfinite) == 0u)
            shared->exitCode = shared->function(shared->block);
    } catch (const glo::Terminate_t&) {
        // A cancelled wait: the thread ends quietly.
    } catch (...) {
        shared->escaped = std::current_exception();
    }
    try {
        shared->ended.set();
    } catch (...) {
        // Cannot happen on a valid eventfd; the owner would only wait its time and detach.
    }
}

void OsThread_t::start(Function function, void* argument, bool staySuspended,
                       std::shared_ptr<void> keepAlive) {
    glo::Check(!shared_ && function != nullptr, GLO_WHERE);
    auto shared = std::make_shared<Shared>();
    shared->gate.create(true, !staySuspended);
    shared->ended.create(true, false);
    shared->function = function;
    shared->keepAlive = std::move(keepAlive);
    shared->block = {this, shared->second.handle(), argument, shared->stop.handle()};

    std::promise<pid_t> started;
    std::future<pid_t> tid = started.get_future();
    shared_ = shared;
    try {
        thread_ = StartThread("worker", [shared, &started] {
            started.set_value(::gettid());
            Run(shared);
        });
    } catch (const std::system_error& error) {
        shared_.reset();  // the events go with it
        throw win::Error_t(GLO_WHERE, static_cast<uint32_t>(error.code().value()));
    }
    shared->tid = tid.get();
}

void OsThread_t::resume() {
    glo::Check(shared_ != nullptr, GLO_WHERE);
    shared_->gate.set();
}

void OsThread_t::setPriority(int priority) {
    glo::Check(shared_ != nullptr, GLO_WHERE);
    if (ended()) return;
    const int niceValue = std::clamp(-5 * priority, -20, 19);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(shared_->tid), niceValue) == 0) return;
    // Refused for lack of privilege, or the thread ended meanwhile: the thread runs on as it was.
    if (errno == EACCES || errno == EPERM || errno == ESRCH) return;
    throw win::Error_t(GLO_WHERE);
}

bool OsThread_t::ended() const {
    glo::Check(shared_ != nullptr, GLO_WHERE);
    return shared_->ended.isSet();
}

void OsThread_t::join() {
    // Only after `ended` is set, so this returns at once.
    if (thread_.joinable()) thread_.join();
    joined_ = true;
}

bool OsThread_t::stop(uint32_t milliseconds) {
    if (!shared_ || joined_) return true;
    if (shared_->ended.isSet()) {
        join();
        return true;
    }
    shared_->stop.set();
    if (!WaitForAny({Waitable::Of(shared_->ended)}, milliseconds)) return false;
    join();
    return true;
}

Event_t& OsThread_t::stopEvent() {
    glo::Check(shared_ != nullptr, GLO_WHERE);
    return shared_->stop;
}

Event_t& OsThread_t::secondEvent() {
    glo::Check(shared_ != nullptr, GLO_WHERE);
    return shared_->second;
}

unsigned OsThread_t::exitCode() const {
    glo::Check(joined_, GLO_WHERE);
    return shared_->exitCode;
}

std::exception_ptr OsThread_t::escaped() const {
    glo::Check(joined_, GLO_WHERE);
    return shared_->escaped;
}

}  // namespace thr
