/*
 * Tests thr::OsThread_t, which runs a function on a new thread and passes it a start block holding
 * the owner, the caller's argument and the handles of the thread's stop and second events. stop
 * sets the stop event only while the thread still runs, waits up to the given milliseconds and
 * reports whether the thread ended; the exit code and any escaped exception are read afterwards.
 * Threads may start suspended until resume. A keep-alive object passed to start lives as long as
 * the thread, and priorities show up as nice values.
 */
#include "thr/THR_OsThread.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "Elapsed.h"
#include "thr/THR_Delay.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Clock;
using testing_support::MillisecondsSince;

// Waits (bounded) until the thread has ended of its own accord.
bool WaitUntilEnded(const thr::OsThread_t& thread) {
    const auto start = Clock::now();
    while (!thread.ended()) {
        // Gives up after five seconds, so a thread that never ends fails the test instead of
        // hanging it.
        if (MillisecondsSince(start) > 5000) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Seen {
    thr::OsThread_t* owner = nullptr;
    // -2 differs from both a real descriptor and the -1 of an uncreated event, so a copied value
    // is visible.
    int secondEvent = -2;
    int stopEvent = -2;
    std::atomic<bool> ran = false;
};

unsigned RecordAndWaitForStop(thr::OsThread_t::StartBlock& start) {
    auto& seen = *static_cast<Seen*>(start.argument);
    seen.owner = start.owner;
    seen.secondEvent = start.secondEvent;
    seen.stopEvent = start.stopEvent;
    seen.ran = true;
    thr::WaitForAny({thr::Waitable::Of(start.owner->stopEvent())}, thr::kInfinite);
    // Returned only after the stop event is set; the test reads it back as the exit code.
    return 7;
}

TEST(OsThreadTest, FunctionGetsTheStartBlockAndEndsOnStop) {
    Seen seen;
    thr::OsThread_t thread;
    thread.start(RecordAndWaitForStop, &seen);
    EXPECT_FALSE(thread.stopEvent().isSet());
    EXPECT_FALSE(thread.secondEvent().isSet());
    EXPECT_TRUE(thread.stop(5000));
    EXPECT_TRUE(thread.stopEvent().isSet());
    EXPECT_EQ(seen.owner, &thread);
    EXPECT_EQ(seen.secondEvent, thread.secondEvent().handle());
    EXPECT_EQ(seen.stopEvent, thread.stopEvent().handle());
    EXPECT_EQ(thread.exitCode(), 7u);
    EXPECT_EQ(thread.escaped(), nullptr);
    EXPECT_TRUE(thread.stop(0));  // stopping again is harmless
}

unsigned ReturnAtOnce(thr::OsThread_t::StartBlock&) { return 3; }

TEST(OsThreadTest, StoppingAnEndedThreadLeavesTheStopEventClear) {
    thr::OsThread_t thread;
    thread.start(ReturnAtOnce, nullptr);
    ASSERT_TRUE(WaitUntilEnded(thread));
    // The thread ended on its own, so stop returns true at once without setting the stop event.
    EXPECT_TRUE(thread.stop(0));
    EXPECT_FALSE(thread.stopEvent().isSet());
    EXPECT_EQ(thread.exitCode(), 3u);
}

TEST(OsThreadTest, NeverStartedStopsAtOnce) {
    thr::OsThread_t thread;
    EXPECT_TRUE(thread.stop(0));
}

// An abandoned thread's test data, kept for the life of the process.
struct Abandoned {
    thr::Event_t release{true, false};
    std::atomic<bool> done = false;
};

// Waits for the test's release event only; the stop event is ignored.
unsigned IgnoreStop(thr::OsThread_t::StartBlock& start) {
    auto& abandoned = *static_cast<Abandoned*>(start.argument);
    thr::WaitForAny({thr::Waitable::Of(abandoned.release)}, thr::kInfinite);
    abandoned.done = true;
    return 0;
}

TEST(OsThreadTest, ThreadIgnoringStopMakesStopFailAndTheDestructorGiveUpAfterThreeSeconds) {
    // Static because the thread outlives this test and keeps using the release event after the
    // OsThread_t is destroyed.
    static Abandoned abandoned;
    auto keepAlive = std::make_shared<int>(0);
    const std::weak_ptr<int> kept = keepAlive;
    auto thread = std::make_unique<thr::OsThread_t>();
    thread->start(IgnoreStop, &abandoned, false, std::move(keepAlive));
    auto start = Clock::now();
    EXPECT_FALSE(thread->stop(100));
    EXPECT_GE(MillisecondsSince(start), 95);
    EXPECT_TRUE(thread->stopEvent().isSet());
    EXPECT_FALSE(thread->ended());

    start = Clock::now();
    // For a thread that ignores the stop event, the destructor waits about three seconds, then
    // returns and leaves the thread running with its keep-alive object.
    thread.reset();
    const auto spent = MillisecondsSince(start);
    EXPECT_GE(spent, 2900);
    EXPECT_LT(spent, 10000);
    EXPECT_FALSE(kept.expired());  // still the running thread's

    // The abandoned thread still has its events and ends once released.
    abandoned.release.set();
    start = Clock::now();
    while (!abandoned.done && MillisecondsSince(start) < 5000) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(abandoned.done);
    while (!kept.expired() && MillisecondsSince(start) < 5000) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(kept.expired());
}

unsigned MarkRan(thr::OsThread_t::StartBlock& start) {
    static_cast<Seen*>(start.argument)->ran = true;
    return 0;
}

TEST(OsThreadTest, SuspendedThreadRunsOnlyAfterResume) {
    Seen seen;
    thr::OsThread_t thread;
    thread.start(MarkRan, &seen, true);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(seen.ran);
    EXPECT_FALSE(thread.ended());
    thread.resume();
    ASSERT_TRUE(WaitUntilEnded(thread));
    EXPECT_TRUE(seen.ran);
}

TEST(OsThreadTest, SuspendedThreadStoppedBeforeResumeEndsWithoutRunning) {
    Seen seen;
    thr::OsThread_t thread;
    thread.start(MarkRan, &seen, true);
    // Stopping before resume ends the thread without calling the function.
    EXPECT_TRUE(thread.stop(5000));
    EXPECT_FALSE(seen.ran);
}

unsigned Cancelled(thr::OsThread_t::StartBlock& start) {
    // delay throws glo::Terminate_t once the stop event is set; the test expects escaped to stay
    // null for that.
    thr::delay(thr::kInfinite, start.stopEvent);
    return 1;
}

unsigned Fails(thr::OsThread_t::StartBlock&) { throw std::runtime_error("reader failed"); }

TEST(OsThreadTest, ExceptionsLeavingTheFunctionDoNotEndTheProcess) {
    thr::OsThread_t cancelled;
    cancelled.start(Cancelled, nullptr);
    EXPECT_TRUE(cancelled.stop(5000));
    EXPECT_EQ(cancelled.escaped(), nullptr);  // a cancel is not a failure

    thr::OsThread_t failing;
    failing.start(Fails, nullptr);
    ASSERT_TRUE(WaitUntilEnded(failing));
    ASSERT_TRUE(failing.stop(0));
    // Any other exception is caught on the thread and kept for the owner to rethrow.
    EXPECT_THROW(std::rethrow_exception(failing.escaped()), std::runtime_error);
}

struct NiceProbe {
    std::atomic<int> nice = 1000;
};

// Reports its own nice value once the owner has set the priority (second event).
unsigned ReportNice(thr::OsThread_t::StartBlock& start) {
    // Waits for the owner's go-ahead on the second event, so the nice value is read after both
    // setPriority calls.
    thr::WaitForAny({thr::Waitable::EventHandle(start.secondEvent)}, thr::kInfinite);
    static_cast<NiceProbe*>(start.argument)->nice = ::getpriority(PRIO_PROCESS, 0);
    return 0;
}

TEST(OsThreadTest, PriorityAppliesToTheThreadAndARefusedRaiseIsNoError) {
    NiceProbe probe;
    thr::OsThread_t thread;
    thread.start(ReportNice, &probe);
    EXPECT_NO_THROW(thread.setPriority(thr::kPriorityTimeCritical));  // may need privilege
    thread.setPriority(thr::kPriorityLowest);  // lowering never does
    thread.secondEvent().set();
    ASSERT_TRUE(thread.stop(5000));
    // kPriorityLowest shows up as nice 10 on the thread itself.
    EXPECT_EQ(probe.nice, 10);
    EXPECT_NO_THROW(thread.setPriority(thr::kPriorityNormal));  // ended: nothing to change
}

}  // namespace
