#include "win/WIN_StructuredException.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include <csignal>

#include "StackOverflow.h"
#include "glo/GLO_Exception.h"
#include "thr/THR_OsThread.h"
#include "thr/THR_Thread.h"

namespace {

// The faults are real: built apart so the optimiser cannot see them coming, and kept out of
// the sanitizers' reach, which would report them before the hardware does.
__attribute__((noinline, no_sanitize("undefined"))) int Divide(int a, int b) {
    volatile int dividend = a, divisor = b;
    return dividend / divisor;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadThrough(volatile int* p) { return *p; }

volatile int gSink = 0;
volatile int gDepthLimit = 1 << 30;

// Each call keeps a kilobyte of its own, until the stack runs out. No destructors on the way,
// so that the unwinding needs no stack at the depth where it starts.
__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= gDepthLimit) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

const std::regex kStackOverflowText("Stack overflow at program address 0x[0-9A-F]{16}\\.");

// Called through a pointer: the compiler sees no possible fault in a function that touches only
// its own frame, and would otherwise leave the call without a way back to the catch.
int (*volatile gRecurse)(int) = Recurse;

std::string CatchOverflow() {
    try {
        gSink = gRecurse(0);
        return "no fault";
    } catch (const win::StructuredException_t& e) {
        return e.what();
    }
}

std::string FaultOnThread(void (*fault)()) {
    std::string caught;
    std::thread worker([&] {
        win::InstallStructuredExceptionTranslator();
        try {
            fault();
            caught = "no fault";
        } catch (const glo::Exception_t&) {
            caught = "caught as glo::Exception_t";
        } catch (const win::StructuredException_t& e) {
            caught = e.what();
        }
    });
    worker.join();
    return caught;
}

TEST(StructuredException, DivideByZeroSurfacesOnTheFaultingThread) {
    const std::string text = FaultOnThread([] { gSink = Divide(1, 0); });
    EXPECT_TRUE(std::regex_match(text, std::regex("Integer divide by zero at program address 0x[0-9A-F]{16}\\.")))
        << text;
}

TEST(StructuredException, NullReadNamesTheDataAddress) {
    const std::string text = FaultOnThread([] { gSink = ReadThrough(nullptr); });
    EXPECT_TRUE(std::regex_match(
        text, std::regex("Read access violation at data address 0x0,\nprogram address 0x[0-9A-F]{16}\\.")))
        << text;
}

// A thread out of stack cannot run a handler on that stack: without its alternate stack the
// process would die without a report.
TEST(StructuredException, StackOverflowOnAWorkerIsReportedAndTheThreadGoesOn) {
    for (int round = 0; round < 2; ++round) {  // the guard is still in place for a second time
        const std::string text = FaultOnThread([] { gSink = Recurse(0); });
        EXPECT_TRUE(std::regex_match(text, kStackOverflowText)) << text;
    }
}

TEST(StructuredException, StackOverflowOnAThreadOfOurs) {
    std::string text;
    thr::OsThread_t thread;
    thread.start(
        [](thr::OsThread_t::StartBlock& start) -> unsigned {
            win::InstallStructuredExceptionTranslator();
            *static_cast<std::string*>(start.argument) = CatchOverflow();
            return 0;
        },
        &text);
    ASSERT_TRUE(thread.stop(30000));
    EXPECT_TRUE(std::regex_match(text, kStackOverflowText)) << text;
}

// Threads started as the USB driver stand-in and the simulator start theirs need do nothing of
// their own to hear of a stack overflow.
TEST(StructuredException, StackOverflowOnAStartedThread) {
    std::string text;
    std::thread thread = thr::StartThread("test", [&text] {
        try {
            testing_support::OverflowTheStack();
            text = "no fault";
        } catch (const win::StructuredException_t& e) {
            text = e.what();
        }
    });
    thread.join();
    EXPECT_TRUE(std::regex_match(text, testing_support::kStackOverflowReport)) << text;
}

// One that leaves the thread's body is reported, naming the thread, as the process ends.
TEST(StructuredException, StackOverflowLeavingAStartedThreadIsReportedAsTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(thr::StartThread("test", [] { testing_support::OverflowTheStack(); }).join(),
                 "the test thread failed: Stack overflow at program address 0x[0-9A-F]+\\.");
}

TEST(StructuredException, StackOverflowOnTheMainThread) {
    win::InstallStructuredExceptionTranslator();
    const std::string text = CatchOverflow();
    EXPECT_TRUE(std::regex_match(text, kStackOverflowText)) << text;
}

TEST(StructuredException, ThreadsOfOursHaveAnAlternateSignalStack) {
    stack_t before{};
    ASSERT_EQ(sigaltstack(nullptr, &before), 0);
    stack_t seen{};
    seen.ss_flags = SS_DISABLE;
    thr::OsThread_t thread;
    thread.start(
        [](thr::OsThread_t::StartBlock& start) -> unsigned {
            sigaltstack(nullptr, static_cast<stack_t*>(start.argument));
            return 0;
        },
        &seen);
    ASSERT_TRUE(thread.stop(3000));
    EXPECT_FALSE(seen.ss_flags & SS_DISABLE);
    EXPECT_GE(seen.ss_size, 64u * 1024);
}

TEST(StructuredException, TextsOfTheTable) {
    struct Case {
        win::FaultRecord fault;
        const char* text;
    };
    const Case cases[] = {
        {{0xC0000005, 0x401000, true, 0xdeadbeef},
         "Write access violation at data address 0xdeadbeef,\nprogram address 0x0000000000401000."},
        {{0xC00000FD, 0xAB, false, 0}, "Stack overflow at program address 0x00000000000000AB."},
        {{0x80000002, 1, false, 0}, "Data type misalignment at program address 0x0000000000000001."},
        {{0xE06D7363, 0x10, false, 0}, "Exception: 0xE06D7363 at program address 0x0000000000000010."},
    };
    for (const auto& c : cases) {
        const win::StructuredException_t e(c.fault);
        EXPECT_EQ(std::string(e.what()), c.text);
        EXPECT_EQ(e.code, c.fault.code);
        EXPECT_EQ(e.pointers, nullptr);
    }
}

TEST(StructuredException, IsNotPartOfTheFamilyButIsAStandardException) {
    const win::StructuredException_t e(win::FaultRecord{0xC0000094, 0, false, 0});
    EXPECT_EQ(dynamic_cast<const glo::Exception_t*>(static_cast<const std::exception*>(&e)), nullptr);
}

}  // namespace
