// The simulated serial receiver, driven byte by byte from the program's side of the line by the
// tests' own small port (HostPort.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "ExpectedScreen.h"
#include "HostPort.h"
#include "SIM_SerialReceiver.h"
#include "app/APP_ScreenFormat.h"

namespace {

using host::Bytes;
using host::Cat;
using host::Le;
using host::U16;
using host::U32;
using namespace std::chrono_literals;

// These are the packet ids as they travel on the line. kAck and kNak answer a frame and carry the
// id they answer, and kFirst, kNext, kConfirm and kReject make up the long packet exchange.
constexpr uint8_t kAck = 6, kNak = 21, kCommand = 10, kRateRequest = 48, kRateAccept = 49, kScreen = 69,
                  kFirst = 123, kNext = 124, kConfirm = 125, kReject = 126, kCapabilities = 253,
                  kProductRequest = 254, kProductData = 255;

// A quick line for tests that are not about timing.
sim::ReceiverConfig Fast() {
    // An unpaced receiver writes as fast as the pipe takes bytes. Retransmitting after 150 ms
    // keeps tests that wait out a retransmission short.
    sim::ReceiverConfig config;
    config.paced = false;
    config.retransmitMs = 150;
    return config;
}

sim::ReceiverConfig WithLongPackets(sim::ReceiverConfig config = Fast()) {
    // The tests treat these capability entries as what enables long packets. A receiver without
    // them reports a long packet as a violation.
    config.capabilities.push_back({'T', 1});
    config.capabilities.push_back({'A', 601});
    return config;
}

// Everything that arrives until the line has been quiet for `quietMs`.
std::vector<host::Frame> Drain(host::Port& port, int quietMs) {
    // Collects frames until none arrives within quietMs.
    std::vector<host::Frame> frames;
    while (auto f = port.next(quietMs)) frames.push_back(std::move(*f));
    return frames;
}

TEST(SerialReceiver, AnswersTheHandshakeWithAckProductDataAndCapabilities) {
    sim::ReceiverConfig config = Fast();
    config.softwareVersion = 312;
    config.descriptions = {"Unit X Software Version 3.12", "second"};
    config.capabilities = {{'L', 1}, {'A', 10}, {'T', 1}};
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());

    port.send(kProductRequest);
    auto ack = port.next(1000);
    ASSERT_TRUE(ack && ack->valid);
    // The ACK block is id, size, data and checksum, and the checksum makes all the bytes sum to
    // zero modulo 256: 6 + 2 + 254 + 0 = 262, which is 6 modulo 256, and 256 − 6 = 0xFA.
    EXPECT_EQ(ack->block, (Bytes{kAck, 2, kProductRequest, 0, 0xFA}));  // the id as 2 bytes

    auto product = port.data(1000);
    ASSERT_TRUE(product);
    ASSERT_EQ(product->id, kProductData);
    const std::string text(product->payload.begin() + 4, product->payload.end());
    // Product data is a 2-byte id, a 2-byte software version, then each description terminated by
    // a NUL byte (28 + 1 + 6 + 1 = 36 bytes).
    EXPECT_EQ(Le(product->payload, 0, 2), 1500u);
    EXPECT_EQ(Le(product->payload, 2, 2), 312u);
    EXPECT_EQ(text, std::string("Unit X Software Version 3.12\0second\0", 36));

    auto capabilities = port.data(1000);
    ASSERT_TRUE(capabilities);
    ASSERT_EQ(capabilities->id, kCapabilities);
    // Each capability is a letter followed by a 2-byte little-endian value.
    EXPECT_EQ(capabilities->payload, (Bytes{'L', 1, 0, 'A', 10, 0, 'T', 1, 0}));

    // The data request needs no answer; nothing else comes, not even a retransmission.
    port.send(28, {0, 0});
    auto last = Drain(port, 500);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].block, (Bytes{kAck, 2, 28, 0, 0xDC}));

    const sim::ReceiverRecord record = receiver.record();
    // A single product data frame means the port's acknowledgement stopped retransmission. The two
    // ACKs received are the port's answers to product data and capabilities.
    EXPECT_EQ(record.sentCount(kProductData), 1u);
    EXPECT_EQ(record.receivedCount(kAck), 2u);
    EXPECT_TRUE(record.violations.empty());
    EXPECT_EQ(record.connections, 1u);
}

TEST(SerialReceiver, WithoutCapabilityArraySendsOnlyProductData) {
    sim::ReceiverConfig config = Fast();
    config.reportCapabilities = false;
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    ASSERT_TRUE(port.sendAcknowledged(kProductRequest, {}));
    auto product = port.data(1000);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->id, kProductData);
    EXPECT_FALSE(port.data(600));
}

TEST(SerialReceiver, NaksABadBlockAndDropsBrokenFramesAndNoise) {
    sim::SerialReceiver_t receiver(Fast());
    host::Port port(receiver.slavePath());

    // A wrong checksum: NAK with the block's first byte.
    port.raw(host::Stuffed(kProductRequest, {}, 0x33));
    // The third argument to Stuffed makes the checksum wrong. The NAK carries the block's first
    // byte, which is the packet id.
    auto nak = port.next(1000);
    ASSERT_TRUE(nak && nak->valid);
    EXPECT_EQ(nak->id, kNak);
    EXPECT_EQ(nak->payload, Bytes{kProductRequest});

    // A size that does not match: NAK too.
    port.raw({0x10, 28, 5, 0, 0, 0, 0, 0xDF, 0x10, 0x03});
    nak = port.next(1000);
    ASSERT_TRUE(nak && nak->valid);
    EXPECT_EQ(nak->payload, Bytes{28});

    // Line noise, a frame cut by a DLE and a stray byte, and "10 03 10 10": no answer at all.
    port.raw({0x55, 0x03, 0xAA, 0x10, 0x03, 0x10, 0x10, 0x10, 28, 2, 0x10, 0x41, 0x77});
    EXPECT_FALSE(port.next(300));

    // The next good frame is understood.
    port.send(kProductRequest);
    auto ack = port.next(1000);
    ASSERT_TRUE(ack && ack->valid);
    EXPECT_EQ(ack->id, kAck);
    // Only the two NAKed blocks count as bad. The noise and broken frames count as nothing.
    EXPECT_EQ(receiver.record().badBlocks, 2u);
}

TEST(SerialReceiver, StuffsEveryDleAndReadsStuffedFrames) {
    sim::ReceiverConfig config = Fast();
    config.productId = 0x1010;  // no screen; its id stuffs both bytes
    config.descriptions = {"\x10\x10"};
    config.reportCapabilities = false;
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    ASSERT_TRUE(port.sendAcknowledged(kProductRequest, {}));
    auto product = port.data(1000);
    ASSERT_TRUE(product && product->valid);
    // The product id 0x1010 and the description's two bytes all arrive as plain 0x10 values, which
    // shows the unit doubled each of them on the line.
    EXPECT_EQ(product->payload, (Bytes{0x10, 0x10, 250, 0, 0x10, 0x10, 0}));

    // Data and checksum that are DLEs. (A frame of id 16 would start 10 10 10, which the
    // decoder takes for a stuffed DLE outside a frame: no packet has that id.)
    ASSERT_EQ(host::Stuffed(0x11, {0x10, 0x10, 0xBC}),
              (Bytes{0x10, 0x11, 3, 0x10, 0x10, 0x10, 0x10, 0xBC, 0x10, 0x10, 0x10, 0x03}));
    port.raw(host::Stuffed(0x11, {0x10, 0x10, 0xBC}));
    auto ack = port.next(1000);
    ASSERT_TRUE(ack && ack->valid);
    EXPECT_EQ(ack->payload, (Bytes{0x11, 0}));
}

TEST(SerialReceiver, RetransmitsUntilAcknowledgedThenGivesUp) {
    sim::ReceiverConfig config = Fast();
    config.reportCapabilities = false;
    config.retries = 2;
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    port.send(kProductRequest);

    // With 2 retries and no ACK from the port, the unit sends product data three times, then gives
    // up.
    std::vector<host::Frame> frames = Drain(port, 800);
    const auto products = std::count_if(frames.begin(), frames.end(), [](auto& f) { return f.id == kProductData; });
    EXPECT_EQ(products, 3);  // once, and twice again
    EXPECT_TRUE(receiver.record().gaveUp);

    // A NAK brings the frame at once; an ACK ends it.
    port.send(kProductRequest);
    // Passing false leaves the frame unacknowledged. The NAK must bring the frame back within 100
    // ms, before the 150 ms retransmission timer, and the ACK must then stop any further copy.
    ASSERT_TRUE(port.data(1000, false));
    port.send(kNak, {kProductData});
    auto again = port.data(100, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, kProductData);
    port.ack(kProductData);
    EXPECT_FALSE(port.data(500, false));
}

TEST(SerialReceiver, TakesARepeatAfterALostAckAsTheSameRequest) {
    // With the ACK delivered, a second equal request is a new one; with it dropped, it is the
    // program's repeat and gets one answer.
    for (const double dropAck : {0.0, 1.0}) {
        SCOPED_TRACE(dropAck);
        sim::ReceiverConfig config = Fast();
        config.reportCapabilities = false;
        config.faults.dropAck = dropAck;
        sim::SerialReceiver_t receiver(config);
        host::Port port(receiver.slavePath());
        port.send(kProductRequest);
        ASSERT_TRUE(port.data(1000));
        port.send(kProductRequest);
        int answers = 1;
        while (port.data(400)) ++answers;
        EXPECT_EQ(answers, dropAck == 0 ? 2 : 1);
        EXPECT_EQ(receiver.record().receivedCount(kProductRequest), 2u);
    }
}

TEST(SerialReceiver, SilenceAnswersNothing) {
    sim::ReceiverConfig config = Fast();
    config.faults.silence = 1;
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    port.send(kProductRequest);
    port.raw(host::Stuffed(kProductRequest, {}, 0));
    EXPECT_FALSE(port.next(500));
    // A silent unit still hears the valid request, and does not count the frame with a bad
    // checksum. It sends nothing, not even a NAK.
    EXPECT_EQ(receiver.record().receivedCount(kProductRequest), 1u);
}

TEST(SerialReceiver, AgreesARateAndThenHearsOnlyThatRate) {
    sim::SerialReceiver_t receiver(Fast());
    host::Port port(receiver.slavePath());
    ASSERT_TRUE(port.sendAcknowledged(kRateRequest, U32(57600)));
    auto accept = port.data(1000);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->id, kRateAccept);
    EXPECT_EQ(accept->payload, U32(57600));
    // The accept is sent at the old rate, and waitUntil confirms the unit has then switched.
    ASSERT_TRUE(receiver.waitUntil([](auto& r) { return r.rate == 57600; }, 1000ms));

    // Still at 9600, the probe is lost on the unit.
    port.send(kCommand, U16(58));
    // The port is still at 9600, so the unit hears only garbled bytes and answers nothing.
    EXPECT_FALSE(port.next(300));
    EXPECT_GT(receiver.record().garbledBytesIn, 0u);

    port.setSpeed(B57600);
    // Sending at the agreed rate gets an ACK within 500 ms on one try, and the unit notes the rate
    // the program used.
    EXPECT_TRUE(port.sendAcknowledged(kCommand, U16(58), 500, 1));
    EXPECT_EQ(receiver.record().programRate, 57600u);

    // And back.
    ASSERT_TRUE(port.sendAcknowledged(kRateRequest, U32(9600)));
    accept = port.data(1000);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->payload, U32(9600));
    port.setSpeed(B9600);
    EXPECT_TRUE(port.sendAcknowledged(kCommand, U16(58), 500, 1));
}

TEST(SerialReceiver, RateBehaviours) {
    struct Case {
        const char* name;
        sim::RateBehaviour rates;
        uint32_t requested;
        std::optional<uint32_t> accepted;
    };
    sim::RateBehaviour offer;
    offer.mode = sim::RateBehaviour::Mode::Offer;
    offer.offeredRate = 56700;
    sim::RateBehaviour silent;
    silent.mode = sim::RateBehaviour::Mode::Silent;
    const Case cases[] = {
        {"accept", {}, 115200, 115200},
        {"offer", offer, 115200, 56700},
        {"offer keeps 9600", offer, 9600, 9600},
        {"silent", silent, 115200, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ReceiverConfig config = Fast();
        config.rates = c.rates;
        sim::SerialReceiver_t receiver(config);
        host::Port port(receiver.slavePath());
        ASSERT_TRUE(port.sendAcknowledged(kRateRequest, U32(c.requested)));
        auto accept = port.data(c.accepted ? 1000 : 400);
        ASSERT_EQ(accept.has_value(), c.accepted.has_value());
        if (accept) {
            EXPECT_EQ(accept->payload, U32(*c.accepted));
        }
        // A rate that is offered or accepted becomes the unit's rate. A silent unit stays at 9600.
        EXPECT_TRUE(receiver.waitUntil([&](auto& r) { return r.rate == c.accepted.value_or(9600); }, 1000ms));
        EXPECT_EQ(receiver.record().lastRequestedRate, c.requested);
    }
}

TEST(SerialReceiver, ARateItCannotDoFailsAndFallsBackTo9600) {
    sim::ReceiverConfig config = Fast();
    // The unit accepts 115200 but cannot run above 57600. After 300 ms with nothing heard, it
    // returns to 9600.
    config.rates.failAbove = 57600;
    config.rates.revertAfterMs = 300;
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    ASSERT_TRUE(port.sendAcknowledged(kRateRequest, U32(115200)));
    ASSERT_TRUE(port.data(1000));
    port.setSpeed(B115200);
    // Two tries of 150 ms at 115200 must both go unanswered.
    EXPECT_FALSE(port.sendAcknowledged(kCommand, U16(58), 150, 2));
    // Nothing heard at the new rate for a while: the unit is back at 9600.
    ASSERT_TRUE(receiver.waitUntil([](auto& r) { return r.rate == 9600; }, 2000ms));
    port.setSpeed(B9600);
    ASSERT_TRUE(port.sendAcknowledged(kRateRequest, U32(57600)));
    ASSERT_TRUE(port.data(1000));
    port.setSpeed(B57600);
    EXPECT_TRUE(port.sendAcknowledged(kCommand, U16(58), 500, 1));
}

TEST(SerialReceiver, WhatTheUnitSendsAtAnotherRateArrivesAsGarbage) {
    sim::SerialReceiver_t receiver(Fast());
    // The port opens at 19200 while the unit runs at 9600, so bytes are garbled in both
    // directions.
    host::Port port(receiver.slavePath(), B19200);
    port.raw(host::Stuffed(kProductRequest, {}));  // lost on the unit: nothing comes back
    EXPECT_FALSE(port.next(300));
    // sendPacket makes the unit send a frame by itself. The record marks that frame as garbled,
    // and the port must see no valid frame.
    receiver.sendPacket(kProductData, {1, 2, 3});  // sent at 9600, heard at 19200
    auto frames = Drain(port, 300);
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](auto& f) { return f.valid; }));
    const auto record = receiver.record();
    ASSERT_FALSE(record.sent.empty());
    EXPECT_EQ(record.sent.front().fault, sim::FrameFault::Garbled);
}

// Collects a screen transfer as a careful program would: ACK every frame, NAK every bad block,
// a repeat of the record just taken ignored.
std::vector<Bytes> ReceiveScreen(host::Port& port, size_t expected, int timeoutMs) {
    // Stops at the expected count or at the first timeout, and returns the screen records taken so
    // far.
    std::vector<Bytes> records;
    while (records.size() < expected) {
        auto f = port.next(timeoutMs);
        if (!f) break;
        if (!f->valid) {
            // The NAK carries the first byte of the bad block, or 0 when nothing was read.
            port.send(kNak, {f->block.empty() ? uint8_t{0} : f->block[0]});
            continue;
        }
        if (f->id == kAck || f->id == kNak) continue;
        // Every frame that is not an ACK or NAK gets acknowledged, even one that is not a screen
        // record, so the unit stops retransmitting it.
        port.ack(f->id);
        if (f->id != kScreen) continue;
        // A payload equal to the record just taken is a retransmission whose ACK went astray, so
        // it is dropped.
        if (!records.empty() && records.back() == f->payload) continue;
        records.push_back(f->payload);
    }
    return records;
}

TEST(SerialReceiver, SendsTheScreenOfEveryModelInItsOrder) {
    std::set<std::tuple<uint32_t, uint8_t, std::string, uint32_t>> kinds;
    for (const uint16_t model : sim::ScreenModels()) {
        const app::ScreenFormat format = *app::ScreenFormatTable::instance().lookup(model);
        // Uses one model per kind, keyed like OnePerKind. Chunk sizes between 100 and 239 and a
        // shuffle seed both come from the model id, so the kinds are also cut up differently.
        if (!kinds.insert({format.recordLayout, format.paletteBits, format.palette->name, format.conversion}).second) {
            continue;
        }
        SCOPED_TRACE(model);
        sim::ReceiverConfig config = Fast();
        config.productId = model;
        config.screen.chunkSize = 100 + model % 140;
        config.screen.shuffleSeed = model;
        sim::SerialReceiver_t receiver(config);
        ASSERT_NE(receiver.screen(), nullptr);
        // Before any command, the unit's screen must equal the reference encoding of frame 0 with
        // the same options.
        EXPECT_EQ(receiver.screen()->records, testing_support::ExpectedScreen(model, 0, false, config.screen).records);
        host::Port port(receiver.slavePath());
        ASSERT_TRUE(port.sendAcknowledged(kCommand, U16(32)));
        EXPECT_EQ(ReceiveScreen(port, receiver.screen()->records.size(), 1000), receiver.screen()->records);
    }
    EXPECT_GT(kinds.size(), 3u);
}

// One connection, any number of screens: each the next frame of the moving picture, or the same
// picture every time when it stands still. The unit keeps every screen it sent, in order, or only
// the last when it keeps no frames.
TEST(SerialReceiver, AnswersEveryScreenCommandOfAConnectionWithTheNextFrame) {
    // Model 1024 moving keeps all five screens, model 310 keeps only the last, and model 1024
    // standing still must send one identical screen five times.
    struct Case {
        uint16_t model;
        bool still;
        bool keepFrames;
    };
    for (const Case c : {Case{1024, false, true}, Case{310, false, false}, Case{1024, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.model << (c.still ? " still" : " moving")
                                        << (c.keepFrames ? "" : ", keeping no frames"));
        sim::ReceiverConfig config = Fast();
        config.productId = c.model;
        config.still = c.still;
        config.keepFrames = c.keepFrames;
        sim::SerialReceiver_t receiver(config);
        // Before the first command: the screen it will send first.
        ASSERT_NE(receiver.screen(), nullptr);
        EXPECT_EQ(receiver.screen()->records, testing_support::ExpectedScreen(c.model, 0, c.still).records);
        host::Port port(receiver.slavePath());
        constexpr uint32_t kScreens = 5;
        std::vector<std::vector<Bytes>> screens;
        for (uint32_t frame = 0; frame < kScreens; ++frame) {
            const sim::ScreenTransfer expected = testing_support::ExpectedScreen(c.model, frame, c.still);
            ASSERT_TRUE(port.sendAcknowledged(kCommand, U16(32)));
            std::vector<Bytes> records = ReceiveScreen(port, expected.records.size(), 1000);
            EXPECT_EQ(records, expected.records) << "frame " << frame;
            EXPECT_EQ(records, receiver.screen()->records) << "frame " << frame;
            screens.push_back(std::move(records));
        }
        const sim::ReceiverRecord record = receiver.record();
        EXPECT_EQ(record.screensSent, kScreens);
        ASSERT_EQ(record.screens.size(), c.keepFrames ? kScreens : 1u);
        for (std::size_t i = 0; i < record.screens.size(); ++i) {
            // The kept screens are the newest ones, so with one kept it is screens[4], the last
            // received.
            EXPECT_EQ(record.screens[i]->records, screens[kScreens - record.screens.size() + i]) << "screen " << i;
        }
        const std::set<std::vector<Bytes>> distinct(screens.begin(), screens.end());
        EXPECT_EQ(distinct.size(), c.still ? 1u : kScreens);
        EXPECT_TRUE(record.violations.empty());
    }
}

TEST(SerialReceiver, AModelWithoutScreenIgnoresTheScreenCommand) {
    sim::ReceiverConfig config = Fast();
    config.productId = 7;
    sim::SerialReceiver_t receiver(config);
    // A product id with no screen format has no screen. Command 32 is then acknowledged and
    // nothing more comes.
    EXPECT_EQ(receiver.screen(), nullptr);
    host::Port port(receiver.slavePath());
    ASSERT_TRUE(port.sendAcknowledged(kCommand, U16(32)));
    EXPECT_FALSE(port.data(400));
}

uint16_t SmallestScreen() {
    // Chooses the model with the fewest display-memory bytes (rows × bytesPerRow), which keeps
    // slow and faulty transfers short.
    const auto models = sim::ScreenModels();
    return *std::min_element(models.begin(), models.end(), [](uint16_t a, uint16_t b) {
        const auto ga = sim::ModelGeometry(a), gb = sim::ModelGeometry(b);
        return ga.rows * ga.bytesPerRow < gb.rows * gb.bytesPerRow;
    });
}

TEST(SerialReceiver, DeliversTheScreenThroughNoiseCorruptionAndLoss) {
    sim::ReceiverConfig config = Fast();
    config.productId = SmallestScreen();
    // The 40-byte chunks give many records, so the injected faults hit several of them.
    config.screen.chunkSize = 40;
    // Long enough that a prompt ACK never races a retransmission: the ACK names only the id, so
    // a late one could pass for the next record's.
    config.retransmitMs = 500;
    // Thirty retries at 500 ms give the faulty line room to get every record through without the
    // unit giving up.
    config.retries = 30;
    config.faults = {7, 0.15, 0.15, 0.15, 0.15, 0};
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    // The command itself may be lost or corrupted, so it is sent up to 30 times.
    ASSERT_TRUE(port.sendAcknowledged(kCommand, U16(32), 500, 30));
    EXPECT_EQ(ReceiveScreen(port, receiver.screen()->records.size(), 3000), receiver.screen()->records);

    const auto record = receiver.record();
    std::map<sim::FrameFault, int> faults;
    // Every fault kind the test needs must have occurred at least once, so the transfer really
    // went through corruption and loss.
    for (const auto& f : record.sent) ++faults[f.fault];
    EXPECT_GT(faults[sim::FrameFault::Corrupted], 0);
    EXPECT_GT(faults[sim::FrameFault::Dropped], 0);
    EXPECT_FALSE(record.gaveUp);
    // However often the command came, one transfer was queued.
    EXPECT_EQ(std::count_if(record.events.begin(), record.events.end(),
                            [](auto& e) { return e.text.find("screen transfer") != std::string::npos; }),
              1);
}

TEST(SerialReceiver, PacesItsOutputAtTheLineRate) {
    sim::ReceiverConfig config;
    // The default configuration is paced, unlike Fast().
    config.productId = sim::ScreenModels().front();
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    ASSERT_TRUE(port.sendAcknowledged(kCommand, U16(32)));
    const auto start = std::chrono::steady_clock::now();
    auto frames = ReceiveScreen(port, 3, 3000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(frames.size(), 3u);
    size_t bytes = 0;
    // Each record adds 6 line bytes to its payload, before any DLE doubling. For 1000 bytes the
    // bound is 1000 × 1000 / 960 = 1041 ms, then × 9 / 10 = 936 ms in integer steps.
    for (const auto& r : frames) bytes += r.size() + 6;
    // 960 bytes a second at 9600 baud; a lower bound holds however busy the machine is.
    EXPECT_GE(elapsed, std::chrono::milliseconds(bytes * 1000 / 960 * 9 / 10));
}

// The whole exchange of a capture, at the pace of a real line.
TEST(SerialReceiver, ServesACaptureAsTheProgramRunsIt) {
    // Runs at the paced default: handshake, rate change up, screen, rate change back, with the
    // program-side waits a real capture makes.
    sim::ReceiverConfig config;
    config.productId = SmallestScreen();
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());

    ASSERT_TRUE(port.sendAcknowledged(kProductRequest, {}));
    auto product = port.data(3000);
    ASSERT_TRUE(product);
    EXPECT_EQ(Le(product->payload, 0, 2), config.productId);
    auto capabilities = port.data(1000);
    ASSERT_TRUE(capabilities);
    EXPECT_EQ(capabilities->id, kCapabilities);
    ASSERT_TRUE(port.sendAcknowledged(28, {0, 0}));

    // Waits before switching the port to the new rate, then checks the new rate with two probe
    // commands. Each probe gets three tries of 300 ms.
    const auto changeRate = [&](uint32_t rate, speed_t speed, int switchDelayMs) {
        ASSERT_TRUE(port.sendAcknowledged(kRateRequest, U32(rate)));
        auto accept = port.data(3000);
        ASSERT_TRUE(accept);
        ASSERT_EQ(accept->payload, U32(rate));
        std::this_thread::sleep_for(std::chrono::milliseconds(switchDelayMs));
        port.setSpeed(speed);
        for (int probe = 0; probe < 2; ++probe) ASSERT_TRUE(port.sendAcknowledged(kCommand, U16(58), 300, 3));
    };
    // The waits are 140000 / 9600 = 14 ms going up and 140000 / 115200 = 1 ms coming back down, by
    // integer division.
    changeRate(115200, B115200, 140000 / 9600);
    ASSERT_TRUE(port.sendAcknowledged(kCommand, U16(32)));
    EXPECT_EQ(ReceiveScreen(port, receiver.screen()->records.size(), 3000), receiver.screen()->records);
    changeRate(9600, B9600, 140000 / 115200);

    const auto record = receiver.record();
    EXPECT_EQ(record.rate, 9600u);
    EXPECT_TRUE(record.violations.empty());
    EXPECT_FALSE(record.gaveUp);
    // Each screen record sent exactly once means the paced exchange needed no retransmission.
    EXPECT_EQ(record.sentCount(kScreen), receiver.screen()->records.size());
}

TEST(SerialReceiver, ANewConnectionDoesNotHearTheLastOne) {
    sim::ReceiverConfig config = Fast();
    config.retries = 10;
    sim::SerialReceiver_t receiver(config);
    {
        // The first connection leaves product data unacknowledged, with 10 retries still pending,
        // and then closes.
        host::Port first(receiver.slavePath());
        first.send(kProductRequest);
        ASSERT_TRUE(first.data(1000, false));  // left unacknowledged
    }
    ASSERT_TRUE(receiver.waitUntil([](auto& r) { return r.hasEvent("closed the port"); }, 1000ms));
    host::Port second(receiver.slavePath());
    // Once the close is logged, a new connection must hear none of the old exchange's
    // retransmissions.
    EXPECT_FALSE(second.next(500));
    EXPECT_TRUE(second.sendAcknowledged(kProductRequest, {}));
    EXPECT_EQ(receiver.record().connections, 2u);
}

// The unit's long packet, taken apart and confirmed as a program does.
struct LongReceived {
    // id and data come from the fragments, and fragments holds the data size carried by each
    // fragment in turn.
    uint16_t id = 0;
    Bytes data;
    std::vector<size_t> fragments;
};

LongReceived TakeLongPacket(host::Port& port) {
    // The first fragment carries a 4-byte total, a 2-byte packet id and the first data. If the
    // data already reaches the total, nothing is confirmed. A missing or unexpected first frame
    // returns id 0.
    LongReceived got;
    auto first = port.data(1000);
    if (!first || first->id != kFirst) return got;
    const uint32_t total = Le(first->payload, 0, 4);
    got.id = static_cast<uint16_t>(Le(first->payload, 4, 2));
    got.data.assign(first->payload.begin() + 6, first->payload.end());
    got.fragments.push_back(got.data.size());
    if (got.data.size() == total) return got;
    EXPECT_TRUE(port.sendAcknowledged(kConfirm, Cat({U16(kFirst), U16(got.id), {0}})));
    // Next fragments must arrive with sequence numbers 0, 1, 2 and so on, each a sequence byte
    // followed by data. Each is confirmed with the fragment kind, the packet id and its sequence.
    for (uint8_t sequence = 0; got.data.size() < total; ++sequence) {
        auto next = port.data(1000);
        if (!next || next->id != kNext || next->payload.at(0) != sequence) {
            ADD_FAILURE() << "fragment " << int{sequence} << " missing";
            return got;
        }
        got.data.insert(got.data.end(), next->payload.begin() + 1, next->payload.end());
        got.fragments.push_back(next->payload.size() - 1);
        EXPECT_TRUE(port.sendAcknowledged(kConfirm, Cat({U16(kNext), U16(got.id), {sequence}})));
    }
    return got;
}

TEST(SerialReceiver, SendsLongPacketsOnRequest) {
    struct Case {
        uint16_t id;
        uint32_t length;
        std::vector<size_t> fragments;
    };
    // A first fragment holds up to 249 data bytes and a next fragment up to 254, so 600 bytes
    // split 249 + 254 + 97. A length of 0x1010 (4112) puts DLE bytes in the length field, and its
    // fragment sizes are not checked.
    const Case cases[] = {
        {300, 249, {249}},
        {77, 600, {249, 254, 97}},
        {1000, 249 + 254, {249, 254}},
        {5, 0x10 * 0x101, {}},
    };
    sim::SerialReceiver_t receiver(WithLongPackets());
    host::Port port(receiver.slavePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The request names the packet id, the length and a pattern seed (9). Every byte must
        // match LongPatternByte for that seed and index.
        ASSERT_TRUE(port.sendAcknowledged(sim::kLongRequestId, Cat({U16(c.id), U32(c.length), {9}})));
        const LongReceived got = TakeLongPacket(port);
        EXPECT_EQ(got.id, c.id);
        ASSERT_EQ(got.data.size(), c.length);
        for (uint32_t k = 0; k < c.length; ++k) ASSERT_EQ(got.data[k], sim::LongPatternByte(9, k)) << k;
        if (!c.fragments.empty()) {
            EXPECT_EQ(got.fragments, c.fragments);
        }
    }
    // A short one fits a frame of its own.
    ASSERT_TRUE(port.sendAcknowledged(sim::kLongRequestId, Cat({U16(200), U32(3), {1}})));
    auto small = port.data(1000);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->id, 200);
    EXPECT_EQ(small->payload.size(), 3u);
    EXPECT_TRUE(receiver.record().violations.empty());
}

TEST(SerialReceiver, TakesLongPacketsAndEchoesTheirDigest) {
    sim::SerialReceiver_t receiver(WithLongPackets());
    host::Port port(receiver.slavePath());
    Bytes data(700);
    // Byte 0 is 0x10, so the data contains DLEs that need stuffing.
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 13 + 0x10);
    const uint16_t id = 321;

    ASSERT_TRUE(port.sendAcknowledged(kFirst, Cat({U32(700), U16(id), Bytes(data.begin(), data.begin() + 249)})));
    auto confirm = port.data(1000);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->id, kConfirm);
    EXPECT_EQ(confirm->payload, Cat({U16(kFirst), U16(id), {0}}));
    size_t at = 249;
    // The program sends 700 bytes as 249 + 254 + 197 and waits for the unit's confirmation after
    // each fragment.
    for (uint8_t sequence = 0; at < data.size(); ++sequence) {
        const size_t count = std::min<size_t>(254, data.size() - at);
        const Bytes part(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + count));
        ASSERT_TRUE(port.sendAcknowledged(kNext, Cat({{sequence}, part})));
        at += count;
        confirm = port.data(1000);
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->payload, Cat({U16(kNext), U16(id), {sequence}}));
    }
    auto echo = port.data(1000);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->id, sim::kLongEchoId);
    // The echo carries the id, the total length and the digest of all 700 bytes, which shows the
    // fragments were joined in order.
    EXPECT_EQ(echo->payload, Cat({U16(id), U32(700), U32(sim::PayloadDigest(data))}));
    const auto record = receiver.record();
    ASSERT_EQ(record.longPackets.size(), 1u);
    EXPECT_EQ(record.longPackets[0].data, data);
    EXPECT_TRUE(record.violations.empty());
}

TEST(SerialReceiver, RejectsFragmentsOutOfOrder) {
    struct Case {
        const char* name;
        Bytes next;  // the first next fragment of a 600-byte packet
    };
    // A first next fragment numbered 1, and one of only 100 bytes that leaves 600 − 249 − 100
    // bytes still to come, are both out of order.
    const Case cases[] = {
        {"wrong sequence", Cat({{1}, Bytes(254, 0xAB)})},
        {"short and not the last", Cat({{0}, Bytes(100, 0xAB)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SerialReceiver_t receiver(WithLongPackets());
        host::Port port(receiver.slavePath());
        ASSERT_TRUE(port.sendAcknowledged(kFirst, Cat({U32(600), U16(400), Bytes(249, 1)})));
        ASSERT_TRUE(port.data(1000));  // confirmation
        ASSERT_TRUE(port.sendAcknowledged(kNext, c.next));
        auto reject = port.data(1000);
        ASSERT_TRUE(reject);
        EXPECT_EQ(reject->id, kReject);
        // The rejection names the fragment kind, the packet id and sequence 0, and one violation
        // is recorded.
        EXPECT_EQ(reject->payload, Cat({U16(kNext), U16(400), {0}}));
        EXPECT_EQ(receiver.record().violations.size(), 1u);
    }

    // More data in the first fragment than the packet holds.
    sim::SerialReceiver_t receiver(WithLongPackets());
    host::Port port(receiver.slavePath());
    // A 20-byte first fragment for a 10-byte packet is rejected as well.
    ASSERT_TRUE(port.sendAcknowledged(kFirst, Cat({U32(10), U16(400), Bytes(20, 1)})));
    auto reject = port.data(1000);
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->id, kReject);
    EXPECT_EQ(reject->payload, Cat({U16(kFirst), U16(400), {0}}));
}

TEST(SerialReceiver, AbandonsItsLongPacketWhenTheProgramRejectsIt) {
    sim::SerialReceiver_t receiver(WithLongPackets());
    host::Port port(receiver.slavePath());
    // The unit starts a 600-byte long packet of its own. After the program rejects it, the unit
    // sends no further fragment.
    receiver.sendPacket(500, Bytes(600, 2));
    auto first = port.data(1000);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->id, kFirst);
    ASSERT_TRUE(port.sendAcknowledged(kReject, Cat({U16(kFirst), U16(500), {0}})));
    EXPECT_FALSE(port.data(400));
    EXPECT_TRUE(receiver.record().hasEvent("rejected"));

    // A program that moves on without confirming is not kept waiting for the answer.
    receiver.sendPacket(500, Bytes(600, 2));
    ASSERT_TRUE(port.data(1000));
    ASSERT_TRUE(port.sendAcknowledged(kProductRequest, {}));
    auto product = port.data(1000);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->id, kProductData);
}

TEST(SerialReceiver, UnitNameGoesBothWaysAsLongPackets) {
    sim::ReceiverConfig config = WithLongPackets();
    config.unitName = "Trail Buddy";
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    // The request has an id above 255: one first fragment with no data.
    ASSERT_TRUE(port.sendAcknowledged(kFirst, Cat({U32(0), U16(526)})));
    const LongReceived name = TakeLongPacket(port);
    EXPECT_EQ(name.id, 525);
    EXPECT_EQ(name.data, Bytes({'T', 'r', 'a', 'i', 'l', ' ', 'B', 'u', 'd', 'd', 'y', 0}));
}

TEST(SerialReceiver, WithoutT001LongPacketsAreAProtocolViolation) {
    sim::SerialReceiver_t receiver(Fast());
    host::Port port(receiver.slavePath());
    // Without the long-packet capabilities, the first fragment gets an ACK from the port's
    // exchange, but no confirmation, and counts as one violation.
    ASSERT_TRUE(port.sendAcknowledged(kFirst, Cat({U32(600), U16(400), Bytes(249, 1)})));
    EXPECT_FALSE(port.data(400));
    EXPECT_EQ(receiver.record().violations.size(), 1u);

    sim::ReceiverConfig config = Fast();
    // With long packets disabled, a 400-byte screen chunk cannot fit a frame whose size field is
    // one byte, so the receiver refuses the configuration at construction.
    config.screen.chunkSize = 400;
    EXPECT_THROW(sim::SerialReceiver_t{config}, std::invalid_argument);
}

TEST(SerialReceiver, RecordsAnAckThatIsNotTwoBytes) {
    sim::ReceiverConfig config = Fast();
    config.reportCapabilities = false;
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    port.send(kProductRequest);
    ASSERT_TRUE(port.data(1000, false));
    // The one-byte ACK still ends the retransmission, since nothing arrives within 400 ms, but it
    // is recorded as a violation.
    port.send(kAck, {kProductData});  // one byte: taken, but noted
    EXPECT_FALSE(port.data(400, false));
    EXPECT_EQ(receiver.record().violations.size(), 1u);
}

TEST(SerialReceiver, RegionInfoWhenConfigured) {
    sim::ReceiverConfig config = Fast();
    config.regionInfo = sim::RegionInfo{1, 2, 0x01020304, 4};
    sim::SerialReceiver_t receiver(config);
    host::Port port(receiver.slavePath());
    ASSERT_TRUE(port.sendAcknowledged(kCommand, U16(63)));
    auto info = port.data(1000);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, 95);
    // All fields are little-endian: 2-byte 1 and 2, then 0x01020304 as 04 03 02 01, then the
    // single byte 4.
    EXPECT_EQ(info->payload, (Bytes{1, 0, 2, 0, 4, 3, 2, 1, 4}));
}

}  // namespace
