// The serial link against the simulated receiver on a pseudo-terminal.
#include "ios/IOS_SerialLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "SIM_SerialReceiver.h"
#include "ios/IOS_BaudPackets.h"
#include "ios/IOS_Exception.h"
#include "iol/IOL_Exception.h"
#include "spo/SPO_Exception.h"
#include "thr/THR_Event.h"

namespace ios {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Ids of the product request and its reply; the reply's first two bytes hold a little-endian value
// that the first test expects to be 1500.
constexpr uint16_t kProductRqst = 254;
constexpr uint16_t kProductData = 255;

// Builds a frame on its own rather than through the link's code, so a framing fault in the link
// cannot cancel out. The checksum makes id, size, data and checksum sum to zero mod 256. For id 21
// with payload {254}: 21+1+254 = 276 → 20, and 0u-20 gives 236.
Bytes Wire(uint8_t id, const Bytes& payload) {
    Bytes out{0x10};
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        sum = static_cast<uint8_t>(sum + b);
        out.push_back(b);
        // A doubled 0x10 is added to the sum only once, before it is repeated, because the
        // receiver sums the unescaped bytes.
        if (b == 0x10) out.push_back(b);
    };
    put(id);
    put(static_cast<uint8_t>(payload.size()));
    for (uint8_t b : payload) put(b);
    put(static_cast<uint8_t>(0u - sum));
    out.insert(out.end(), {0x10, 0x03});
    return out;
}

// Start builds the simulated unit first, because the link opens the unit's slave path when it is
// constructed. cancel_ is handed to the link, so setting it ends any wait the link is in.
class SerialLinkTest : public ::testing::Test {
protected:
    void Start(sim::ReceiverConfig config) {
        unit_ = std::make_unique<sim::SerialReceiver_t>(std::move(config));
        link_ = std::make_unique<SerialLink_t>(cancel_.handle(), unit_->slavePath(), 9600);
    }
    static sim::ReceiverConfig Quick() {
        sim::ReceiverConfig config;
        config.paced = false;
        return config;
    }
    size_t ReceivedCount(uint8_t id) const { return unit_->record().receivedCount(id); }

    thr::Event_t cancel_{true, false};
    std::unique_ptr<sim::SerialReceiver_t> unit_;
    std::unique_ptr<SerialLink_t> link_;
};

// A full exchange: the link sends a request, reads the product data, and acknowledges that data
// without being asked.
TEST_F(SerialLinkTest, AcknowledgedExchange) {
    Start(Quick());
    link_->sendFrame(iol::Frame_t(kProductRqst), link_->defaultTimeout);
    iol::Frame_t reply;
    link_->receiveFrame(reply, link_->defaultTimeout);
    EXPECT_EQ(reply.id, kProductData);
    EXPECT_EQ(reply.bytes()[0] | (reply.bytes()[1] << 8), 1500);
    // Our ACK of the product data reached the unit, with the id in two bytes.
    ASSERT_TRUE(unit_->waitUntil([](const sim::ReceiverRecord& r) { return r.receivedCount(6) >= 1; }, 2s));
    const auto record = unit_->record();
    // gtest streams the message only when the check fails, so front() is never read on an empty
    // list.
    EXPECT_TRUE(record.violations.empty()) << record.violations.front();
    for (const auto& frame : record.received) {
        if (frame.id == 6) {
            // 255 & 0xFF then 0: the acknowledged id as two little-endian bytes.
            EXPECT_EQ(frame.payload, (Bytes{kProductData & 0xFF, 0}));
        }
    }
}

// The unit never answers, so every 200 ms wait runs out. Three transmissions happen before
// Timeout_t reaches the caller.
TEST_F(SerialLinkTest, ThreeTimeoutsMakeThreeTransmissions) {
    auto config = Quick();
    config.faults.silence = 1.0;
    Start(config);
    EXPECT_THROW(link_->sendFrame(iol::Frame_t(kProductRqst), 200), iol::Timeout_t);
    EXPECT_EQ(ReceivedCount(kProductRqst), 3u);
}

TEST_F(SerialLinkTest, NakIsAnsweredByRetransmission) {
    auto config = Quick();
    config.faults.silence = 1.0;  // the unit never ACKs; we NAK in its place
    Start(config);
    // The send runs on another thread so the test can put a NAK on the line while the send waits
    // for its ACK.
    auto send = std::async(std::launch::async, [&] { link_->sendFrame(iol::Frame_t(kProductRqst), 400); });
    ASSERT_TRUE(unit_->waitUntil([](const sim::ReceiverRecord& r) { return r.receivedCount(kProductRqst) == 1; }, 2s));
    // A NAK carries the refused id in a single byte.
    unit_->sendBytes(Wire(21, {kProductRqst}));
    ASSERT_TRUE(unit_->waitUntil([](const sim::ReceiverRecord& r) { return r.receivedCount(kProductRqst) == 2; }, 1s));
    EXPECT_THROW(send.get(), iol::Timeout_t);
    // The NAK's retransmission does not renew the time-out: two more after it, not three.
    EXPECT_EQ(ReceivedCount(kProductRqst), 4u);
}

// The frame is Wire(0x33, {1, 2}), whose checksum is 200. That is not 0x10, so no doubling happens
// and the checksum sits third from the end, just before DLE ETX. Flipping bits there spoils the
// sum, and the link must NAK with the frame's id. The receive keeps waiting and returns the next
// good packet.
TEST_F(SerialLinkTest, BadBlockIsAnsweredByANakOfItsIdByte) {
    Start(Quick());
    auto receive = std::async(std::launch::async, [&] {
        iol::Frame_t frame;
        link_->receiveFrame(frame, 3000);
        return frame;
    });
    Bytes bad = Wire(0x33, {1, 2});
    bad[bad.size() - 3] ^= 0x55;  // the checksum
    unit_->sendBytes(bad);
    ASSERT_TRUE(unit_->waitUntil([](const sim::ReceiverRecord& r) { return r.receivedCount(21) == 1; }, 2s));
    unit_->sendPacket(77, {9});
    const iol::Frame_t frame = receive.get();
    EXPECT_EQ(frame.id, 77);
    for (const auto& f : unit_->record().received) {
        if (f.id == 21) {
            EXPECT_EQ(f.payload, (Bytes{0x33}));
        }
    }
}

// Before long packets are enabled, both a 300-byte payload and an id above 255 throw BadFrame_t,
// because neither fits the one-byte size and id fields.
TEST_F(SerialLinkTest, LongFramesAreRefusedUntilEnabled) {
    Start(Quick());
    EXPECT_THROW(link_->sendFrame(iol::Frame_t(9, Bytes(300, 1)), 1000), iol::BadFrame_t);
    EXPECT_THROW(link_->sendFrame(iol::Frame_t(300), 1000), iol::BadFrame_t);
}

// Each test gives the unit the {'T', 1} capability and turns on long packets in the link before
// running.
class LongPacketTest : public SerialLinkTest, public ::testing::WithParamInterface<size_t> {
protected:
    void SetUp() override {
        auto config = Quick();
        config.capabilities.push_back({'T', 1});
        Start(config);
        link_->enableLongPackets(true);
    }
};

TEST_P(LongPacketTest, BothDirections) {
    const size_t length = GetParam();
    const uint16_t id = 300;

    // Out: the unit reassembles it and answers with its length and digest.
    Bytes data(length);
    // The pattern varies from byte to byte, so a fragment that is lost, repeated or reordered
    // changes the echoed digest.
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    link_->sendFrame(iol::Frame_t(id, data), 3000);
    iol::Frame_t echo;
    link_->receiveFrame(echo, 3000);
    ASSERT_EQ(echo.id, sim::kLongEchoId);
    ASSERT_EQ(echo.size(), 10u);
    const auto& e = echo.bytes();
    // The echo holds the id in bytes 0–1, the length in bytes 2–5 and the digest in bytes 6–9, all
    // little-endian.
    EXPECT_EQ(e[0] | (e[1] << 8), id);
    EXPECT_EQ(uint32_t(e[2] | (e[3] << 8) | (e[4] << 16) | (e[5] << 24)), length);
    // The top byte is widened to uint32_t before the 24-bit shift.
    EXPECT_EQ(uint32_t(e[6] | (e[7] << 8) | (e[8] << 16) | (uint32_t(e[9]) << 24)), sim::PayloadDigest(data));

    // In: the unit sends one of the asked length.
    const uint8_t seed = 5;
    // The request holds the id as two bytes, the length as four, then the seed, all little-endian.
    Bytes ask{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    for (int i = 0; i < 4; ++i) ask.push_back(static_cast<uint8_t>(length >> (8 * i)));
    ask.push_back(seed);
    link_->sendFrame(iol::Frame_t(sim::kLongRequestId, ask), 3000);
    iol::Frame_t received;
    link_->receiveFrame(received, 3000);
    EXPECT_EQ(received.id, id);
    ASSERT_EQ(received.size(), length);
    // ASSERT stops at the first wrong byte and reports its index, instead of flooding the log on a
    // long packet.
    for (size_t i = 0; i < length; ++i)
        ASSERT_EQ(received.bytes()[i], sim::LongPatternByte(seed, static_cast<uint32_t>(i))) << i;

    const auto record = unit_->record();
    EXPECT_TRUE(record.violations.empty()) << record.violations.front();
}

// One first fragment only; first + one full next fragment; a short last one; and enough next
// fragments for the sequence number to wrap.
INSTANTIATE_TEST_SUITE_P(Lengths, LongPacketTest, ::testing::Values(249, 503, 600, 249 + 257 * 254));

// The 50 ms sleep lets the receive reach its wait, which has no time-out. Setting cancel_ must end
// it within a second with Terminate_t.
TEST_F(SerialLinkTest, CancelEndsAWaitAtOnce) {
    Start(Quick());
    auto receive = std::async(std::launch::async, [&] {
        iol::Frame_t frame;
        link_->receiveFrame(frame, iol::kNoTimeout);
    });
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    cancel_.set();
    EXPECT_THROW(receive.get(), glo::Terminate_t);
    EXPECT_LT(Clock::now() - start, 1s);
}

// Opening a port that does not exist fails in the constructor, before any frame is sent.
TEST(SerialLinkOpen, MissingPortFailsAtConstruction) {
    thr::Event_t cancel(true, false);
    EXPECT_THROW(SerialLink_t(cancel.handle(), "/dev/glimmerbox-no-such-port", 9600), spo::CommFileError_t);
}

// The link matches a rate only when it lies close to a supported one. 56700 is 900 below 57600 and
// maps to it, but 56000 is 1600 below and falls to 9600. The same fall to 9600 happens for 14000,
// 0, 1 and rates above the top.
TEST(SerialLinkRates, NearestSupportedRate) {
    sim::SerialReceiver_t unit;
    thr::Event_t cancel(true, false);
    SerialLink_t link(cancel.handle(), unit.slavePath(), 9600);
    const std::pair<uint32_t, uint32_t> cases[] = {
        {56000, 9600}, {56700, 57600}, {115200, 115200}, {14200, 14400}, {14000, 9600}, {1, 9600}, {0, 9600}, {4000000, 9600}};
    for (auto [in, out] : cases) EXPECT_EQ(link.nearestSupportedRate(in), out) << in;
}

class BaudRateTest : public SerialLinkTest {
protected:
    // Each test supplies the unit's behaviour. The revert time is fixed at 100 ms so that it
    // always ends inside the link's 300 ms settle delay.
    void StartWith(sim::RateBehaviour rates) {
        auto config = Quick();
        rates.revertAfterMs = 100;
        config.rates = rates;
        Start(config);
        BaudTiming timing;
        timing.settleDelay = 300;  // the unit goes back to 9600 well within it
        link_->setBaudTimingForTests(timing);
    }
};

// After the change, the unit's line and the link agree on 115200, reached after two id 10 probes.
// Going back down to 9600 also works.
TEST_F(BaudRateTest, AcceptedRateIsProbedAndKept) {
    StartWith({});
    link_->changeBaudRate(115200);
    EXPECT_EQ(link_->currentBaudRate(), 115200u);
    EXPECT_EQ(unit_->record().rate, 115200u);
    EXPECT_EQ(ReceivedCount(10), 2u);  // two probes
    link_->changeBaudRate(9600);
    EXPECT_EQ(link_->currentBaudRate(), 9600u);
}

// The unit answers with a rate of its own, and the link takes it in place of the one it asked for.
TEST_F(BaudRateTest, OfferedRateIsUsedInstead) {
    sim::RateBehaviour rates;
    rates.mode = sim::RateBehaviour::Mode::Offer;
    rates.offeredRate = 57600;
    StartWith(rates);
    link_->changeBaudRate(115200);
    EXPECT_EQ(link_->currentBaudRate(), 57600u);
}

// Probes at 115200 fail, so the link steps down and asks again. 57600 is the last rate requested
// and the one kept.
TEST_F(BaudRateTest, FailingProbesFallBackToALowerRate) {
    sim::RateBehaviour rates;
    rates.failAbove = 57600;
    StartWith(rates);
    link_->changeBaudRate(115200);
    EXPECT_EQ(link_->currentBaudRate(), 57600u);
    EXPECT_EQ(unit_->record().lastRequestedRate, std::optional<uint32_t>(57600));
}

TEST_F(BaudRateTest, ThirdFailureSettlesAt9600) {
    sim::RateBehaviour rates;
    rates.failAbove = 19200;
    StartWith(rates);
    link_->changeBaudRate(115200);
    EXPECT_EQ(link_->currentBaudRate(), 9600u);
    // 115200, then 57600 and 38400 asked for while falling back.
    EXPECT_EQ(unit_->record().lastRequestedRate, std::optional<uint32_t>(38400));
    // One id 48 frame is sent for each rate asked for.
    EXPECT_EQ(ReceivedCount(48), 3u);
}

TEST_F(BaudRateTest, UnitThatIgnoresTheRequestKeepsTheRate) {
    sim::RateBehaviour rates;
    rates.mode = sim::RateBehaviour::Mode::Silent;
    StartWith(rates);
    // The unit never answers the request, so the default time-out is shortened to keep the test
    // fast. The link stays at 9600.
    link_->defaultTimeout = 300;
    link_->changeBaudRate(115200);
    EXPECT_EQ(link_->currentBaudRate(), 9600u);
}

}  // namespace
}  // namespace ios
