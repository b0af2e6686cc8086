// Receiver detection against simulated receivers on pseudo-terminals.
#include "xfr/XFR_GpsDetectThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "SIM_Application.h"
#include "SIM_SerialReceiver.h"
#include "ios/IOS_SerialLink.h"
#include "thr/THR_Event.h"

namespace xfr {
namespace {

// Records every call in order with no lock, because Detect runs the worker on the test thread
// itself.
struct Dialog : GpsDetectDlgIntf_t, err::FatalDialogIntf_t {
    std::vector<std::string> portList() override { return ports; }
    void searching(const std::string& port) override { calls.push_back("searching " + port); }
    void notFound() override { calls.push_back("not found"); }
    void found(const std::string& description, const std::string& port) override {
        calls.push_back("found " + description + " on " + port);
    }
    void foundWithRegion(const std::string& description, const ioa::QuorlRgnInfo_t& region,
                         const std::string& port) override {
        // The region is written as first/second/third/code, so the case {7, 300, 70000, 3} appears
        // as " region 7/300/70000/3".
        calls.push_back("found " + description + " on " + port + " region " + std::to_string(region.first) + "/" +
                        std::to_string(region.second) + "/" + std::to_string(region.third) + "/" +
                        std::to_string(region.code));
    }
    void close() override { calls.push_back("close"); }
    void report(const std::string& file, int32_t line, const std::string& message) override {
        calls.push_back("report " + file + ":" + std::to_string(line) + " " + message);
    }
    std::vector<std::string> ports;
    std::vector<std::string> calls;
};

// A silent unit has silence set to 1.0 and is expected never to answer detection.
std::unique_ptr<sim::SerialReceiver_t> Unit(const std::string& description, bool silent = false) {
    sim::ReceiverConfig config;
    config.paced = false;
    config.descriptions = {description};
    if (silent) config.faults.silence = 1.0;
    return std::make_unique<sim::SerialReceiver_t>(config);
}

// Runs the worker to the end on this thread; the timeout of 300 lets each silent or missing port
// be passed quickly.
void Detect(Dialog& dialog) {
    thr::Event_t stop(true, false);
    GpsDetectThread_t worker(stop.handle(), dialog, dialog);
    worker.setSerialLinkHook([](ios::SerialLink_t& link) { link.defaultTimeout = 300; });
    worker.run();
}

TEST(GpsDetect, FirstAnsweringPortInListOrderWins) {
    auto silent = Unit("Quiet One Software Version 1.00", true);
    auto first = Unit("Trail 7 Software Version 2.50");
    auto second = Unit("Trail 9 Software Version 2.50");
    Dialog dialog;
    // The missing path and the silent unit are searched and passed over; the search stops at the
    // first unit that answers, so the second is never searched.
    dialog.ports = {"/dev/glimmerbox-missing", silent->slavePath(), first->slavePath(), second->slavePath()};
    Detect(dialog);
    const std::vector<std::string> expected{
        "searching /dev/glimmerbox-missing", "searching " + silent->slavePath(), "searching " + first->slavePath(),
        "found Trail 7 Software Version 2.50 on " + first->slavePath()};
    EXPECT_EQ(dialog.calls, expected);
}

// An empty port list produces just "not found", with no search at all.
TEST(GpsDetect, EmptyListOrNoReceiverIsNotFound) {
    Dialog empty;
    Detect(empty);
    EXPECT_EQ(empty.calls, std::vector<std::string>{"not found"});

    Dialog missing;
    missing.ports = {"/dev/glimmerbox-missing"};
    Detect(missing);
    EXPECT_EQ(missing.calls, (std::vector<std::string>{"searching /dev/glimmerbox-missing", "not found"}));
}

// How often the unit was asked for its region.
std::size_t RegionRequests(const sim::SerialReceiver_t& unit) {
    std::size_t count = 0;
    // Counts the command frames whose payload is exactly the region command followed by 0.
    for (const auto& frame : unit.record().received)
        if (frame.id == sim::packet::kCommand && frame.payload == std::vector<uint8_t>{sim::packet::kRegionCommand, 0})
            ++count;
    return count;
}

TEST(GpsDetect, ARegionIsAskedOfAUnitThatHasItAndItsSilenceStillFindsTheUnit) {
    struct Case {
        const char* what;
        bool capability;
        std::optional<sim::RegionInfo> region;
        std::string found;  // after "found <description> on <port>"
    };
    // Each case gives the text added after the port: the region only when the unit both has the
    // capability and answers.
    const Case cases[] = {
        {"answers", true, sim::RegionInfo{7, 300, 70000, 3}, " region 7/300/70000/3"},
        {"asked, never answers", true, std::nullopt, ""},
        {"not asked without the capability", false, sim::RegionInfo{7, 300, 70000, 3}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ReceiverConfig config;
        config.paced = false;
        config.descriptions = {"Trail 7 Software Version 2.50"};
        // Without this capability the unit is never asked for its region, even when it has one.
        if (c.capability) config.capabilities.push_back(sim::ParseCapability("A900"));
        config.regionInfo = c.region;
        sim::SerialReceiver_t unit(config);
        Dialog dialog;
        dialog.ports = {unit.slavePath()};
        Detect(dialog);
        const std::vector<std::string> expected{"searching " + unit.slavePath(),
                                                "found Trail 7 Software Version 2.50 on " + unit.slavePath() + c.found};
        EXPECT_EQ(dialog.calls, expected);
        // A capable unit is asked exactly once, even when it never answers; a unit without the
        // capability is asked zero times.
        EXPECT_EQ(RegionRequests(unit), c.capability ? 1u : 0u);
    }
}

TEST(GpsDetect, ProductDataWithoutDescriptionIsReported) {
    sim::ReceiverConfig config;
    config.paced = false;
    // Product data with no description ends in a report from the detect worker, followed by close.
    config.descriptions = {};
    sim::SerialReceiver_t unit(config);
    Dialog dialog;
    dialog.ports = {unit.slavePath()};
    Detect(dialog);
    ASSERT_EQ(dialog.calls.size(), 3u);
    // rfind with position 0 is a prefix test: it returns 0 only when the call starts with that
    // report text.
    EXPECT_EQ(dialog.calls[1].rfind("report XFR_GpsDetectThread.cpp:", 0), 0u) << dialog.calls[1];
    EXPECT_EQ(dialog.calls[2], "close");
}

}  // namespace
}  // namespace xfr
