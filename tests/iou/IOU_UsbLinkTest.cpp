#include "iou/IOU_UsbLink.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <optional>
#include <thread>

#include "drv/DRV_Device.h"
#include "drv/DRV_SocketUnit.h"
#include "iol/IOL_Exception.h"
#include "thr/THR_Event.h"
#include "win/WIN_Error.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using drv::SocketUnit_t;
constexpr uint32_t kWait = 5000;  // far longer than anything here should take

Bytes Pattern(std::size_t size, uint8_t seed = 0) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

Bytes U32(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

// A USB packet as the unit sends it; the size field says `sizeField` when given.
Bytes UsbPacket(uint8_t type, uint16_t id, const Bytes& data = {}, std::optional<uint32_t> sizeField = {}) {
    const uint32_t size = sizeField.value_or(uint32_t(data.size()));
    Bytes bytes = {type, 0, 0, 0, uint8_t(id), uint8_t(id >> 8), 0, 0};
    const Bytes sizeBytes = U32(size);
    bytes.insert(bytes.end(), sizeBytes.begin(), sizeBytes.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

const Bytes kStartSession = UsbPacket(0, 5);
const Bytes kSizeRequest = UsbPacket(0, 16);

// What raised, by kind, with where.
struct Raised {
    std::string kind;  // "none", "future", "usb", "timeout", "terminate", "other"
    std::string file;
    int32_t line = 0;
    bool operator==(const Raised&) const = default;
};

template <typename F>
Raised RaisedBy(F&& call) {
    try {
        call();
    } catch (const iou::FutureApi_t& e) {
        return {"future", e.file, e.line};
    } catch (const iou::Exception_t& e) {
        return {"usb", e.file, e.line};
    } catch (const iol::Timeout_t& e) {
        return {"timeout", e.file, e.line};
    } catch (const glo::Terminate_t& e) {
        return {"terminate", e.file, e.line};
    } catch (const glo::Exception_t& e) {
        return {"other", e.file, e.line};
    }
    return {"none", "", 0};
}

// How the scripted unit plays the opening.
struct Opening {
    drv::UnitAnswers answers{1, 64};
    std::vector<Bytes> beforeSession;  // interrupt reads answered before the session reply
    bool answerSession = true;
    bool answerSize = true;
    uint32_t unitId = 0x5A17C0DEu;
    uint32_t packetSize = 12 + 1024;

    Opening& unit(uint32_t version, uint16_t bulkOutPacketSize) {
        answers = {version, bulkOutPacketSize};
        return *this;
    }
    Opening& before(std::vector<Bytes> reads) {
        beforeSession = std::move(reads);
        return *this;
    }
    Opening& replies(uint32_t id, uint32_t size) {
        unitId = id;
        packetSize = size;
        return *this;
    }
    Opening& noSession() {
        answerSession = false;
        return *this;
    }
    Opening& noSize() {
        answerSize = false;
        return *this;
    }
};

// Socket paths must fit a unix address: a short private directory.
class UsbLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/gbiou-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        link_.reset();
        unit_.reset();
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& name = "unit") const { return dir_ + "/" + name; }

    // A unit at path(name) playing the opening, and a link opened to it.
    void open(const Opening& opening = {}, const std::string& name = "unit") {
        unit_ = std::make_unique<SocketUnit_t>(path(name), opening.answers);
        openingWrites_.clear();
        std::thread peer([&] { playOpening(opening); });
        try {
            link_ = std::make_unique<iou::UsbLink_t>(cancel_.handle(), path(name));
        } catch (...) {
            peer.join();
            throw;
        }
        peer.join();
    }

    void playOpening(const Opening& opening) {
        if (unit_->accept(kWait, -1) != drv::Result::Data) return;
        const auto awaitWrite = [&](const Bytes& wanted) {
            Bytes bytes;
            while (unit_->receiveBulkOut(bytes, kWait, -1) == SocketUnit_t::Received::Message) {
                openingWrites_.push_back(bytes);
                if (bytes == wanted) return true;
            }
            return false;
        };
        if (!awaitWrite(kStartSession)) return;
        for (const Bytes& read : opening.beforeSession) interrupt(read);
        if (opening.answerSession) interrupt(UsbPacket(0, 6, U32(opening.unitId)));
        if (!awaitWrite(kSizeRequest)) return;
        if (opening.answerSize) interrupt(UsbPacket(0, 17, U32(opening.packetSize)));
    }

    void interrupt(const Bytes& bytes) {
        ASSERT_EQ(unit_->sendInterrupt(bytes.data(), bytes.size(), kWait, -1), drv::Result::Data);
    }
    void bulkIn(const Bytes& bytes) {
        ASSERT_EQ(unit_->sendBulkIn(bytes.data(), bytes.size(), kWait, -1), drv::Result::Data);
    }
    // The next bulk-out write, or nothing when none comes within the time.
    std::optional<Bytes> bulkOut(uint32_t timeout = kWait) {
        Bytes bytes;
        if (unit_->receiveBulkOut(bytes, timeout, -1) != SocketUnit_t::Received::Message) return std::nullopt;
        return bytes;
    }
    iol::Frame_t receive() {
        iol::Frame_t frame;
        link_->receiveFrame(frame, kWait);
        return frame;
    }

    std::string dir_;
    thr::Event_t cancel_{true, false};
    std::unique_ptr<SocketUnit_t> unit_;
    std::unique_ptr<iou::UsbLink_t> link_;
    std::vector<Bytes> openingWrites_;  // by the peer during open(), read after it
};

TEST_F(UsbLinkTest, OpeningStartsTheSessionAndLearnsUnitIdAndSize) {
    ASSERT_NO_THROW(open(Opening().replies(0xFEDCBA98u, 12 + 4096)));
    EXPECT_EQ(openingWrites_, (std::vector<Bytes>{kStartSession, kSizeRequest}));
    EXPECT_EQ(link_->unitId(), 0xFEDCBA98u);
    EXPECT_EQ(link_->largestDataSize(), 4096u);
    EXPECT_EQ(link_->defaultTimeout, 3000u);
    EXPECT_EQ(bulkOut(0), std::nullopt);
}

// Before the session the unit may still be talking to someone else: none of it counts.
TEST_F(UsbLinkTest, AUnitSilentOnTheSizeRequestYieldsAWorkingLinkAfterTheFullTimeOut) {
    const auto start = Clock::now();
    ASSERT_NO_THROW(open(Opening()
                             .before({UsbPacket(20, 0x22, {1, 2, 3}), UsbPacket(20, 0x23, {1}, 9), UsbPacket(0, 2),
                                      UsbPacket(0, 17, U32(12 + 100))})
                             .noSize()));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_EQ(link_->largestDataSize(), 255u);

    iol::Frame_t frame;
    EXPECT_EQ(RaisedBy([&] { link_->receiveFrame(frame, 50); }).kind, "timeout");
    link_->sendFrame(iol::Frame_t(0x31, Bytes{7}), kWait);
    EXPECT_EQ(bulkOut(), UsbPacket(20, 0x31, {7}));
    interrupt(UsbPacket(20, 0x32, {8, 9}));
    frame = receive();
    EXPECT_EQ(frame.id, 0x32);
    EXPECT_EQ(frame.bytes(), (Bytes{8, 9}));
}

TEST_F(UsbLinkTest, OpeningFailures) {
    const struct {
        const char* what;
        Opening opening;
        const char* kind;
    } cases[] = {
        {"interface 0", Opening().unit(0, 64), "none"},
        {"interface 2", Opening().unit(2, 64), "future"},
        {"interface 0xFFFFFFFF", Opening().unit(0xFFFFFFFFu, 64), "future"},
        {"bulk-out packet size 0", Opening().unit(1, 0), "usb"},
        {"a reader fails before the session", Opening().before({Bytes{}}).noSession(), "usb"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = Clock::now();
        const Raised raised = RaisedBy([&] { open(c.opening, "unit" + std::to_string(n++)); });
        EXPECT_EQ(raised.kind, c.kind);
        if (raised.kind != "none") {
            EXPECT_NE(raised.file.find("IOU_UsbLink"), std::string::npos);
        }
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));  // not a time-out
        link_.reset();
    }
    const Raised missing = RaisedBy([&] { iou::UsbLink_t link(cancel_.handle(), path("missing")); });
    EXPECT_EQ(missing.kind, "usb");
}

TEST_F(UsbLinkTest, NoSessionStartedIsATimeOut) {
    const auto start = Clock::now();
    EXPECT_EQ(RaisedBy([&] { open(Opening().noSession()); }).kind, "timeout");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900));
}

TEST_F(UsbLinkTest, AbortDuringOpeningEndsItAtOnce) {
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel_.set();
    });
    const auto start = Clock::now();
    EXPECT_EQ(RaisedBy([&] { open(Opening().noSession()); }).kind, "terminate");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    aborter.join();
}

// Writes are pieces of at most 4096 bytes; a packet that fills its last bulk-out packet exactly
// is followed by an empty write.
TEST_F(UsbLinkTest, SendingWritesHeaderDataAndTheEmptyWriteAfterAFullPacket) {
    ASSERT_NO_THROW(open());  // bulk-out packets of 64 bytes
    for (const std::size_t dataSize : {0, 1, 52, 53, 4084, 4085, 5000, 8180}) {
        SCOPED_TRACE(dataSize);
        const Bytes data = Pattern(dataSize, uint8_t(dataSize));
        link_->sendFrame(iol::Frame_t(0xABCD, data), kWait);
        const Bytes whole = UsbPacket(20, 0xABCD, data);
        for (std::size_t offset = 0; offset < whole.size(); offset += 4096) {
            const std::size_t piece = std::min<std::size_t>(4096, whole.size() - offset);
            EXPECT_EQ(bulkOut(), Bytes(whole.begin() + offset, whole.begin() + offset + piece));
        }
        if (whole.size() % 64 == 0) {
            EXPECT_EQ(bulkOut(), Bytes{});
        }
        EXPECT_EQ(bulkOut(0), std::nullopt);
    }
}

TEST_F(UsbLinkTest, AHeaderOnlyPacketFillingABulkPacketIsFollowedByAnEmptyWrite) {
    ASSERT_NO_THROW(open(Opening().unit(1, 12)));
    EXPECT_EQ(openingWrites_, (std::vector<Bytes>{kStartSession, {}, kSizeRequest}));
    EXPECT_EQ(bulkOut(), Bytes{});
    link_->sendFrame(iol::Frame_t(9), kWait);
    EXPECT_EQ(bulkOut(), UsbPacket(20, 9));
    EXPECT_EQ(bulkOut(), Bytes{});
    EXPECT_EQ(bulkOut(0), std::nullopt);
}

TEST_F(UsbLinkTest, ReceivesPacketsFromBothPipesWhateverTheirLength) {
    ASSERT_NO_THROW(open());
    const auto expectFrame = [&](uint16_t id, const Bytes& data) {
        const iol::Frame_t frame = receive();
        EXPECT_EQ(frame.id, id);
        EXPECT_EQ(frame.bytes(), data);
    };

    // Interrupt: a read of 64 bytes goes on into the next read, even an empty one.
    const Bytes short3 = Pattern(3, 1), fills64 = Pattern(52, 2), over64 = Pattern(62, 3);
    interrupt(UsbPacket(20, 0x101, short3));
    interrupt(UsbPacket(20, 0x102, fills64));
    interrupt({});
    const Bytes long74 = UsbPacket(20, 0x103, over64);
    interrupt(Bytes(long74.begin(), long74.begin() + 64));
    interrupt(Bytes(long74.begin() + 64, long74.end()));
    expectFrame(0x101, short3);
    expectFrame(0x102, fills64);
    expectFrame(0x103, over64);

    // Bulk: a burst after data-available, ended by a read with no data. A packet of exactly
    // 4096 bytes is completed by the next read, one longer than that by its last, shorter, read.
    const Bytes fills4096 = Pattern(4084, 4), over4096 = Pattern(9988, 5);
    interrupt(UsbPacket(0, 2));
    bulkIn(UsbPacket(20, 0x201, fills4096));
    bulkIn({});
    const Bytes long10000 = UsbPacket(20, 0x202, over4096);
    for (std::size_t offset = 0; offset < long10000.size(); offset += 4096)
        bulkIn(Bytes(long10000.begin() + offset, long10000.begin() + std::min(offset + 4096, long10000.size())));
    bulkIn({});
    expectFrame(0x201, fills4096);
    expectFrame(0x202, over4096);

    // A burst with nothing in it, then one more: the bulk reader waits again unharmed.
    interrupt(UsbPacket(0, 2));
    bulkIn({});
    interrupt(UsbPacket(0, 2));
    bulkIn(UsbPacket(20, 0x203));
    bulkIn({});
    expectFrame(0x203, {});

    // Unknown types and transport ids are passed over.
    interrupt(UsbPacket(7, 0x300, {1}));
    interrupt(UsbPacket(0, 99, {1, 2}));
    interrupt(UsbPacket(20, 0x301, {4}));
    expectFrame(0x301, {4});
    iol::Frame_t frame;
    EXPECT_EQ(RaisedBy([&] { link_->receiveFrame(frame, 50); }).kind, "timeout");
}

// Announcements that come faster than the bulk reader wakes must not merge into one burst:
// the second burst would stay unread behind the first one's empty read.
TEST_F(UsbLinkTest, BurstsAnnouncedBackToBackAreEachRead) {
    ASSERT_NO_THROW(open());
    for (uint16_t round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        interrupt(UsbPacket(0, 2));
        interrupt(UsbPacket(0, 2));
        bulkIn(UsbPacket(20, round, {1}));
        bulkIn({});
        bulkIn(UsbPacket(20, round, {2}));
        bulkIn({});
        for (const uint8_t burst : {1, 2}) {
            iol::Frame_t frame;
            ASSERT_EQ(RaisedBy([&] { link_->receiveFrame(frame, 2000); }).kind, "none");
            EXPECT_EQ(frame.id, round);
            EXPECT_EQ(frame.bytes(), Bytes{burst});
        }
    }
}

// The first error a reader meets stays: every later send and receive raises it, also while
// packets wait in the queue.
TEST_F(UsbLinkTest, AReaderErrorFailsEveryLaterCall) {
    const struct {
        const char* what;
        Bytes read;  // on the interrupt pipe
        bool unitGoes;
    } cases[] = {
        {"empty interrupt read", {}, false},
        {"shorter than a header", Bytes(11, 0), false},
        {"application size field disagrees", UsbPacket(20, 1, {1, 2, 3}, 4), false},
        {"data-available with data", UsbPacket(0, 2, {9}), false},
        {"session-started with 3 bytes", UsbPacket(0, 6, {1, 2, 3}), false},
        {"size reply with 5 bytes", UsbPacket(0, 17, {13, 0, 0, 0, 0}), false},
        {"size reply whose bytes are missing", UsbPacket(0, 17, {}, 4), false},
        {"size reply smaller than a header", UsbPacket(0, 17, U32(11)), false},
        {"the unit goes away", {}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_THROW(open({}, "unit" + std::to_string(n++)));
        if (c.unitGoes) {
            unit_->disconnect();
        } else {
            interrupt(UsbPacket(20, 0x42, {1}));
            interrupt(c.read);
        }
        iol::Frame_t frame;
        Raised first;
        if (c.unitGoes) {
            first = RaisedBy([&] { link_->receiveFrame(frame, kWait); });
        } else {
            // Sends go through until the reader has recorded its error.
            const auto start = Clock::now();
            while ((first = RaisedBy([&] { link_->sendFrame(iol::Frame_t(1), kWait); })).kind == "none" &&
                   Clock::now() - start < std::chrono::milliseconds(kWait))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(first.kind, "usb");
        EXPECT_NE(first.file.find("IOU_UsbLink"), std::string::npos);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(RaisedBy([&] { link_->receiveFrame(frame, kWait); }), first);
            EXPECT_EQ(RaisedBy([&] { link_->sendFrame(iol::Frame_t(1), kWait); }), first);
        }
        link_.reset();
    }
}

// A packet larger than any the protocol needs is refused as soon as it shows, before the
// reader's buffer grows for it: by its header's size field at the first read, or, when the field
// understates it, once it brings more than the largest packet.
TEST_F(UsbLinkTest, APacketBeyondTheLargestIsRefusedBeforeItGrows) {
    const std::string tooLong = "The unit sent a USB packet longer than the largest that can be received (" +
                                std::to_string(iou::kLargestPacket) + " bytes).";
    const auto announced = [](uint32_t size) {
        return "The unit announced a USB packet of " + std::to_string(size) +
               " data bytes; the largest that can be received is 16777224 bytes.";
    };
    const struct {
        const char* what;
        bool bulk;
        uint32_t sizeField;
        std::size_t reads;  // full reads the unit sends
        std::string message;
    } cases[] = {
        {"bulk, almost 4 GiB announced", true, 0xFFFFFFF0u, 1, announced(0xFFFFFFF0u)},
        {"bulk, one byte too many announced", true, iol::kLargestPayload + 1, 1, announced(iol::kLargestPayload + 1)},
        {"interrupt, almost 4 GiB announced", false, 0xFFFFFFF0u, 1, announced(0xFFFFFFF0u)},
        {"bulk, more than the largest brought", true, 100, iou::kLargestPacket / drv::kMaxBulkTransfer + 1, tooLong},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_THROW(open({}, "unit" + std::to_string(n++)));
        const std::size_t read = c.bulk ? drv::kMaxBulkTransfer : drv::kInterruptSize;
        Bytes piece = UsbPacket(20, 69, {}, c.sizeField);
        piece.resize(read, 0x5A);
        if (c.bulk) interrupt(UsbPacket(0, 2));
        for (std::size_t i = 0; i < c.reads; ++i) {
            c.bulk ? bulkIn(piece) : interrupt(piece);
            std::fill_n(piece.begin(), iou::kHeaderSize, uint8_t{0x5A});
        }
        iol::Frame_t frame;
        try {
            link_->receiveFrame(frame, kWait);
            ADD_FAILURE() << "received";
        } catch (const iou::Exception_t& e) {
            EXPECT_EQ(e.message, c.message);
        }
        link_.reset();
    }
}

// A unit that sends faster than the caller takes its packets is held back: a reader starts no
// new packet while the queue holds a largest packet's worth.
TEST(UsbLinkQueue, HoldsNoMoreThanOneLargestPacketBeforeTheReadersWait) {
    iou::UsbLink_t::Inbox_t inbox;
    inbox.startSession(1);
    const auto packet = [](std::size_t dataSize) {
        iou::UsbLink_t::Packet bytes(new iou::UsbLink_t::RawBytes_t(drv::kMaxBulkTransfer));
        bytes->append(UsbPacket(20, 69, Bytes(dataSize)));
        return bytes;
    };
    EXPECT_TRUE(inbox.roomInQueue.isSet());
    iou::UsbLink_t::Dispatch(inbox, packet(iol::kLargestPayload - 100));
    EXPECT_TRUE(inbox.roomInQueue.isSet());
    iou::UsbLink_t::Dispatch(inbox, packet(100));
    EXPECT_FALSE(inbox.roomInQueue.isSet());
    EXPECT_TRUE(inbox.takeOldest());
    EXPECT_TRUE(inbox.roomInQueue.isSet());
    EXPECT_TRUE(inbox.takeOldest());
    EXPECT_EQ(inbox.queued(), 0u);
}

TEST_F(UsbLinkTest, TimeOutsAndAbort) {
    ASSERT_NO_THROW(open());
    iol::Frame_t frame;
    EXPECT_EQ(RaisedBy([&] { link_->receiveFrame(frame, 20); }).kind, "timeout");

    // The unit reads nothing, so the socket fills up and a write has to wait.
    const iol::Frame_t big(0x77, Pattern(40000));
    const auto fill = [&](uint32_t timeout) {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            const Raised raised = RaisedBy([&] { link_->sendFrame(big, timeout); });
            if (raised.kind != "none") return raised.kind;
        }
        return std::string("never blocked");
    };
    EXPECT_EQ(fill(20), "timeout");

    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel_.set();
    });
    const auto start = Clock::now();
    EXPECT_EQ(fill(iol::kNoTimeout), "terminate");
    aborter.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kWait));
    EXPECT_EQ(RaisedBy([&] { link_->receiveFrame(frame, kWait); }).kind, "terminate");
}

}  // namespace

namespace {

// Which driver call failed shows in the report: each raises at its own line, with the system's
// text for what went wrong.
TEST_F(UsbLinkTest, EachFailingDriverCallRaisesWithItsOwnLineAndTheSystemsText) {
    const auto failure = [&](auto&& call) -> std::pair<int32_t, std::string> {
        try {
            call();
        } catch (const iou::Exception_t& e) {
            EXPECT_STREQ(e.file, "IOU_UsbLink.cpp");
            return {e.line, e.message};
        }
        ADD_FAILURE() << "nothing raised";
        return {0, ""};
    };
    const auto missing = failure([&] { iou::UsbLink_t link(cancel_.handle(), path("missing")); });
    EXPECT_EQ(missing.second, win::FormatErrorText(ENOENT));
    const auto noPacketSize = failure([&] { open(Opening().unit(1, 0), "zero"); });
    EXPECT_EQ(noPacketSize.second, win::FormatErrorText(EPROTO));

    ASSERT_NO_THROW(open({}, "goes"));
    unit_->disconnect();
    iol::Frame_t frame;
    const auto readerFailure = failure([&] { link_->receiveFrame(frame, kWait); });
    EXPECT_EQ(readerFailure.second, win::FormatErrorText(ECONNRESET));

    EXPECT_NE(missing.first, noPacketSize.first);
    EXPECT_NE(missing.first, readerFailure.first);
    EXPECT_NE(noPacketSize.first, readerFailure.first);
}

}  // namespace
