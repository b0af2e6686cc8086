#include "dio/DIO_Thread.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>
#include <gtest/gtest.h>

#include "CallHarness.h"
#include "thr/THR_Delay.h"

namespace {

using namespace std::chrono_literals;
using harness::Clock;
using harness::MillisecondsSince;
using harness::PumpUntil;

struct Seen {
    std::mutex mutex;
    bool ran = false;
    bool ended = false;
    void* value = nullptr;
    dio::WindowHandle_t window;
    uint32_t message = 0;
    int terminateEvent = -1;

    bool get(bool Seen::*flag) {
        const std::lock_guard lock(mutex);
        return this->*flag;
    }
};

// Records its start record, then waits for its terminate event.
unsigned RecordAndWait(dio::Thread_t::StartRecord_t& start) {
    auto& seen = *static_cast<Seen*>(start.value);
    {
        const std::lock_guard lock(seen.mutex);
        seen.ran = true;
        seen.value = start.value;
        seen.window = start.accessPoint.window();
        seen.message = start.accessPoint.message();
        seen.terminateEvent = start.accessPoint.terminateEvent();
    }
    try {
        thr::delay(thr::kInfinite, start.accessPoint.terminateEvent());
    } catch (const glo::Terminate_t&) {
        const std::lock_guard lock(seen.mutex);
        seen.ended = true;
    }
    return 0;
}

TEST(WorkerThreadTest, WorkerGetsItsValueAndOwnAccessPointAndEndsWhenStopped) {
    QObject object;
    const dio::Window_t window(object);
    Seen seen;
    auto thread = std::make_unique<dio::Thread_t>(RecordAndWait, window.handle(), 0x8123, &seen);
    ASSERT_TRUE(PumpUntil([&] { return seen.get(&Seen::ran); }));
    {
        const std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.value, &seen);
        EXPECT_EQ(seen.window, window.handle());
        EXPECT_EQ(seen.message, 0x8123u);
        EXPECT_NE(seen.terminateEvent, thread->terminateEvent());  // its own duplicate
    }
    EXPECT_FALSE(thread->ended());

    const auto start = Clock::now();
    thread.reset();
    EXPECT_LT(MillisecondsSince(start), 3000);
    EXPECT_TRUE(seen.get(&Seen::ended));
}

TEST(WorkerThreadTest, SuspendedWorkerRunsOnlyAfterResumeAndNotAtAllIfStoppedFirst) {
    QObject object;
    const dio::Window_t window(object);
    Seen resumed;
    dio::Thread_t thread(RecordAndWait, window.handle(), dio::kCallMessage, &resumed, true);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(resumed.get(&Seen::ran));
    thread.resume();
    EXPECT_TRUE(PumpUntil([&] { return resumed.get(&Seen::ran); }));

    Seen never;
    { const dio::Thread_t stopped(RecordAndWait, window.handle(), dio::kCallMessage, &never, true); }
    EXPECT_FALSE(never.get(&Seen::ran));
}

TEST(WorkerThreadTest, MessageOutsideTheUserEventRangeIsRefused) {
    thr::Event_t terminate(true, false);
    for (uint32_t message : {0u, 999u, 65536u}) {
        EXPECT_THROW(dio::UIAccessPoint_t({1}, message, terminate.handle()), dio::Exception_t) << message;
    }
}

// A worker busy elsewhere when its thread is stopped: it calls only after the test lets it.
struct Stuck {
    thr::Event_t letGo{true, false};
    harness::Worker worker{[this](dio::UIAccessPoint_t& accessPoint) {
        thr::WaitForAny({thr::Waitable::Of(letGo)}, thr::kInfinite);
        dio::RemoteReference_t reference({dio::kProgressDialogInterface, dio::kInstance}, &accessPoint);
        harness::ProxyItems_t proxy(&reference);
        proxy.setItemText(5801, "late");
    }};
};

TEST(WorkerThreadTest, WorkerThatOutlivesItsStopKeepsWorkingHandlesAndEndsOnItsTerminate) {
    harness::TestWindow window;
    window.serving = false;
    Stuck stuck;
    auto thread = std::make_unique<dio::Thread_t>(harness::Worker::Run, window.window.handle(), dio::kCallMessage,
                                                  &stuck.worker);
    const auto start = Clock::now();
    thread.reset();
    const auto spent = MillisecondsSince(start);
    EXPECT_GE(spent, 2900);
    EXPECT_LT(spent, 10000);

    // Its terminate event and done event are still its own, and the terminate is set.
    stuck.letGo.set();
    ASSERT_TRUE(PumpUntil([&] { return stuck.worker.ended(); }));
    EXPECT_EQ(stuck.worker.outcome().kind, harness::Outcome::Terminated);
    EXPECT_TRUE(window.items.set.empty());
}

// A worker that ignores its stop, with a value it shares: the value outlives the launcher and
// goes only when the worker has written into it and ended. (A promise, not an event, tells the
// test: the thread sanitizer sees the order it makes.)
struct Overrun {
    thr::Event_t& letGo;
    std::promise<size_t>& released;
    std::vector<int> written;
    ~Overrun() {
        // What the worker wrote is whole when the value goes.
        if (!written.empty()) released.set_value(written.size());
    }
};

unsigned OverrunTheStop(dio::Thread_t::StartRecord_t& start) {
    auto& value = *static_cast<Overrun*>(start.value);
    thr::WaitForAny({thr::Waitable::Of(value.letGo)}, thr::kInfinite);
    for (int i = 0; i < 1000; ++i) value.written.push_back(i);
    return 0;
}

TEST(WorkerThreadTest, SharedValueLivesAsLongAsAWorkerThatOverrunsItsStop) {
    QObject object;
    const dio::Window_t window(object);
    thr::Event_t letGo{true, false};
    std::promise<size_t> released;
    std::future<size_t> whenReleased = released.get_future();
    auto value = std::make_shared<Overrun>(Overrun{letGo, released, {}});
    std::weak_ptr<Overrun> watch = value;
    auto thread = std::make_unique<dio::Thread_t>(OverrunTheStop, window.handle(), dio::kCallMessage,
                                                  std::shared_ptr<void>(std::move(value)));
    thread.reset();  // gives up after its wait; the worker is let go
    EXPECT_FALSE(watch.expired());

    letGo.set();
    ASSERT_EQ(whenReleased.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(whenReleased.get(), 1000u);
}

}  // namespace
