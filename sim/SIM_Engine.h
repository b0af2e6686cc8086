// What a simulated unit's thread shares with the tests that watch it: the record of what it has
// seen and done, guarded and signalled at every change, its clock, and how the thread ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "SIM_Screen.h"
#include "glo/GLO_NonCopyable.h"

namespace sim {

// Thrown on a unit's thread to end it as asked: not a failure.
struct StopRequested {};

// Record needs `events` (entries made from {ms, text}), `violations` (strings), `screens` (shared
// screens) and `screensSent`.
template <typename Record>
class EngineBase_t : glo::NonCopyable_t {
public:
    using Clock = std::chrono::steady_clock;
    using EventHook = std::function<void(const std::string&)>;

    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard lock(mutex);
            change(record);
        }
        changed.notify_all();
    }

    void event(const std::string& text) {
        const uint32_t at = sinceStart();
        update([&](Record& r) { r.events.push_back({at, text}); });
        if (hook_ && *hook_) (*hook_)(std::to_string(at) + " ms: " + text);
    }

    void violation(const std::string& text) {
        update([&](Record& r) { r.violations.push_back(text); });
        event("protocol violation: " + text);
    }

    // A screen goes out: the record keeps it, and those before it only when it keeps everything.
    void screenSent(const std::shared_ptr<const ScreenTransfer>& screen, bool keepAll) {
        update([&](Record& r) {
            if (!keepAll) r.screens.clear();
            r.screens.push_back(screen);
            ++r.screensSent;
        });
    }

    uint32_t sinceStart() const {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    }

    // The thread's body: whatever ends `serve` other than StopRequested is kept as the failure.
    template <typename Serve>
    void run(Serve serve) {
        try {
            serve();
        } catch (const StopRequested&) {
        } catch (...) {
            std::lock_guard lock(mutex);
            failure_ = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            ended_ = true;
        }
        changed.notify_all();
    }

    Record snapshot() const {
        std::lock_guard lock(mutex);
        return record;
    }

    // A thread that has ended changes nothing more, so the wait stops there.
    bool waitUntil(const std::function<bool(const Record&)>& condition, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return condition(record) || ended_; }) && condition(record);
    }

    std::exception_ptr failure() const {
        std::lock_guard lock(mutex);
        return failure_;
    }

    const Clock::time_point started = Clock::now();
    // Also guards whatever else the owner shares with other threads.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Record record;

protected:
    EngineBase_t() = default;
    ~EngineBase_t() = default;

    // The owner's configuration is made after this part; it says where events go before its
    // thread starts.
    void reportTo(const EventHook& hook) { hook_ = &hook; }

private:
    const EventHook* hook_ = nullptr;
    std::exception_ptr failure_;
    bool ended_ = false;
};

}  // namespace sim
