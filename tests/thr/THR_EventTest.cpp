/*
 * Tests thr::Event_t, a descriptor-backed event that is either manual-reset (it stays set until
 * reset) or auto-reset (the first poll that sees it clears it). Also tests thr::WaitForAny, which
 * waits on a list of events and raw descriptors. It returns the index of the first ready entry in
 * list order, or nullopt on timeout, and consumes only the auto-reset event it returns. Further
 * cases cover signals arriving mid-wait, a pipe whose writer has closed, two threads racing for
 * one event, and the errors for uncreated or closed objects.
 */
#include "thr/THR_Event.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Elapsed.h"

#include "win/WIN_Error.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Clock;
using testing_support::MillisecondsSince;

TEST(EventTest, ManualResetStaysSetUntilReset) {
    thr::Event_t event(true, false);
    EXPECT_FALSE(event.isSet());
    event.set();
    event.set();
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(event.isSet());  // looking does not clear it
    event.reset();
    EXPECT_FALSE(event.isSet());
    event.reset();  // resetting a clear event is harmless
    EXPECT_FALSE(event.isSet());
    EXPECT_TRUE(thr::Event_t(true, true).isSet());
}

// Built as (false, true), an auto-reset event that starts set. The first isSet takes the signal,
// so the second sees it clear. Two sets in a row leave only one pending signal, and reset drops a
// pending one.
TEST(EventTest, AutoResetIsTakenByOnePollAndSetsDoNotAccumulate) {
    thr::Event_t event(false, true);
    EXPECT_TRUE(event.isSet());
    EXPECT_FALSE(event.isSet());
    event.set();
    event.set();
    EXPECT_TRUE(event.isSet());
    EXPECT_FALSE(event.isSet());
    event.set();
    event.reset();
    EXPECT_FALSE(event.isSet());
}

// The handle is a plain file descriptor, so fcntl can check that it never blocks and is not
// inherited across exec.
TEST(EventTest, HandleIsNonBlockingAndCloseOnExec) {
    thr::Event_t event(true, false);
    EXPECT_TRUE(::fcntl(event.handle(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(event.handle(), F_GETFD) & FD_CLOEXEC);
}

// A default-constructed event holds no descriptor (-1), and both set and isSet report EBADF
// through win::Error_t.
TEST(EventTest, UncreatedEventFailsAsSystemError) {
    thr::Event_t manual;
    EXPECT_EQ(manual.handle(), -1);
    // Unary plus turns each captureless lambda into a function pointer, so both share one type in
    // the initializer list.
    for (auto operation : {+[](thr::Event_t& e) { e.set(); }, +[](thr::Event_t& e) { (void)e.isSet(); }}) {
        try {
            operation(manual);
            ADD_FAILURE() << "no exception";
        } catch (const win::Error_t& error) {
            EXPECT_STREQ(error.file, "THR_Event.cpp");
            EXPECT_EQ(error.errorCode, uint32_t{EBADF});
        }
    }
}

struct FirstSignalledCase {
    std::vector<size_t> set;
    std::optional<size_t> expected;
};

// List order, not the order of setting, picks the winner: with events 2, 1 and 0 all set the
// answer is 0. With none set, a zero timeout returns nullopt at once.
TEST(WaitForAnyTest, ReturnsFirstSignalledInListOrder) {
    const FirstSignalledCase cases[] = {
        {{1, 2}, 1}, {{0, 2}, 0}, {{2}, 2}, {{2, 1, 0}, 0}, {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        thr::Event_t events[3] = {{true, false}, {true, false}, {true, false}};
        for (size_t i : c.set) events[i].set();
        const auto result = thr::WaitForAny(
            {thr::Waitable::Of(events[0]), thr::Waitable::Of(events[1]), thr::Waitable::Of(events[2])}, 0);
        EXPECT_EQ(result, c.expected) << "set count " << c.set.size();
    }
}

TEST(WaitForAnyTest, OnlyTheWinningAutoResetEventIsConsumed) {
    thr::Event_t first(false, true);
    thr::Event_t second(false, true);
    thr::Event_t manual(true, true);
    const thr::Waitable objects[] = {thr::Waitable::Of(manual), thr::Waitable::Of(first), thr::Waitable::Of(second)};
    // The manual event at index 0 wins and stays set, so nothing else is taken. After its reset,
    // each auto-reset event wins one call and is cleared by winning.
    EXPECT_EQ(thr::WaitForAny(objects, 0), 0u);
    manual.reset();
    EXPECT_EQ(thr::WaitForAny(objects, 0), 1u);
    EXPECT_EQ(thr::WaitForAny(objects, 0), 2u);
    EXPECT_EQ(thr::WaitForAny(objects, 0), std::nullopt);
    // A raw handle of an auto-reset event is waited on without taking it.
    first.set();
    EXPECT_EQ(thr::WaitForAny({thr::Waitable::EventHandle(first.handle())}, 0), 0u);
    EXPECT_TRUE(first.isSet());
}

TEST(WaitForAnyTest, DescriptorInTheList) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    thr::Event_t event(true, false);
    const auto wait = [&](uint32_t timeout) {
        return thr::WaitForAny({thr::Waitable::Of(event), thr::Waitable::Descriptor(pipeEnds[0], POLLIN)}, timeout);
    };
    EXPECT_EQ(wait(0), std::nullopt);

    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    });
    EXPECT_EQ(wait(5000), 1u);
    writer.join();
    event.set();
    EXPECT_EQ(wait(0), 0u);  // list order, though both are ready
    event.reset();

    // A writer gone for good must end the wait, not leave every poll returning at once.
    char byte;
    // Drain the byte so that, once the write end is closed, the only readiness left is the
    // hang-up.
    ASSERT_EQ(::read(pipeEnds[0], &byte, 1), 1);
    ::close(pipeEnds[1]);
    const auto start = Clock::now();
    EXPECT_EQ(wait(5000), 1u);
    EXPECT_LT(MillisecondsSince(start), 2000);
    ::close(pipeEnds[0]);
}

TEST(WaitForAnyTest, TimesOutAfterTheTimeOut) {
    thr::Event_t event(true, false);
    const auto start = Clock::now();
    EXPECT_EQ(thr::WaitForAny({thr::Waitable::Of(event)}, 60), std::nullopt);
    const auto spent = MillisecondsSince(start);
    EXPECT_GE(spent, 55);
    EXPECT_LT(spent, 2000);
}

// The handler does nothing, so each SIGUSR1 sent every 10 ms only interrupts the wait. A 200 ms
// wait must still end between 190 and 2000 ms with nullopt, neither failing nor starting its
// timeout over.
TEST(WaitForAnyTest, SignalsDuringTheWaitKeepTheOriginalTimeOut) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    thr::Event_t event(true, false);
    std::atomic<bool> done = false;
    // Starts at 0, not nullopt, so a nullopt afterwards proves the wait timed out.
    std::optional<size_t> result = 0;
    bool failed = false;
    long long spent = 0;
    std::thread waiter([&] {
        const auto start = Clock::now();
        try {
            result = thr::WaitForAny({thr::Waitable::Of(event)}, 200);
        } catch (...) {
            failed = true;
        }
        spent = MillisecondsSince(start);
        done = true;
    });
    const auto start = Clock::now();
    while (!done && MillisecondsSince(start) < 5000) {
        ::pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(10ms);
    }
    waiter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_FALSE(failed);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_GE(spent, 190);
    EXPECT_LT(spent, 2000);
}

// The auto-reset signal starts clear. After one set, exactly one waiter may take it, and the
// manual release event then lets the other leave with index 1. Ten rounds give a race more chances
// to show.
TEST(WaitForAnyTest, AutoResetEventWakesExactlyOneOfTwoWaiters) {
    for (int round = 0; round < 10; ++round) {
        thr::Event_t signal(false, false);
        thr::Event_t release(true, false);
        std::atomic<int> winners = 0;
        std::atomic<int> released = 0;
        const auto waiter = [&] {
            const auto index = thr::WaitForAny({thr::Waitable::Of(signal), thr::Waitable::Of(release)}, 10000);
            if (index == 0u) ++winners;
            if (index == 1u) ++released;
        };
        std::thread a(waiter), b(waiter);
        std::this_thread::sleep_for(5ms);  // most rounds: both already waiting
        signal.set();
        const auto start = Clock::now();
        while (winners == 0 && MillisecondsSince(start) < 5000) std::this_thread::sleep_for(1ms);
        release.set();
        a.join();
        b.join();
        EXPECT_EQ(winners, 1) << "round " << round;
        EXPECT_EQ(released, 1) << "round " << round;
        EXPECT_FALSE(signal.isSet());
    }
}

TEST(WaitForAnyTest, RefusesAnEmptyListAndMissingObjects) {
    EXPECT_THROW(thr::WaitForAny(std::span<const thr::Waitable>(), 0), glo::Assert_t);
    thr::Event_t uncreated;
    // An uncreated event fails even with an infinite timeout, and a closed descriptor fails
    // instead of waiting.
    EXPECT_THROW(thr::WaitForAny({thr::Waitable::Of(uncreated)}, thr::kInfinite), win::Error_t);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_THROW(thr::WaitForAny({thr::Waitable::Descriptor(pipeEnds[0], POLLIN)}, 1000), win::Error_t);
}

}  // namespace
