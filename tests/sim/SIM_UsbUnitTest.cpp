// The simulated USB unit, driven from the program's side through the driver stand-in's own
// device (drv::Open) and a small packet coder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "ExpectedScreen.h"
#include "SIM_UsbUnit.h"
#include "SimulatorProcess.h"
#include "drv/DRV_Device.h"
#include "drv/DRV_SocketDevice.h"
#include "drv/DRV_SocketWire.h"
#include "iou/IOU_UsbLink.h"
#include "iou/IOU_Utilities.h"
#include "thr/THR_Event.h"
#include "win/StackOverflow.h"
#include "win/WIN_Error.h"
#include "win/WIN_StructuredException.h"


namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint32_t kWait = 2000;  // for what must come
constexpr uint32_t kQuiet = 300;  // for what must not

uint32_t Le(const Bytes& bytes, std::size_t at, std::size_t width) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= uint32_t(bytes.at(at + i)) << (8 * i);
    return value;
}

struct Packet {
    uint8_t type = 0;
    uint16_t id = 0;
    uint32_t sizeField = 0;
    Bytes data;
};

Packet Decode(const Bytes& bytes) {
    EXPECT_GE(bytes.size(), 12u);
    if (bytes.size() < 12) return {};
    return {bytes[0], uint16_t(Le(bytes, 4, 2)), Le(bytes, 8, 4), Bytes(bytes.begin() + 12, bytes.end())};
}

Bytes Encode(uint8_t type, uint16_t id, const Bytes& data) {
    const uint32_t size = uint32_t(data.size());
    Bytes bytes(12 + data.size());
    bytes[0] = type;
    bytes[4] = uint8_t(id);
    bytes[5] = uint8_t(id >> 8);
    for (std::size_t i = 0; i < 4; ++i) bytes[8 + i] = uint8_t(size >> (8 * i));
    std::copy(data.begin(), data.end(), bytes.begin() + 12);
    return bytes;
}

// The program's side, as its link would drive the device.
class Program {
public:
    explicit Program(const std::string& path) : device_(drv::Open(path)) {}

    drv::Device_t& device() { return *device_; }

    void write(const Bytes& bytes) {
        ASSERT_EQ(device_->writeBulk(bytes.data(), bytes.size(), kWait, -1), drv::Result::Data);
    }
    // One packet: pieces of up to 4096 bytes, and a zero-length write after a whole number of
    // bulk-out packets.
    void send(uint8_t type, uint16_t id, const Bytes& data = {}) {
        const Bytes bytes = Encode(type, id, data);
        for (std::size_t at = 0; at < bytes.size(); at += drv::kMaxBulkTransfer) {
            write(Bytes(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + drv::kMaxBulkTransfer)));
        }
        if (bytes.size() % device_->bulkOutPacketSize() == 0) write({});
    }
    void startSession() { send(0, 5); }

    // The lengths of the reads that made up the next interrupt packet, and the packet.
    std::optional<Bytes> interruptPacket(uint32_t timeout = kWait, std::vector<std::size_t>* reads = nullptr) {
        Bytes packet;
        for (;;) {
            uint8_t buffer[drv::kInterruptSize];
            std::size_t count = 0;
            if (device_->readInterrupt(buffer, count, timeout, -1) != drv::Result::Data) return std::nullopt;
            if (reads) reads->push_back(count);
            packet.insert(packet.end(), buffer, buffer + count);
            if (count < drv::kInterruptSize) return packet;
        }
    }
    // The next bulk packet; empty when the unit answered a read with no data.
    std::optional<Bytes> bulkPacket(std::vector<std::size_t>* reads = nullptr) {
        Bytes packet;
        for (;;) {
            std::vector<uint8_t> buffer(drv::kMaxBulkTransfer);
            std::size_t count = 0;
            if (device_->readBulk(buffer.data(), buffer.size(), count, kWait, -1) != drv::Result::Data) {
                return std::nullopt;
            }
            if (reads) reads->push_back(count);
            packet.insert(packet.end(), buffer.begin(), buffer.begin() + count);
            if (count < drv::kMaxBulkTransfer) return packet;
        }
    }
    // A data available on the interrupt pipe, then bulk packets up to the empty read; the length
    // of every bulk read, the empty one included.
    std::vector<Packet> burst(std::vector<std::size_t>* reads = nullptr) {
        const auto announcement = interruptPacket();
        EXPECT_TRUE(announcement);
        if (!announcement) return {};
        const Packet available = Decode(*announcement);
        EXPECT_EQ(available.type, 0);
        EXPECT_EQ(available.id, 2);
        EXPECT_EQ(available.sizeField, 0u);
        std::vector<Packet> packets;
        while (auto bytes = bulkPacket(reads)) {
            if (bytes->empty()) return packets;
            packets.push_back(Decode(*bytes));
        }
        ADD_FAILURE() << "the burst did not end with an empty read";
        return packets;
    }
    // The session-started packet's unit ID.
    uint32_t session() {
        startSession();
        const auto reply = interruptPacket();
        EXPECT_TRUE(reply);
        if (!reply) return 0;
        const Packet started = Decode(*reply);
        EXPECT_EQ(started.type, 0);
        EXPECT_EQ(started.id, 6);
        EXPECT_EQ(started.data.size(), 4u);
        return started.data.size() == 4 ? Le(started.data, 0, 4) : 0;
    }

private:
    std::unique_ptr<drv::Device_t> device_;
};

sim::UsbUnitConfig WithUnitName(std::size_t length) {
    sim::UsbUnitConfig config;
    config.unitName = std::string(length, 'n');
    return config;
}

TEST(UsbUnit, OpensWithItsAnswersAndStartsASessionWithItsUnitId) {
    sim::UsbUnitConfig config;
    config.unitId = 0xA1B2C3D4;
    config.interfaceVersion = 2;
    config.bulkOutPacketSize = 512;
    config.largestPacketSize = 1000;
    sim::UsbUnit_t unit(config);
    EXPECT_EQ(std::filesystem::path(unit.path()).parent_path(), drv::wire::SimulatorDirectory());
    EXPECT_EQ(std::filesystem::path(unit.path()).extension(), ".unit");

    Program program(unit.path());
    EXPECT_EQ(program.device().interfaceVersion(), 2u);
    EXPECT_EQ(program.device().bulkOutPacketSize(), 512);
    EXPECT_EQ(program.session(), 0xA1B2C3D4);

    program.send(0, 16);
    const auto size = program.interruptPacket();
    ASSERT_TRUE(size);
    const Packet reply = Decode(*size);
    EXPECT_EQ(reply.id, 17);
    EXPECT_EQ(reply.data, (Bytes{0xE8, 0x03, 0, 0}));

    // Transport ids it does not know get no answer.
    program.send(0, 99);
    EXPECT_FALSE(program.interruptPacket(kQuiet));
    EXPECT_TRUE(unit.record().sessionStarted);
    EXPECT_TRUE(unit.record().violations.empty());
}

TEST(UsbUnit, AnswersTheApplicationPacketsInBulkBursts) {
    sim::UsbUnitConfig config;
    config.softwareVersion = 312;
    config.descriptions = {"Unit X Software Version 3.12", "second"};
    config.capabilities = {{'L', 1}, {'A', 10}};
    config.unitName = "Glimmer";
    config.regionInfo = sim::RegionInfo{1, 2, 3, 4};
    sim::UsbUnit_t unit(config);
    Program program(unit.path());
    program.session();

    program.send(20, 254);
    auto packets = program.burst();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].type, 20);
    EXPECT_EQ(packets[0].id, 255);
    EXPECT_EQ(packets[0].sizeField, packets[0].data.size());
    EXPECT_EQ(packets[0].data, sim::ProductDataPayload(config));
    EXPECT_EQ(Le(packets[0].data, 0, 2), 1500u);
    EXPECT_EQ(Le(packets[0].data, 2, 2), 312u);
    EXPECT_EQ(packets[1].id, 253);
    EXPECT_EQ(packets[1].data, (Bytes{'L', 1, 0, 'A', 10, 0}));

    // The data request needs no answer.
    program.send(20, 28, {0, 0});
    EXPECT_FALSE(program.interruptPacket(kQuiet));

    program.send(20, 526);
    packets = program.burst();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].id, 525);
    EXPECT_EQ(packets[0].data, Bytes({'G', 'l', 'i', 'm', 'm', 'e', 'r', 0}));

    program.send(20, 10, {63, 0});
    packets = program.burst();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].id, 95);
    EXPECT_EQ(packets[0].data, sim::RegionInfoPayload(*config.regionInfo));

    const sim::UsbUnitRecord record = unit.record();
    EXPECT_EQ(record.receivedCount(20, 254), 1u);
    EXPECT_EQ(record.sentCount(20, 253), 1u);
    EXPECT_EQ(record.sentCount(0, 2), 3u);
    EXPECT_TRUE(record.violations.empty());
}

TEST(UsbUnit, SendsTheScreenRecordsOfItsModel) {
    for (const uint16_t model : {uint16_t(1500), sim::ScreenModels().back()}) {
        SCOPED_TRACE(model);
        sim::UsbUnitConfig config;
        config.productId = model;
        config.screen.chunkSize = 5000;  // records longer than one bulk read
        sim::UsbUnit_t unit(config);
        ASSERT_TRUE(unit.screen());
        Program program(unit.path());
        program.session();
        program.send(20, 10, {32, 0});
        const std::vector<Packet> packets = program.burst();
        ASSERT_EQ(packets.size(), unit.screen()->records.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].id, 69);
            EXPECT_EQ(packets[i].data, unit.screen()->records[i]) << "record " << i;
        }
    }
}

TEST(UsbUnit, APacketThatFillsItsLastReadIsEndedByAShorterOne) {
    // Unit name packets of 12 + length + 1 bytes.
    struct Case {
        bool interrupt;
        std::size_t nameLength;
        std::vector<std::size_t> reads;
    };
    const Case cases[] = {
        {false, 4083, {4096, 0}},  // 4096 bytes
        {false, 4084, {4096, 1}},
        {false, 8179, {4096, 4096, 0}},
        {true, 51, {64, 0}},  // 64 bytes
        {true, 50, {63}},
        {true, 115, {64, 64, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.interrupt ? "interrupt " : "bulk ") << c.nameLength);
        sim::UsbUnitConfig config = WithUnitName(c.nameLength);
        config.applicationOnInterrupt = c.interrupt;
        sim::UsbUnit_t unit(config);
        Program program(unit.path());
        program.session();
        program.send(20, 526);
        std::vector<std::size_t> reads;
        std::optional<Bytes> bytes;
        if (c.interrupt) {
            bytes = program.interruptPacket(kWait, &reads);
        } else {
            ASSERT_TRUE(program.interruptPacket());  // data available
            bytes = program.bulkPacket(&reads);
            EXPECT_EQ(program.bulkPacket(), Bytes{});  // the end of the burst
        }
        ASSERT_TRUE(bytes);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(Decode(*bytes).data.size(), c.nameLength + 1);
    }
}

TEST(UsbUnit, TakesATransferToItsFirstShortWriteAndKeepsWhatAProgramGetsWrong) {
    sim::UsbUnit_t unit(WithUnitName(3));
    Program program(unit.path());
    program.session();

    // A request of exactly one bulk-out packet: its zero-length write ends it.
    program.write(Encode(20, 10, Bytes(52, 0)));
    EXPECT_FALSE(program.interruptPacket(kQuiet));
    program.write({});
    EXPECT_TRUE(unit.waitUntil([](const sim::UsbUnitRecord& r) { return r.receivedCount(20, 10) == 1; }, 2s));

    // Long packets come in pieces; the last, short one ends them.
    program.send(20, 200, Bytes(5000, 7));
    EXPECT_TRUE(unit.waitUntil([](const sim::UsbUnitRecord& r) { return r.receivedCount(20, 200) == 1; }, 2s));
    EXPECT_EQ(unit.record().received.back().data.size(), 5000u);
    EXPECT_TRUE(unit.record().violations.empty());

    // A needless zero-length write; and a missing one, which joins two packets in one transfer.
    program.write(Encode(20, 526, {}));
    ASSERT_EQ(program.burst().size(), 1u);
    program.write({});
    program.write(Encode(20, 10, Bytes(52, 0)));
    program.send(20, 526);
    ASSERT_EQ(program.burst().size(), 1u);
    const sim::UsbUnitRecord record = unit.record();
    ASSERT_EQ(record.violations.size(), 2u);
    EXPECT_NE(record.violations[0].find("zero-length"), std::string::npos);
    EXPECT_NE(record.violations[1].find("two packets"), std::string::npos);
    EXPECT_EQ(record.receivedCount(20, 10), 2u);
}

TEST(UsbUnit, IgnoresApplicationPacketsBeforeTheSessionAndServesTheNextProgram) {
    sim::UsbUnit_t unit(WithUnitName(3));
    {
        Program program(unit.path());
        program.send(20, 254);
        EXPECT_FALSE(program.interruptPacket(kQuiet));
        program.session();
        program.send(20, 526);
        EXPECT_EQ(program.burst().size(), 1u);
    }
    ASSERT_TRUE(unit.waitUntil([](const sim::UsbUnitRecord& r) { return !r.connected; }, 2s));
    Program next(unit.path());
    // A new program starts without a session.
    next.send(20, 526);
    EXPECT_FALSE(next.interruptPacket(kQuiet));
    EXPECT_EQ(next.session(), sim::UsbUnitConfig{}.unitId);
    next.send(20, 526);
    EXPECT_EQ(next.burst().size(), 1u);

    const sim::UsbUnitRecord record = unit.record();
    EXPECT_EQ(record.connections, 2u);
    EXPECT_EQ(record.violations.size(), 2u);
    EXPECT_FALSE(unit.failure());
}

TEST(UsbUnit, Faults) {
    enum class Expect { Nothing, NoSizeReply, NoApplication, Short, Lying };
    struct Case {
        const char* name;
        sim::UsbFaults faults;
        Expect expect;
    };
    const auto faults = [](auto set) {
        sim::UsbFaults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"silent", faults([](auto& f) { f.silent = true; }), Expect::Nothing},
        {"silent session start", faults([](auto& f) { f.silentSessionStart = true; }), Expect::Nothing},
        {"no size reply", faults([](auto& f) { f.noSizeReply = true; }), Expect::NoSizeReply},
        {"silent application", faults([](auto& f) { f.silentApplication = true; }), Expect::NoApplication},
        {"short interrupt packet", faults([](auto& f) { f.shortInterruptPacket = true; }), Expect::Short},
        {"lying size field", faults([](auto& f) { f.lyingSizeField = true; }), Expect::Lying},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::UsbUnitConfig config;
        config.faults = c.faults;
        sim::UsbUnit_t unit(config);
        Program program(unit.path());
        program.startSession();
        const auto started = program.interruptPacket(c.expect == Expect::Nothing ? kQuiet : kWait);
        if (c.expect == Expect::Nothing) {
            EXPECT_FALSE(started);
            continue;
        }
        ASSERT_TRUE(started);
        EXPECT_EQ(Decode(*started).id, 6);
        program.send(0, 16);
        const auto size = program.interruptPacket(c.expect == Expect::NoSizeReply ? kQuiet : kWait);
        EXPECT_EQ(size.has_value(), c.expect != Expect::NoSizeReply);
        program.send(20, 254);
        switch (c.expect) {
        case Expect::NoSizeReply: {
            EXPECT_EQ(program.burst().size(), 2u);
            break;
        }
        case Expect::NoApplication:
            EXPECT_FALSE(program.interruptPacket(kQuiet));
            break;
        case Expect::Short: {
            const auto cut = program.interruptPacket();
            ASSERT_TRUE(cut);
            EXPECT_EQ(*cut, (Bytes{0, 0, 0, 0, 2}));
            break;
        }
        case Expect::Lying: {
            const std::vector<Packet> packets = program.burst();
            ASSERT_EQ(packets.size(), 2u);
            for (const Packet& packet : packets) EXPECT_EQ(packet.sizeField, packet.data.size() + 1);
            break;
        }
        case Expect::Nothing:
            break;
        }
    }
}

// One session, any number of screens: each the next frame of the moving picture, or the same
// picture every time when it stands still. The unit keeps every screen it sent, in order, or only
// the last when it keeps no packets.
TEST(UsbUnit, AnswersEveryScreenCommandOfASessionWithTheNextFrame) {
    struct Case {
        uint16_t model;
        bool still;
        bool keepPackets;
    };
    for (const Case c : {Case{1500, false, true}, Case{200, false, false}, Case{1500, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.model << (c.still ? " still" : " moving")
                                        << (c.keepPackets ? "" : ", keeping no packets"));
        sim::UsbUnitConfig config;
        config.productId = c.model;
        config.still = c.still;
        config.keepPackets = c.keepPackets;
        config.paced = false;
        sim::UsbUnit_t unit(config);
        // Before the first command: the screen it will send first.
        ASSERT_TRUE(unit.screen());
        EXPECT_EQ(unit.screen()->records, testing_support::ExpectedScreen(c.model, 0, c.still).records);
        Program program(unit.path());
        program.session();
        constexpr uint32_t kScreens = 5;
        std::vector<std::vector<Bytes>> screens;
        for (uint32_t frame = 0; frame < kScreens; ++frame) {
            program.send(20, 10, {32, 0});
            std::vector<Bytes> records;
            for (const Packet& packet : program.burst()) {
                EXPECT_EQ(packet.id, 69);
                records.push_back(packet.data);
            }
            EXPECT_EQ(records, testing_support::ExpectedScreen(c.model, frame, c.still).records) << "frame " << frame;
            EXPECT_EQ(records, unit.screen()->records) << "frame " << frame;
            screens.push_back(std::move(records));
        }
        const sim::UsbUnitRecord record = unit.record();
        EXPECT_EQ(record.screensSent, kScreens);
        ASSERT_EQ(record.screens.size(), c.keepPackets ? kScreens : 1u);
        for (std::size_t i = 0; i < record.screens.size(); ++i) {
            EXPECT_EQ(record.screens[i]->records, screens[kScreens - record.screens.size() + i]) << "screen " << i;
        }
        const std::set<std::vector<Bytes>> distinct(screens.begin(), screens.end());
        EXPECT_EQ(distinct.size(), c.still ? 1u : kScreens);
        EXPECT_TRUE(record.violations.empty());
    }
}

// Paced, the unit is never faster than a full-speed bus: 19 bulk packets of 64 bytes a frame of
// 1 ms, each read's short last packet (or empty read) a packet of its own, and one interrupt
// packet a frame. Only the bound that pacing guarantees is checked: a busy machine is slower.
TEST(UsbUnit, IsPacedLikeAFullSpeedDevice) {
    struct Case {
        const char* name;
        bool interrupt;
        std::size_t chunk;  // image bytes per screen record
    };
    const Case cases[] = {
        {"a screen in records of 240 bytes", false, 240},
        {"a screen in records longer than a read", false, 5000},
        {"a unit name of 3000 bytes on the interrupt pipe", true, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::UsbUnitConfig config;
        config.productId = 1500;
        config.screen.chunkSize = c.chunk;
        config.applicationOnInterrupt = c.interrupt;
        config.unitName = std::string(3000, 'n');
        sim::UsbUnit_t unit(config);
        ASSERT_TRUE(unit.config().paced);
        Program program(unit.path());
        program.session();
        std::vector<std::size_t> reads;
        const auto start = std::chrono::steady_clock::now();
        if (c.interrupt) {
            program.send(20, 526);
            ASSERT_TRUE(program.interruptPacket(kWait, &reads));
        } else {
            program.send(20, 10, {32, 0});
            ASSERT_EQ(program.burst(&reads).size(), unit.screen()->records.size());
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::size_t bytes = 0, packets = 0;
        for (const std::size_t read : reads) {
            bytes += read;
            packets += std::max<std::size_t>(1, (read + 63) / 64);
        }
        const std::size_t perFrame = c.interrupt ? 1 : 19;
        const std::size_t frames = (packets + perFrame - 1) / perFrame;
        // The command reached the unit after `start`, and its first frame may have begun up to
        // 1 ms before that.
        EXPECT_GE(elapsed, std::chrono::milliseconds(frames - 1)) << packets << " packets";
        const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
        std::cout << c.name << ": " << bytes << " bytes in " << reads.size() << " reads, " << packets
                  << " packets, at least " << frames << " frames; took " << ms << " ms, " << bytes / ms * 1000
                  << " bytes/s\n";
    }
}

// The simulator program itself: it prints the unit's device path and serves it until its
// standard input closes, and the unit goes with it. Its picture moves unless told to stand still,
// and it writes every screen it sends as the picture the program must show, when asked.
TEST(UsbUnit, FromTheSimulatorProgram) {
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "still" : "moving");
        const std::filesystem::path dump =
            std::filesystem::path(std::getenv("TMPDIR")) / (still ? "still-screens" : "moving-screens");
        std::vector<std::string> args = {"--usb", "--unit-id", "4242", "--model", "1500", "--dump-screens", dump};
        if (still) args.push_back("--still");
        testing_support::SimulatorProcess simulator;
        ASSERT_TRUE(simulator.start(GB_SIM_PROGRAM, args));
        const std::string path = simulator.path();
        {
            Program program(path);
            EXPECT_EQ(program.session(), 4242u);
            for (uint32_t frame = 0; frame < 2; ++frame) {
                SCOPED_TRACE(frame);
                program.send(20, 10, {32, 0});
                const sim::ScreenTransfer expected = testing_support::ExpectedScreen(1500, frame, still);
                const std::vector<Packet> packets = program.burst();
                ASSERT_EQ(packets.size(), expected.records.size());
                for (std::size_t i = 0; i < packets.size(); ++i) {
                    EXPECT_EQ(packets[i].data, expected.records[i]) << "record " << i;
                }
                const auto written = testing_support::ReadPpm(dump / ("frame-00000" + std::to_string(frame) + ".ppm"));
                ASSERT_TRUE(written);
                EXPECT_TRUE(*written == expected.expected);
            }
        }
        EXPECT_EQ(simulator.finish(), 0);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dump), std::filesystem::directory_iterator()), 2);
    }
}

}  // namespace

namespace {

// The unit's thread is a thread of ours: a stack overflow on it ends the unit with the overflow
// as its failure, which the simulator program reports.
TEST(UsbUnit, AStackOverflowOnItsThreadIsItsFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers take the fault themselves";
#endif
    sim::UsbUnitConfig config;
    config.onEvent = [](const std::string& text) {
        if (text.find("program opened the unit") != std::string::npos) testing_support::OverflowTheStack();
    };
    sim::UsbUnit_t unit(config);
    const drv::SocketDevice_t program(unit.path());
    unit.waitUntil([](const sim::UsbUnitRecord&) { return false; }, std::chrono::seconds(60));  // until it ends
    std::string text = "no failure";
    try {
        if (const std::exception_ptr failure = unit.failure()) std::rethrow_exception(failure);
    } catch (const win::StructuredException_t& e) {
        text = e.what();
    } catch (const std::exception& e) {
        text = std::string("other: ") + e.what();
    }
    EXPECT_TRUE(std::regex_match(text, testing_support::kStackOverflowReport)) << text;
}

// A unit busy with another program answers a listing at once with "busy" instead of holding it
// for the session time-out, and is listed again once the program has let it go. (A holder in
// this program is waited for instead: the holder here is a connection of its own, as another
// program's would be.)
TEST(UsbUnit, BusyWithAProgramItIsLeftOutOfAListingAtOnce) {
    sim::UsbUnit_t unit;
    const thr::Event_t cancel(true, false);
    auto holder = std::make_unique<drv::SocketDevice_t>(unit.path());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(iou::EnumerateUnits({unit.path()}).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    try {
        iou::UsbLink_t second(cancel.handle(), unit.path());
        ADD_FAILURE() << "a second program opened the unit";
    } catch (const iou::Exception_t& e) {
        EXPECT_EQ(e.message, win::FormatErrorText(EBUSY));
    }
    holder.reset();
    ASSERT_TRUE(unit.waitUntil([](const sim::UsbUnitRecord& r) { return !r.connected; }, std::chrono::seconds(5)));
    const auto units = iou::EnumerateUnits({unit.path()});
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.begin()->first, unit.config().unitId);
}

}  // namespace
