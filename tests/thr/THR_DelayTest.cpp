/*
 * Tests thr::delay with a manual-reset cancel event. It returns normally when the event stays
 * clear for the whole wait, and throws glo::Terminate_t when the event is already set or becomes
 * set, leaving the event set. A bad cancel handle throws glo::Assert_t instead. Lower time bounds
 * sit a few milliseconds under the requested delay and upper bounds are loose, so scheduler jitter
 * does not fail the tests.
 */
#include "thr/THR_Delay.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "glo/GLO_Exception.h"
#include "Elapsed.h"
#include "thr/THR_Event.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Clock;
using testing_support::MillisecondsSince;

TEST(DelayTest, ZeroReturnsWhenClearAndCancelsWhenSet) {
    thr::Event_t cancel(true, false);
    EXPECT_NO_THROW(thr::delay(0, cancel.handle()));
    cancel.set();
    // Even a zero delay looks at the event, so an already set cancel throws at once.
    EXPECT_THROW(thr::delay(0, cancel.handle()), glo::Terminate_t);
    EXPECT_TRUE(cancel.isSet());  // the delay does not consume the cancel
}

TEST(DelayTest, ElapsesWithTheEventClear) {
    thr::Event_t cancel(true, false);
    const auto start = Clock::now();
    EXPECT_NO_THROW(thr::delay(40, cancel.handle()));
    EXPECT_GE(MillisecondsSince(start), 35);
}

TEST(DelayTest, EndsSoonAfterTheEventIsSetElsewhere) {
    thr::Event_t cancel(true, false);
    std::thread canceller([&] {
        std::this_thread::sleep_for(30ms);
        cancel.set();
    });
    const auto start = Clock::now();
    try {
        thr::delay(thr::kInfinite, cancel.handle());
        ADD_FAILURE() << "delay returned normally";
    } catch (const glo::Terminate_t& terminate) {
        // The cancel exception names the source file and carries an empty message.
        EXPECT_STREQ(terminate.file, "THR_Delay.cpp");
        EXPECT_STREQ(terminate.what(), "");
    }
    // The canceller sets the event after about 30 ms, so ending well inside this bound shows the
    // infinite wait was cut short.
    EXPECT_LT(MillisecondsSince(start), 2000);
    canceller.join();
}

TEST(DelayTest, BadCancelHandleIsAnAssertion) {
    try {
        thr::delay(10, -1);
        ADD_FAILURE() << "no exception";
    } catch (const glo::Assert_t& failure) {
        EXPECT_STREQ(failure.file, "THR_Delay.cpp");
    }
}

}  // namespace
