// Two small interfaces built the way the real dialogs' are (proxy, window-side reference), a
// window that serves them, and a worker whose outcome the test reads back.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

#include "dio/DIO_Call.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_Proxy.h"
#include "dio/DIO_Reference.h"
#include "dio/DIO_Thread.h"
#include "dio/DIO_UIServer.h"
#include "dio/DIO_Window.h"
#include "thr/Elapsed.h"
#include "thr/THR_Event.h"
#include "win/WIN_StructuredException.h"

namespace harness {

using testing_support::Clock;
using testing_support::MillisecondsSince;

// Like the progress dialog's first operation.
class ItemsIntf_t {
public:
    virtual ~ItemsIntf_t() = default;
    virtual void setItemText(int32_t item, const std::string& text) = 0;  // opcode 0
};

// The proxy pushes item and then text under opcode 0, and after the call the stack must be empty
// or Check fails; raw skips that check and lets a test post any opcode and stack.
class ProxyItems_t : public ItemsIntf_t, public dio::Proxy_t {
public:
    using dio::Proxy_t::Proxy_t;
    void setItemText(int32_t item, const std::string& text) override {
        dio::Stack_t stack;
        stack.push(item);
        stack.push(text);
        call(0, stack);
        dio::Check(stack.empty(), GLO_WHERE);
    }
    // Sends what the reference does not expect.
    void raw(uint32_t opcode, dio::Stack_t stack) { call(opcode, stack); }
};

class ItemsRef_t : public dio::ReferenceIntf_t {
public:
    explicit ItemsRef_t(ItemsIntf_t* target) : target_(target) {}
    // The arguments come off in the reverse of the proxy's pushes, text before item, after the
    // opcode that sits on top; any byte left over fails the emptiness check before the target is
    // touched.
    void invoke(dio::Stack_t& stack) override {
        const uint32_t opcode = stack.pop<uint32_t>();
        dio::Check(opcode == 0, GLO_WHERE);
        const std::string text = stack.popText();
        const int32_t item = stack.pop<int32_t>();
        dio::Check(stack.empty(), GLO_WHERE);
        target_->setItemText(item, text);
        // Only a stack that is not one-way gets an answer: the opcode plus echoSkew, so with the
        // default 0 a call with opcode 0 is answered with 0.
        if (!stack.oneWay()) stack.push(opcode + echoSkew);
    }
    uint32_t echoSkew = 0;  // a faulty reference answers with another opcode

private:
    ItemsIntf_t* target_;
};

// Like the message box: a result, and a call that does not wait.
class BoxIntf_t {
public:
    virtual ~BoxIntf_t() = default;
    virtual uint32_t show(const std::string& text, uint32_t style, uint32_t help) = 0;  // opcode 0
    virtual void showNoWait(const std::string& text, uint32_t style, uint32_t help) = 0;  // opcode 1
};

class ProxyBox_t : public BoxIntf_t, public dio::Proxy_t {
public:
    using dio::Proxy_t::Proxy_t;
    // Text, style and help go on in that order; the button is read back as one uint32_t, and
    // nothing else may remain.
    uint32_t show(const std::string& text, uint32_t style, uint32_t help) override {
        dio::Stack_t stack;
        push(stack, text, style, help);
        call(0, stack);
        const uint32_t button = stack.pop<uint32_t>();
        dio::Check(stack.empty(), GLO_WHERE);
        return button;
    }
    void showNoWait(const std::string& text, uint32_t style, uint32_t help) override {
        // Built with true, unlike show's stack, and nothing is popped back after the call.
        dio::Stack_t stack(true);
        push(stack, text, style, help);
        call(1, stack);
    }

private:
    static void push(dio::Stack_t& stack, const std::string& text, uint32_t style, uint32_t help) {
        stack.push(text);
        stack.push(style);
        stack.push(help);
    }
};

class BoxRef_t : public dio::ReferenceIntf_t {
public:
    explicit BoxRef_t(BoxIntf_t* target) : target_(target) {}
    // Opcodes above 1 fail the check; help, style and text are popped in the reverse of
    // ProxyBox_t::push.
    void invoke(dio::Stack_t& stack) override {
        const uint32_t opcode = stack.pop<uint32_t>();
        dio::Check(opcode <= 1, GLO_WHERE);
        const uint32_t help = stack.pop<uint32_t>();
        const uint32_t style = stack.pop<uint32_t>();
        const std::string text = stack.popText();
        dio::Check(stack.empty(), GLO_WHERE);
        // The caller is released before the box is shown, because Box_t::showNoWait then waits for
        // the worker to set answer; in the other order each side would wait on the other until the
        // 5000 ms run out.
        if (opcode == 1) {
            stack.releaseCaller();
            target_->showNoWait(text, style, help);
            return;
        }
        // The button goes on first and the opcode on top of it, so a yes/no box (style 4) leaves 6
        // under 0.
        stack.push(target_->show(text, style, help));
        stack.push(opcode);
    }

private:
    BoxIntf_t* target_;
};

class Items_t : public ItemsIntf_t {
public:
    void setItemText(int32_t item, const std::string& text) override {
        // With fail set nothing is added to set; the exception leaves serve, and TestWindow::event
        // records its file in failures.
        if (fail) throw glo::Exception_t("Items", 1, "refused");
        set.emplace_back(item, text);
    }
    std::vector<std::pair<int32_t, std::string>> set;
    bool fail = false;
};

class Box_t : public BoxIntf_t {
public:
    uint32_t show(const std::string& text, uint32_t style, uint32_t) override {
        shown.push_back(text);
        // Style 4 returns 6, any other style returns 1.
        return style == 4 ? 6 : 1;  // yes/no answered yes; anything else OK
    }
    // Stays on screen until the worker, already released, answers it.
    void showNoWait(const std::string& text, uint32_t, uint32_t) override {
        shown.push_back(text);
        // Waits at most 5000 ms on answer; answeredInTime is true only if it was set within that
        // time.
        answeredInTime = thr::WaitForAny({thr::Waitable::Of(answer)}, 5000).has_value();
    }
    thr::Event_t answer{true, false};
    std::vector<std::string> shown;
    bool answeredInTime = false;
};

// The window side: serves ItemsIntf_t at (3, 1) and BoxIntf_t at (1, 1), records what it sees.
class TestWindow : public QObject {
public:
    // Both references are registered in local, and server reaches them through it, so these
    // members must live as long as the window does.
    TestWindow() {
        local.add({dio::kProgressDialogInterface, dio::kInstance}, &itemsRef);
        local.add({dio::kMessageBoxInterface, dio::kInstance}, &boxRef);
    }
    ~TestWindow() override = default;

    // Every call message counts in arrived, even one left unserved. While serving is false the
    // call stays queued and can still be taken later.
    bool event(QEvent* event) override {
        if (!window.isCallMessage(*event)) return QObject::event(event);
        ++arrived;
        if (!serving) return true;  // the call stays queued
        try {
            if (const auto call = window.take()) {
                // The bytes are copied before serve, so posted holds the stack as the worker sent
                // it, not as the reference leaves it.
                posted.push_back(call->stack().bytes());
                server.serve(call.get());
            }
        } catch (const glo::Exception_t& failure) {
            // A failure is recorded and the event is still reported as handled, so the window's
            // loop goes on.
            failures.emplace_back(failure.file);
        }
        return true;
    }

    Items_t items;
    ItemsRef_t itemsRef{&items};
    Box_t box;
    BoxRef_t boxRef{&box};
    dio::LocalAccessPoint_t local;
    dio::UIServer_t server{&local};
    dio::Window_t window{*this};

    bool serving = true;
    int arrived = 0;
    std::vector<std::vector<uint8_t>> posted;  // each call's stack as the worker posted it
    std::vector<std::string> failures;         // modules of what left serve
};

// Pumps the window thread's events until `done` or about five seconds.
inline bool PumpUntil(const std::function<bool()>& done) {
    // done is checked after each pump, so an outcome that the last pump brings in still counts;
    // the loop gives up after more than 5000 ms and sleeps 1 ms between rounds.
    const auto start = Clock::now();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done()) return true;
        if (MillisecondsSince(start) > 5000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// How a worker ended.
struct Outcome {
    // kind stays Running until Run stores an outcome, which is what ended() tests.
    enum Kind { Running, Returned, Terminated, WindowsError, DioError, OtherError } kind = Running;
    std::string file;
    uint32_t errorCode = 0;
    std::string message;
};

// The worker's value: what it does with its access point, and how that ended.
class Worker {
public:
    explicit Worker(std::function<void(dio::UIAccessPoint_t&)> work) : body_(std::move(work)) {}

    // A copy is taken under the lock, so the test thread never reads an outcome that Run is still
    // writing.
    Outcome outcome() {
        const std::lock_guard lock(mutex_);
        return outcome_;
    }
    bool ended() { return outcome().kind != Outcome::Running; }

    // start.value must point to a live Worker for as long as the thread runs. An exception that
    // none of these catches leaves Run, and outcome() then keeps reporting Running.
    static unsigned Run(dio::Thread_t::StartRecord_t& start) {
        win::InstallStructuredExceptionTranslator();
        auto& worker = *static_cast<Worker*>(start.value);
        Outcome outcome;
        try {
            worker.body_(start.accessPoint);
            outcome.kind = Outcome::Returned;
        } catch (const glo::Terminate_t& e) {
            outcome = {Outcome::Terminated, e.file, 0, ""};
        } catch (const dio::WindowsError_t& e) {
            outcome = {Outcome::WindowsError, e.file, e.errorCode, e.what()};
        } catch (const dio::Exception_t& e) {
            outcome = {Outcome::DioError, e.file, 0, e.what()};
        } catch (const glo::Exception_t& e) {
            outcome = {Outcome::OtherError, e.file, 0, e.what()};
        }
        // The outcome is built in a local and stored under the lock in one step, at the end of
        // Run.
        const std::lock_guard lock(worker.mutex_);
        worker.outcome_ = outcome;
        return 0;
    }

private:
    std::function<void(dio::UIAccessPoint_t&)> body_;
    std::mutex mutex_;
    Outcome outcome_;
};

}  // namespace harness
