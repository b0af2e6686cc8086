// The channel's handshake and requests over a serial link, against the simulated receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "SIM_Screen.h"
#include "SIM_SerialReceiver.h"
#include "ioa/IOA_Channel.h"
#include "iol/IOL_Exception.h"
#include "ios/IOS_SerialLink.h"
#include "thr/THR_Event.h"

namespace ioa {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Id of the data request, the frame the handshake sends last; ExpectDataRequestArrived counts
// received frames that carry it.
constexpr uint8_t kDataRqstId = 28;

// Takes the simulator's default capabilities and appends each text, parsed, after them. For
// example, With({"T001", "A601"}) gives the defaults followed by those two entries.
std::vector<sim::Capability> With(std::initializer_list<const char*> extra) {
    auto capabilities = sim::DefaultCapabilities();
    for (const char* text : extra) capabilities.push_back(sim::ParseCapability(text));
    return capabilities;
}

class ChannelSerialTest : public ::testing::Test {
protected:
    // Every test here starts from this config, which turns pacing off in the simulated receiver.
    static sim::ReceiverConfig Quick() {
        sim::ReceiverConfig config;
        config.paced = false;
        return config;
    }
    // The receiver is built first because the link opens the receiver's slave path, at 9600 as its
    // starting rate, and takes a handle of cancel_.
    void Start(sim::ReceiverConfig config) {
        unit_ = std::make_unique<sim::SerialReceiver_t>(std::move(config));
        link_ = std::make_unique<ios::SerialLink_t>(cancel_.handle(), unit_->slavePath(), 9600);
    }
    // The data request is sent last and not answered: wait until the unit has it.
    void ExpectDataRequestArrived() {
        // Waits up to 2 s for exactly one data request. On failure the ASSERT returns from this
        // helper only, not from the calling test.
        ASSERT_TRUE(
            unit_->waitUntil([](const sim::ReceiverRecord& r) { return r.receivedCount(kDataRqstId) == 1; }, 2s));
        const auto record = unit_->record();
        for (const auto& frame : record.received) {
            if (frame.id == kDataRqstId) {
                EXPECT_EQ(frame.payload, (Bytes{0, 0}));
            }
        }
        // The streamed front() is evaluated only when the expectation fails, which is when the
        // list is not empty.
        EXPECT_TRUE(record.violations.empty()) << record.violations.front();
    }

    // Members are destroyed in reverse order, so link_ closes before unit_ goes and cancel_
    // outlives both.
    thr::Event_t cancel_{true, false};
    std::unique_ptr<sim::SerialReceiver_t> unit_;
    std::unique_ptr<ios::SerialLink_t> link_;
};

TEST_F(ChannelSerialTest, ReportedCapabilities) {
    Start(Quick());
    Channel_t channel(*link_);
    EXPECT_EQ(channel.productData().productId, 1500);
    EXPECT_EQ(channel.productData().softwareVersion, 250);
    EXPECT_EQ(channel.productData().descriptions,
              std::vector<std::string>{"Tolvan Glimmer 1500 Software Version 2.50"});

    // The expected table is the unit's default entries plus an 'A' 1 entry placed after them.
    std::vector<ProtocolEntry> expected;
    for (const auto& entry : sim::DefaultCapabilities()) expected.push_back({entry.tag, entry.number});
    expected.push_back({'A', 1});
    EXPECT_EQ(channel.protocols().entries, expected);
    EXPECT_FALSE(link_->longPacketsEnabled());
    EXPECT_FALSE(channel.supportsUnitName());
    // Without long packets no name is asked for, so the unit is described by the leading part of
    // its description with the port in parentheses.
    EXPECT_EQ(channel.describeUnit("/dev/ttyS0"), "Tolvan Glimmer 1500 (/dev/ttyS0)");
    ExpectDataRequestArrived();
}

// A unit that reports nothing but has a screen to send, so that a capture can run on the table.
TEST_F(ChannelSerialTest, UnitWithoutCapabilitiesTakesItsTableRow) {
    auto config = Quick();
    config.productId = 430;
    config.softwareVersion = 400;
    config.descriptions = {"Tolvan Ridge 430 Software Version 4.00"};
    config.reportCapabilities = false;
    const auto models = sim::ScreenModels();
    // The model must be one the simulator has a screen for; otherwise no capture could run against
    // it.
    ASSERT_NE(std::find(models.begin(), models.end(), config.productId), models.end());
    Start(config);

    const Channel_t channel(*link_);
    const BuiltinCapabilityTable table;
    // The row for product 430, version 400 is dereferenced unchecked, so that row has to exist.
    EXPECT_EQ(channel.protocols().entries, table.lookup(430, 400)->entries);
    EXPECT_TRUE(channel.supports('A', 400, {{403}}));
    EXPECT_FALSE(link_->longPacketsEnabled());
    ExpectDataRequestArrived();
}

TEST_F(ChannelSerialTest, T001EnablesLongPacketsAndSoTheUnitName) {
    auto config = Quick();
    // T001 turns long packets on, and with them the name request can reach the unit, which is
    // described by its name alone.
    config.capabilities = With({"T001", "A601"});
    config.unitName = "Kestrel";
    Start(config);
    Channel_t channel(*link_);
    EXPECT_TRUE(link_->longPacketsEnabled());
    EXPECT_EQ(channel.describeUnit("/dev/ttyS0"), "Kestrel");
}

TEST_F(ChannelSerialTest, UnitNameWithoutLongPacketsFallsBackToTheDescription) {
    auto config = Quick();
    config.capabilities = With({"A601"});
    config.unitName = "Kestrel";
    Start(config);
    Channel_t channel(*link_);
    // The request's id does not fit a serial frame: it never leaves the program.
    EXPECT_EQ(channel.describeUnit("/dev/ttyS0"), "Tolvan Glimmer 1500 (/dev/ttyS0)");
    // The unit's record confirms that no long packet reached the wire.
    EXPECT_EQ(unit_->record().longPackets.size(), 0u);
}

TEST_F(ChannelSerialTest, RegionInfo) {
    struct Case {
        const char* name;
        uint16_t productId;
        int16_t version;
        std::vector<sim::Capability> capabilities;
    };
    // The second unit reports only the defaults, yet the channel must still claim region info for
    // product 1511 at version 203.
    const Case cases[] = {
        {"reported", 1500, 250, With({"A900"})},
        {"corrected", 1511, 203, sim::DefaultCapabilities()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = Quick();
        config.productId = c.productId;
        config.softwareVersion = c.version;
        config.capabilities = c.capabilities;
        config.regionInfo = sim::RegionInfo{7, 0x1234, 0xCAFEF00D, 3};
        Start(config);
        Channel_t channel(*link_);
        ASSERT_TRUE(channel.supportsRegionInfo());
        QuorlRgnInfo_t info;
        channel.requestRegionInfo(info);
        EXPECT_EQ(info.first, 7);
        EXPECT_EQ(info.second, 0x1234);
        EXPECT_EQ(info.third, 0xCAFEF00Du);
        EXPECT_EQ(info.code, 3);
        // The link is closed before its receiver, and both are gone before the next case's Start
        // opens the port again.
        link_.reset();
        unit_.reset();
    }
}

TEST_F(ChannelSerialTest, SilentUnitTimesOut) {
    auto config = Quick();
    config.faults.silence = 1.0;
    Start(config);
    // A short timeout so that the fully silent unit fails the handshake quickly.
    link_->defaultTimeout = 100;
    EXPECT_THROW(Channel_t{*link_}, iol::Timeout_t);
    // The handshake stopped before its last step, so no data request was sent.
    EXPECT_EQ(unit_->record().receivedCount(kDataRqstId), 0u);
}

}  // namespace
}  // namespace ioa
