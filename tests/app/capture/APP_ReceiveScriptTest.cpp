// The capture transaction against a unit played frame by frame by the test, for the endings a
// well-behaved simulated receiver never produces: a failed return to 9600, silence once Cancel
// is gone, empty screen records, and failures that are not the system's own exceptions.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "../SamePicture.h"
#include "RecordingDialogs.h"
#include "SIM_Application.h"
#include "app/APP_ReceiveThread.h"
#include "ios/IOS_SerialLink.h"
#include "ios/ScriptedLine.h"
#include "thr/THR_Event.h"
#include "win/WIN_StructuredException.h"

namespace app {
namespace {

using testing_support::Ack;
using testing_support::Bytes;
using testing_support::Le32;
using testing_support::Wire;

const std::string kReceiving = "text 5803 Receiving bitmap...";

class ScriptedCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // Product 1500 gives the screen whose records the tests send and whose expected picture
        // they compare against; if it cannot be prepared, the test stops before any worker thread
        // starts.
        product_.productId = 1500;
        const auto screen = sim::PrepareScreen(product_);
        ASSERT_TRUE(screen.has_value());
        screen_ = *screen;
    }
    void TearDown() override {
        // Joined here as well, so that a test whose assertion fails before Finish does not destroy
        // a joinable std::thread, which would end the whole program.
        if (worker_.joinable()) worker_.join();
    }

    // Runs the capture on its own thread; `hook` sees the serial link before it is used.
    void Start(std::function<void(ios::SerialLink_t&)> hook = {}) {
        // The hook is captured by value because the thread may still run after Start has returned.
        worker_ = std::thread([this, hook] {
            // The same dialogs_ object plays all three dialog roles, so its call list holds the
            // whole run in one order.
            ReceiveParams params{line_.path(), 115200u, {}, info_, bits_};
            ReceiveThread_t worker(cancel_.handle(), dialogs_, dialogs_, dialogs_, params);
            worker.setSerialLinkHook([hook](ios::SerialLink_t& link) {
                // A silent unit is noticed sooner; still ample for the script on a busy machine.
                link.defaultTimeout = 1500;
                ios::BaudTiming timing;
                timing.probeTimeout = 1500;
                link.setBaudTimingForTests(timing);
                // The test's own hook runs after the shortened timeouts are set, so it can still
                // change them, or throw before any frame is exchanged.
                if (hook) hook(link);
            });
            worker.run();
        });
    }
    // The call lists are read only after this join, so the worker's last call is already recorded
    // when a test compares them.
    void Finish() { worker_.join(); }

    // Product data, capabilities and the data request, as a unit answers them.
    void Handshake() {
        line_.expect(Wire(254, {}), "the product request");
        line_.send({Ack(254), Wire(255, sim::ProductDataPayload(product_))});
        line_.expect(Ack(255), "the ACK of the product data");
        const Bytes capabilities = sim::CapabilitiesPayload(product_);
        // Capabilities larger than 255 bytes stop the helper, so the script never sends a
        // capabilities frame over that size.
        ASSERT_LE(capabilities.size(), 255u);
        line_.send(Wire(253, capabilities));
        line_.expect(Ack(253), "the ACK of the capabilities");
        const auto request = line_.next();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->id, 28);
        EXPECT_TRUE(request->sound);
        line_.send(Ack(28));
    }
    // Agreement takes four steps: the worker asks for the rate, the unit ACKs and answers with
    // frame 49 carrying the same rate, and the worker ACKs that answer.
    void AgreeRate(uint32_t rate) {
        line_.expect(Wire(48, Le32(rate)), "the request for " + std::to_string(rate));
        line_.send({Ack(48), Wire(49, Le32(rate))});
        line_.expect(Ack(49), "the ACK of the acceptance");
    }
    // After 115200 is agreed, the worker sends two probes, and each needs its ACK before the
    // screen command follows.
    void SpeedUp() {
        AgreeRate(115200);
        for (int i = 0; i < 2; ++i) {
            line_.expect(Wire(10, {58, 0}), "a probe");
            line_.send(Ack(10));
        }
    }
    void TakeCommand() {
        line_.expect(Wire(10, {32, 0}), "the screen command");
        line_.send(Ack(10));
    }
    // Each record waits for the worker's ACK before returning, so the next record is never sent
    // ahead of the worker.
    void SendRecord(const Bytes& payload) {
        line_.send(Wire(69, payload));
        line_.expect(Ack(69), "the ACK of a screen record");
    }

    // Copied under the mutex because the worker thread appends to the same vector.
    std::vector<std::string> Calls() {
        std::lock_guard lock(dialogs_.mutex);
        return dialogs_.calls;
    }
    void ExpectPicture() {
        const auto& expected = screen_.expected;
        EXPECT_TRUE(testing_support::SamePicture(info_, bits_, expected));
    }
    // The vectors still holding their starting contents {1} and {2} shows that the worker never
    // wrote either of them.
    void ExpectVectorsUntouched() {
        EXPECT_EQ(info_, Bytes{1});
        EXPECT_EQ(bits_, Bytes{2});
    }

    testing_support::ScriptedLine line_;
    // Never set in this file, so every ending here comes from the script and not from
    // cancellation.
    thr::Event_t cancel_{true, false};
    testing_support::Dialogs dialogs_;
    Bytes info_{1}, bits_{2};
    sim::ProductConfig product_;
    sim::ScreenTransfer screen_;
    std::thread worker_;
};

// Every record has arrived before the request for 9600, so the short acceptance only adds the
// reset message between the progress text and finish, and the picture is still compared in full.
TEST_F(ScriptedCapture, FailedReturnTo9600IsToldButThePictureIsDelivered) {
    Start();
    Handshake();
    SpeedUp();
    TakeCommand();
    for (const auto& record : screen_.records) SendRecord(record);
    line_.expect(Wire(48, Le32(9600)), "the request for 9600");
    line_.send({Ack(48), Wire(49, {0x80, 0x25})});  // an acceptance two bytes short
    line_.expect(Ack(49), "the ACK of the acceptance");
    Finish();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"disableCancel", kReceiving, std::string("show ") + kBaudResetText,
                                                 "finish", "close"}));
    ExpectPicture();
}

// No ACK ever comes after the probes: the screen command goes out three times, and then the worker
// gives up and shows the serial text, with cancel already disabled.
TEST_F(ScriptedCapture, UnitSilentOnceCancelIsGoneGetsTheSerialText) {
    Start();
    Handshake();
    SpeedUp();
    for (int i = 0; i < 3; ++i) line_.expect(Wire(10, {32, 0}), "transmission " + std::to_string(i + 1) + " of the command");
    Finish();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"disableCancel", std::string("show ") + kSerialNotRespondingText, "close"}));
    ExpectVectorsUntouched();
    // Once it has given up, the worker must send nothing more for 200 ms.
    line_.expectQuiet(200, "after giving up");
}

TEST_F(ScriptedCapture, EmptyScreenRecordsFailTheirChecks) {
    struct Case {
        const char* name;
        size_t recordsBefore;  // good records sent before the empty one
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"empty header", 0, {"disableCancel", "report ReceiveThread:138 ", "close"}},
        {"empty record after the header", 1, {"disableCancel", kReceiving, "report ReceiveThread:200 ", "close"}},
        {"empty record amid the data", 3, {"disableCancel", kReceiving, "report ReceiveThread:200 ", "close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty record is sent in place of a record that the screen really has, so no case
        // runs past the end of the screen.
        ASSERT_LT(c.recordsBefore, screen_.records.size());
        // The fixture lives across the whole loop, so each case clears the calls that the previous
        // case recorded.
        dialogs_.calls.clear();
        // Finish joined the previous worker_, which must happen before Start assigns a new thread
        // to it.
        Start();
        Handshake();
        SpeedUp();
        TakeCommand();
        for (size_t i = 0; i < c.recordsBefore; ++i) SendRecord(screen_.records[i]);
        // The empty payload is still ACKed by the worker, because SendRecord waits for that ACK,
        // before its checks reject the record.
        SendRecord({});
        Finish();
        EXPECT_EQ(Calls(), c.calls);
        ExpectVectorsUntouched();
    }
}

TEST_F(ScriptedCapture, FailuresFromOutsideTheSystemAreReportedWithTheWorkersOwnLines) {
    // Built once and copied by each throw, so the expected report can use its what() text.
    const win::StructuredException_t fault(win::FaultRecord{0xC0000094u, 0x1234, false, 0});
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string report;
    };
    const Case cases[] = {
        {"a hardware fault", [&] { throw fault; }, "report ReceiveThread:450 " + std::string(fault.what())},
        {"a standard exception", [] { throw std::length_error("too long by far"); }, "report ReceiveThread:459 too long by far"},
        {"anything else", [] { throw 42; }, "report ReceiveThread:468 Unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.calls.clear();
        // The hook throws before any frame is exchanged, so the script needs no expectations, and
        // the call list has neither disableCancel nor progress text, only the report and close.
        Start([&c](ios::SerialLink_t&) { c.raise(); });
        Finish();
        EXPECT_EQ(Calls(), (std::vector<std::string>{c.report, "close"}));
        ExpectVectorsUntouched();
    }
}

}  // namespace
}  // namespace app
