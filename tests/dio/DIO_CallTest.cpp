// Workers calling a window across threads: the test thread is the window thread.
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

#include "CallHarness.h"
#include "dio/DIO_UIAccessPoint.h"

namespace {

using Bytes = std::vector<uint8_t>;
using harness::Clock;
using harness::MillisecondsSince;
using harness::Outcome;
using harness::PumpUntil;
using harness::TestWindow;
using harness::Worker;

// The key under which the window side's items object is reached; its two words end every stack
// posted by the items proxy.
constexpr dio::RefKey_t kItemsKey{dio::kProgressDialogInterface, dio::kInstance};
constexpr dio::RefKey_t kBoxKey{dio::kMessageBoxInterface, dio::kInstance};

// Passes calls on and keeps the stack as it came back.
class RecordingAccessPoint : public dio::AccessPointIntf_t {
public:
    // Holds the wrapped access point by reference, so it must outlive this wrapper; in the tests
    // both live in the same worker lambda.
    explicit RecordingAccessPoint(dio::AccessPointIntf_t& inner) : inner_(inner) {}
    // Copies the bytes only after the inner call returns, so reply holds what the window side sent
    // back, not what was posted.
    void call(dio::Stack_t& stack) override {
        inner_.call(stack);
        reply = stack.bytes();
    }
    Bytes reply;

private:
    dio::AccessPointIntf_t& inner_;
};

// One row per call: the item and text given to setItemText, and the exact bytes the window must
// receive.
struct ItemCase {
    int32_t item;
    const char* text;
    Bytes posted;
};

// Each case runs a worker on its own thread against a fresh TestWindow, then checks the posted
// bytes, the reply bytes and that the items object saw exactly one set.
TEST(CrossThreadCallTest, SetItemTextTravelsAsTheWorkedExampleSays) {
    // 5803 is 0x16AB, so the item goes as AB 16 00 00; "Hi" follows as its NUL and then its
    // letters last to first. The empty text is the NUL alone, which makes the second row two bytes
    // shorter. Four zero bytes for opcode 0 come next, then the key's two words.
    const ItemCase cases[] = {
        {5803, "Hi", {0xAB, 0x16, 0, 0, 0x00, 0x69, 0x48, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}},
        {5801, "", {0xA9, 0x16, 0, 0, 0x00, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TestWindow window;
        Bytes reply;
        // The lambda captures c, window and reply by reference; it runs on the worker thread while
        // the test thread pumps events.
        Worker worker([&](dio::UIAccessPoint_t& accessPoint) {
            RecordingAccessPoint recording(accessPoint);
            // Routing through the recording wrapper lets the test see the reply stack before the
            // proxy checks and consumes it.
            dio::RemoteReference_t reference(kItemsKey, &recording);
            harness::ProxyItems_t proxy(&reference);
            proxy.setItemText(c.item, c.text);
            reply = recording.reply;
        });
        // The worker has ended before this thread object goes at the end of each iteration.
        dio::Thread_t thread(Worker::Run, window.window.handle(), dio::kCallMessage, &worker);
        // The test thread is the window thread, so the call can only be served while events are
        // processed here.
        ASSERT_TRUE(PumpUntil([&] { return worker.ended(); }));

        EXPECT_EQ(worker.outcome().kind, Outcome::Returned) << worker.outcome().file;
        ASSERT_EQ(window.posted.size(), 1u);
        EXPECT_EQ(window.posted[0], c.posted);
        // The reply is the tail of the posted stack: the window side has popped the arguments, and
        // only the opcode and the key come back.
        EXPECT_EQ(reply, (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}));
        ASSERT_EQ(window.items.set.size(), 1u);
        EXPECT_EQ(window.items.set[0].first, c.item);
        EXPECT_EQ(window.items.set[0].second, c.text);
        EXPECT_TRUE(window.failures.empty());
    }
}

// A two-way show waits for the window's answer and returns the button; showNoWait returns as soon
// as the window releases its caller, while the box is still unanswered.
TEST(CrossThreadCallTest, ResultsComeBackAndAOneWayBoxReleasesItsWorkerBeforeItIsAnswered) {
    TestWindow window;
    std::vector<uint32_t> buttons;
    Worker worker([&](dio::UIAccessPoint_t& accessPoint) {
        dio::RemoteReference_t reference(kBoxKey, &accessPoint);
        harness::ProxyBox_t box(&reference);
        buttons.push_back(box.show("Overwrite?", 4, 0));
        box.showNoWait("Busy", 0, 0);
        // Back here while the box is still open: answer it.
        window.box.answer.set();
        // The next call waits for its own results, not for the one-way call's release.
        buttons.push_back(box.show("Done", 0, 0));
    });
    dio::Thread_t thread(Worker::Run, window.window.handle(), dio::kCallMessage, &worker);
    ASSERT_TRUE(PumpUntil([&] { return worker.ended(); }));

    EXPECT_EQ(worker.outcome().kind, Outcome::Returned) << worker.outcome().file;
    // Only the two waiting calls produce a result, so three boxes give two buttons.
    EXPECT_EQ(buttons, (std::vector<uint32_t>{6, 1}));
    // All three texts reach the window in the order they were called, the one-way text included.
    EXPECT_EQ(window.box.shown, (std::vector<std::string>{"Overwrite?", "Busy", "Done"}));
    EXPECT_TRUE(window.box.answeredInTime);
    EXPECT_TRUE(window.failures.empty());
}

// Key {9, 1} is not registered on the window's local access point, so serving fails on the window
// side. The worker still returns normally, because a one-way call expects nothing back.
TEST(CrossThreadCallTest, OneWayCallThatFailsOnTheWindowStillReleasesItsWorker) {
    TestWindow window;
    Worker worker([](dio::UIAccessPoint_t& accessPoint) {
        dio::RemoteReference_t reference({9, 1}, &accessPoint);
        harness::ProxyBox_t box(&reference);
        box.showNoWait("lost", 0, 0);
    });
    dio::Thread_t thread(Worker::Run, window.window.handle(), dio::kCallMessage, &worker);
    ASSERT_TRUE(PumpUntil([&] { return worker.ended(); }));
    EXPECT_EQ(worker.outcome().kind, Outcome::Returned);
    // The failure is recorded only on the window side, under the module that raised it.
    EXPECT_EQ(window.failures, std::vector<std::string>{"DIO_LocalAccessPoint.cpp"});
}

// Calls setItemText once.
void CallItemsOnce(dio::UIAccessPoint_t& accessPoint) {
    // A two-way call, so the worker waits here for the reply or for the call to fail.
    dio::RemoteReference_t reference(kItemsKey, &accessPoint);
    harness::ProxyItems_t proxy(&reference);
    proxy.setItemText(5801, "x");
}

// Holds a call message without serving it, so the call stays queued.
class HoldCalls : public QObject {
public:
    // Swallowing the call message means it is never served, which keeps the worker blocked until
    // the window goes. held tells the test that the call was queued.
    bool eventFilter(QObject*, QEvent* event) override {
        if (!dio::Window_t::IsCallMessage(*event)) return false;
        ++held;
        return true;
    }
    int held = 0;
};

struct GoneCase {
    const char* name;
    bool callFirst;        // the call is queued before the window goes
    bool objectOnly;       // the object is deleted under a registration that outlives it
};

// Each case ends the window in a different way. In each, the worker must end with EPIPE raised in
// the UI access point rather than wait for ever.
TEST(CrossThreadCallTest, CallToAWindowThatIsGoneFailsInTheWorkerInsteadOfHanging) {
    const GoneCase cases[] = {
        {"gone before the call", false, false},
        {"gone with the call queued", true, false},
        {"object deleted under its registration", true, true},
    };
    for (const auto& c : cases) {
        auto object = std::make_unique<QObject>();
        HoldCalls hold;
        object->installEventFilter(&hold);
        // The handle is copied out before the registration may be reset, so a worker can be
        // started against a handle whose window is already gone.
        auto registration = std::make_unique<dio::Window_t>(*object);
        const dio::WindowHandle_t handle = registration->handle();
        // In the first case the registration goes before the thread starts.
        if (!c.callFirst) registration.reset();

        Worker worker(CallItemsOnce);
        dio::Thread_t thread(Worker::Run, handle, dio::kCallMessage, &worker);
        if (c.callFirst) {
            // held == 1 shows the call message is queued, so the window goes with a call
            // outstanding.
            ASSERT_TRUE(PumpUntil([&] { return hold.held == 1; })) << c.name;
            if (c.objectOnly) {
                // Deleting the object under a registration that is still alive must also fail the
                // queued call.
                object.reset();
            } else {
                registration.reset();
            }
        }
        ASSERT_TRUE(PumpUntil([&] { return worker.ended(); })) << c.name;

        const Outcome outcome = worker.outcome();
        EXPECT_EQ(outcome.kind, Outcome::WindowsError) << c.name;
        EXPECT_EQ(outcome.file, "DIO_UIAccessPoint.cpp") << c.name;
        // The error carries EPIPE as its code and the matching strerror text as its message.
        EXPECT_EQ(outcome.errorCode, uint32_t{EPIPE}) << c.name;
        EXPECT_EQ(outcome.message, std::strerror(EPIPE)) << c.name;
    }
}

// A handle from a registration that is gone must differ from the handle of one made afterwards.
TEST(CrossThreadCallTest, HandlesAreNotReusedByLaterWindows) {
    dio::WindowHandle_t first;
    {
        QObject object;
        // The registration is a temporary, gone by the end of this statement; only its handle is
        // kept.
        first = dio::Window_t(object).handle();
    }
    QObject object;
    const dio::Window_t later(object);
    EXPECT_NE(later.handle(), first);
}

// Sends setItemText with the given opcode and arguments, under the given key.
std::function<void(dio::UIAccessPoint_t&)> RawCall(dio::RefKey_t key, uint32_t opcode, std::vector<uint32_t> extra) {
    // Key, opcode and extra values are captured by copy, since the lambda runs on the worker
    // thread after RawCall has returned.
    return [=](dio::UIAccessPoint_t& accessPoint) {
        dio::RemoteReference_t reference(key, &accessPoint);
        harness::ProxyItems_t proxy(&reference);
        dio::Stack_t stack;
        // Extra values go below the real arguments, so the stack is still not empty after
        // setItemText pops its item and text.
        for (uint32_t value : extra) stack.push(value);
        stack.push(int32_t{5801});
        stack.push("x");
        proxy.raw(opcode, stack);
    };
}

struct BlockedCase {
    const char* name;
    bool serving;
    bool operationFails;
    std::function<void(dio::UIAccessPoint_t&)> work;
    const char* windowFailure;  // the module of what left serve on the window thread, if anything
};

// In every case the worker is left blocked in its call; stopping the thread must end it quickly,
// with a Terminated outcome raised in the UI access point.
TEST(CrossThreadCallTest, BlockedWorkerEndsQuietlyWhenItsThreadIsStopped) {
    // In the served rows the window's serve fails on a raising operation, an unregistered key, an
    // opcode the items ref does not know, or arguments left on the stack. No reply is sent, so the
    // worker is still waiting.
    const BlockedCase cases[] = {
        {"not served", false, false, CallItemsOnce, nullptr},
        {"operation raises", true, true, CallItemsOnce, "Items"},
        {"unknown key", true, false, RawCall({9, 1}, 0, {}), "DIO_LocalAccessPoint.cpp"},
        {"unknown opcode", true, false, RawCall(kItemsKey, 9, {}), "CallHarness.h"},
        {"stack not empty", true, false, RawCall(kItemsKey, 0, {99}), "CallHarness.h"},
    };
    for (const auto& c : cases) {
        TestWindow window;
        window.serving = c.serving;
        window.items.fail = c.operationFails;
        Worker worker(c.work);
        auto thread = std::make_unique<dio::Thread_t>(Worker::Run, window.window.handle(), dio::kCallMessage, &worker);
        // arrived counts call messages reaching the window. One more round of event processing
        // after the first arrival lets a served call run to its end before the worker is checked.
        ASSERT_TRUE(PumpUntil([&] { return window.arrived == 1; })) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(worker.outcome().kind, Outcome::Running) << c.name;

        const auto start = Clock::now();
        // Resetting the thread stops it, and the elapsed-time check bounds how long that takes.
        thread.reset();
        EXPECT_LT(MillisecondsSince(start), 3000) << c.name;
        EXPECT_EQ(worker.outcome().kind, Outcome::Terminated) << c.name;
        EXPECT_EQ(worker.outcome().file, "DIO_UIAccessPoint.cpp") << c.name;
        if (c.windowFailure) {
            EXPECT_EQ(window.failures, std::vector<std::string>{c.windowFailure}) << c.name;
        } else {
            EXPECT_TRUE(window.failures.empty()) << c.name;
        }

        // Served after its worker gave up, the call is not run and its stack stays unread.
        if (const auto late = window.window.take()) window.server.serve(late.get());
        // Nothing is set, because the late serve does not run the operation once no worker waits
        // for it.
        EXPECT_TRUE(window.items.set.empty()) << c.name;
    }
}

// echoSkew makes the items ref echo an opcode that is off by one. The worker's proxy catches this
// and raises a DIO error from DIO_Proxy.cpp with an empty message.
TEST(CrossThreadCallTest, WrongOpcodeInTheReplyFailsTheWorkersCheck) {
    TestWindow window;
    window.itemsRef.echoSkew = 1;
    Worker worker(CallItemsOnce);
    dio::Thread_t thread(Worker::Run, window.window.handle(), dio::kCallMessage, &worker);
    ASSERT_TRUE(PumpUntil([&] { return worker.ended(); }));
    EXPECT_EQ(worker.outcome().kind, Outcome::DioError);
    EXPECT_EQ(worker.outcome().file, "DIO_Proxy.cpp");
    EXPECT_EQ(worker.outcome().message, "");
}

// A window that serves through the server's own event helper, like a console would.
class ConsoleWindow : public QObject {
public:
    // Registering in the constructor makes the key servable from the first event on.
    ConsoleWindow() { local.add(kItemsKey, &itemsRef); }
    // Events that serve does not take go on to QObject::event.
    bool event(QEvent* event) override {
        if (server.serve(*event, window)) return true;
        return QObject::event(event);
    }
    // Member order matters: each member is built after what it points at and destroyed before it,
    // with window built last.
    harness::Items_t items;
    harness::ItemsRef_t itemsRef{&items};
    dio::LocalAccessPoint_t local;
    dio::UIServer_t server{&local};
    dio::Window_t window{*this};
};

TEST(CrossThreadCallTest, StrayCallMessageIsIgnoredAndCallsAreServedInOrder) {
    ConsoleWindow window;
    // A call message with no call behind it; serving it must do nothing and must leave later calls
    // working.
    QCoreApplication::postEvent(&window, new QEvent(static_cast<QEvent::Type>(dio::kCallMessage)));
    QCoreApplication::processEvents();
    Worker worker([](dio::UIAccessPoint_t& accessPoint) {
        dio::RemoteReference_t reference(kItemsKey, &accessPoint);
        harness::ProxyItems_t proxy(&reference);
        // The last set recorded must be the third call's, which shows the calls are served in the
        // order they were made.
        for (int32_t item = 1; item <= 3; ++item) proxy.setItemText(item, std::to_string(item));
    });
    dio::Thread_t thread(Worker::Run, window.window.handle(), dio::kCallMessage, &worker);
    ASSERT_TRUE(PumpUntil([&] { return worker.ended(); }));
    EXPECT_EQ(worker.outcome().kind, Outcome::Returned);
    ASSERT_EQ(window.items.set.size(), 3u);
    EXPECT_EQ(window.items.set[2], (std::pair<int32_t, std::string>{3, "3"}));
}

}  // namespace
