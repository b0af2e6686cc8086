// The capture transaction against the simulated receiver, with the dialogs played by plain
// objects on the worker's own thread.
#include "app/APP_ReceiveThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "../SamePicture.h"
#include "RecordingDialogs.h"
#include "SIM_SerialReceiver.h"
#include "app/APP_ScreenData.h"
#include "ios/IOS_SerialLink.h"
#include "thr/THR_Event.h"

namespace app {
namespace {

using namespace std::chrono_literals;

using Dialogs = testing_support::Dialogs;

// Each Run builds a new simulated unit and worker, and the worker runs on its own thread while the
// test thread can act through the during callback.
class Capture : public ::testing::Test {
protected:
    // The new unit replaces the previous one, so a test that runs several times can check only the
    // latest unit with ExpectPicture.
    void Run(sim::ReceiverConfig config, uint32_t rate = 115200, std::function<void()> during = {}) {
        unit = std::make_unique<sim::SerialReceiver_t>(std::move(config));
        ReceiveParams params{unit->slavePath(), rate, {}, info, bits};
        ReceiveThread_t worker(cancel.handle(), dialogs, dialogs, dialogs, params);
        worker.setSerialLinkHook([](ios::SerialLink_t& link) {
            ios::BaudTiming timing;
            // Only the settle delay is changed; the link keeps its other timings and timeouts.
            timing.settleDelay = 300;
            link.setBaudTimingForTests(timing);
        });
        // The thread captures worker and params by reference; the join before returning keeps them
        // alive for the whole run.
        std::thread thread([&] { worker.run(); });
        // The callback runs while the worker is still going; the cancellation test uses it to set
        // the event part-way through.
        if (during) during();
        thread.join();
    }
    static sim::ReceiverConfig Quick(uint16_t model = 1500) {
        sim::ReceiverConfig config;
        config.productId = model;
        config.paced = false;
        return config;
    }
    void ExpectPicture() {
        ASSERT_NE(unit->screen(), nullptr);
        const auto& expected = unit->screen()->expected;
        EXPECT_TRUE(testing_support::SamePicture(info, bits, expected));
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(dialogs.mutex);
        return dialogs.calls;
    }

    thr::Event_t cancel{true, false};
    Dialogs dialogs;
    std::unique_ptr<sim::SerialReceiver_t> unit;
    // Starting contents {1} and {2} act as sentinels: if they are still there afterwards, the
    // worker never replaced them.
    std::vector<uint8_t> info{1}, bits{2};
};

TEST_F(Capture, EveryScreenFormatGivesThePictureTheUnitShows) {
    std::set<std::tuple<uint32_t, uint8_t, Palette*, uint32_t>> seen;
    for (const auto& [id, f] : ScreenFormatTable::instance().entries()) {
        // Entries with the same layout, palette bits, palette and conversion are captured only
        // once; the first id in the table's order stands for each such combination.
        if (!seen.insert({f.recordLayout, f.paletteBits, f.palette, f.conversion}).second) continue;
        SCOPED_TRACE(id);
        dialogs.calls.clear();
        Run(Quick(id));
        ExpectPicture();
        const std::vector<std::string> expected{"disableCancel", "text 5803 Receiving bitmap...", "finish", "close"};
        EXPECT_EQ(Calls(), expected);
    }
    // Checked once for the last capture only: the final progress position reached 100.
    EXPECT_EQ(dialogs.positions.back(), 100);
}

TEST_F(Capture, ByteIdenticalThroughLineFaults) {
    auto config = Quick();
    // The fault settings apply to the simulated line, and the test asks for a picture identical to
    // the unit's despite them.
    config.faults = {11, 0.01, 0.01, 0.01, 0.01, 0};
    Run(config);
    ExpectPicture();
}

TEST_F(Capture, UnsupportedUnitIsToldSoAndKeepsThePreviousImage) {
    // Model 999 gets only the unsupported text and close, with no disableCancel, and both sentinel
    // vectors survive.
    Run(Quick(999));
    EXPECT_EQ(Calls(), (std::vector<std::string>{std::string("show ") + kUnsupportedUnitText, "close"}));
    EXPECT_EQ(info, std::vector<uint8_t>{1});
    EXPECT_EQ(bits, std::vector<uint8_t>{2});
}

TEST_F(Capture, SilentUnitGetsTheSerialText) {
    auto config = Quick();
    config.faults.silence = 1.0;
    Run(config);
    EXPECT_EQ(Calls(), (std::vector<std::string>{std::string("show ") + kSerialNotRespondingText, "close"}));
}

TEST_F(Capture, RefusedAndFailedRateChangesStillDeliver) {
    auto refused = Quick();
    refused.rates.mode = sim::RateBehaviour::Mode::Silent;
    Run(refused);
    ExpectPicture();
    // When the unit stays silent about a new rate, the capture carries on at 9600, which is the
    // rate the unit records.
    EXPECT_EQ(unit->record().rate, 9600u);

    dialogs.calls.clear();
    auto failing = Quick(200);
    // Rates above 38400 fail and the unit reverts after 100 ms; the test asks only for the picture
    // and for close to come last.
    failing.rates.failAbove = 38400;
    failing.rates.revertAfterMs = 100;
    Run(failing);
    ExpectPicture();
    EXPECT_EQ(Calls().back(), "close");
}

TEST_F(Capture, CancelDuringNegotiationEndsWithoutAnyMessage) {
    auto config = Quick();
    config.faults.silence = 1.0;
    // The unit is silent, so the worker is still negotiating when cancel is set 200 ms in; no
    // dialog call of any kind may follow.
    Run(config, 115200, [&] {
        std::this_thread::sleep_for(200ms);
        cancel.set();
    });
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Capture, HeaderThatFailsItsChecksIsReported) {
    auto config = Quick();
    // The corrupt header gives four calls: disableCancel, the progress text, the report, then
    // close; info keeps its sentinel.
    config.screen.transposed = 2;
    Run(config);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "report ReceiveThread:363 ");
    EXPECT_EQ(calls[3], "close");
    EXPECT_EQ(info, std::vector<uint8_t>{1});
}

}  // namespace
}  // namespace app
