/*
 * Tests the socket device against a socket unit served in the same process. Each fixture test
 * makes a short private temp directory, puts a `SocketUnit_t` listening at a path in it, and opens
 * the device with `drv::Open` while a second thread runs the unit's `accept`. The tests cover
 * message framing on the bulk and interrupt pipes, timeouts and cancel events, what happens when
 * either end goes away, protocol errors from a bare peer, refused openings and a busy unit.
 * Failures are checked through the `errorCode` of the `drv::Exception_t` a call throws.
 */
#include "drv/DRV_SocketDevice.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketUnit.h"
#include "drv/DRV_SocketWire.h"
#include "thr/THR_Event.h"
#include "win/WIN_TempDir.h"

namespace {

using drv::Result;
using Clock = std::chrono::steady_clock;
// In milliseconds. The `-1` passed as the last argument throughout is used where no cancel event
// is given.
constexpr uint32_t kWait = 5000;  // far longer than anything here should take

// Bytes seed, seed+1, … wrapping at 256; for example, Pattern(10) is 0 to 9, which the
// piece-by-piece read test counts on.
std::vector<uint8_t> Pattern(std::size_t size, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

// Gives the `errorCode` of a thrown `drv::Exception_t`, or 0 if the call returns; other exception
// types pass through.
template <typename F>
uint32_t ErrorOf(F&& call) {
    try {
        call();
    } catch (const drv::Exception_t& e) {
        return e.errorCode;
    }
    return 0;
}

// A short private directory: socket paths must fit a unix address.
class SocketTest : public ::testing::Test {
protected:
    // `mkdtemp` fills in the X's in place and creates the directory.
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/gbdrv-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Also removes any socket files the unit left there.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const char* name = "unit.sock") const { return dir_ + "/" + name; }

    // A unit at path() with the device connected to it.
    void connect(drv::UnitAnswers answers = {}) {
        // The unit accepts on its own thread because the opening waits for the unit's greeting, as
        // the never-says-hello test shows. The thread is joined before rethrowing, since
        // destroying a joinable `std::thread` terminates the program.
        unit_ = std::make_unique<drv::SocketUnit_t>(path(), answers);
        std::thread acceptor([&] { accepted_ = unit_->accept(kWait, -1); });
        try {
            device_ = drv::Open(path());
        } catch (...) {
            acceptor.join();
            throw;
        }
        acceptor.join();
        ASSERT_EQ(accepted_, Result::Data);
    }

    std::vector<uint8_t> bulkOut() {
        std::vector<uint8_t> bytes;
        // Expects exactly one whole message.
        EXPECT_EQ(unit_->receiveBulkOut(bytes, kWait, -1), drv::SocketUnit_t::Received::Message);
        return bytes;
    }
    void bulkIn(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(unit_->sendBulkIn(bytes.data(), bytes.size(), kWait, -1), Result::Data);
    }
    void interrupt(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(unit_->sendInterrupt(bytes.data(), bytes.size(), kWait, -1), Result::Data);
    }
    // `count` starts at a value no read should leave, and the resize caps it at `capacity`, so a
    // wrong count cannot grow the buffer.
    std::vector<uint8_t> readBulk(std::size_t capacity = drv::kMaxBulkTransfer, uint32_t timeout = kWait) {
        std::vector<uint8_t> buffer(capacity);
        std::size_t count = 99999;
        EXPECT_EQ(device_->readBulk(buffer.data(), capacity, count, timeout, -1), Result::Data);
        buffer.resize(std::min(count, capacity));
        return buffer;
    }
    std::vector<uint8_t> readInterrupt(int cancel = -1) {
        uint8_t buffer[drv::kInterruptSize];
        std::size_t count = 99999;
        EXPECT_EQ(device_->readInterrupt(buffer, count, kWait, cancel), Result::Data);
        return {buffer, buffer + std::min(count, sizeof buffer)};
    }

    std::string dir_;
    std::unique_ptr<drv::SocketUnit_t> unit_;
    std::unique_ptr<drv::Device_t> device_;
    // Starts as Timeout, so an accept that never ran fails the check in `connect`.
    Result accepted_ = Result::Timeout;
};

TEST_F(SocketTest, QueriesAnswerWhatTheUnitIsConfiguredWith) {
    // Every byte of each value differs, so a swapped byte order would show.
    connect({.interfaceVersion = 0x01020304, .bulkOutPacketSize = 0x0203});
    EXPECT_EQ(device_->interfaceVersion(), 0x01020304u);
    EXPECT_EQ(device_->bulkOutPacketSize(), 0x0203);
    EXPECT_EQ(drv::CheckedBulkOutPacketSize(*device_), 0x0203);
}

TEST_F(SocketTest, BulkOutPacketSizeZeroIsRefusedByTheCheck) {
    // The query passes the zero through; only the checked form refuses it, with EPROTO.
    connect({.interfaceVersion = 1, .bulkOutPacketSize = 0});
    EXPECT_EQ(device_->bulkOutPacketSize(), 0);
    EXPECT_EQ(ErrorOf([&] { drv::CheckedBulkOutPacketSize(*device_); }), uint32_t(EPROTO));
}

TEST_F(SocketTest, BulkWritesArriveWholeAndInOrderZeroLengthIncluded) {
    connect();
    const auto full = Pattern(drv::kMaxBulkTransfer, 7);
    const auto one = Pattern(1, 42);
    // A null pointer with size 0 is the zero-length write. All three writes are queued before any
    // is read, and they must come out in order.
    for (const auto* bytes : {&full, static_cast<const std::vector<uint8_t>*>(nullptr), &one}) {
        const uint8_t* data = bytes ? bytes->data() : nullptr;
        ASSERT_EQ(device_->writeBulk(data, bytes ? bytes->size() : 0, kWait, -1), Result::Data);
    }
    EXPECT_EQ(bulkOut(), full);
    EXPECT_EQ(bulkOut(), std::vector<uint8_t>{});
    EXPECT_EQ(bulkOut(), one);
    std::vector<uint8_t> none;
    // A zero timeout finds no fourth message.
    EXPECT_EQ(unit_->receiveBulkOut(none, 0, -1), drv::SocketUnit_t::Received::Timeout);
}

TEST_F(SocketTest, TransfersLongerThanAPipeTakesAreRefused) {
    connect();
    // One byte over each pipe's limit; the interrupt case reuses the long buffer, which is big
    // enough for `kInterruptSize + 1`.
    const auto tooLong = Pattern(drv::kMaxBulkTransfer + 1);
    EXPECT_EQ(ErrorOf([&] { device_->writeBulk(tooLong.data(), tooLong.size(), kWait, -1); }), uint32_t(EMSGSIZE));
    EXPECT_EQ(ErrorOf([&] { unit_->sendBulkIn(tooLong.data(), tooLong.size(), kWait, -1); }), uint32_t(EMSGSIZE));
    EXPECT_EQ(ErrorOf([&] { unit_->sendInterrupt(tooLong.data(), drv::kInterruptSize + 1, kWait, -1); }),
              uint32_t(EMSGSIZE));
}

TEST_F(SocketTest, BulkReadsGiveEachMessageWithEmptyOnesAsNoData) {
    connect();
    const auto full = Pattern(drv::kMaxBulkTransfer, 3);
    bulkIn(full);
    // An empty message is read back as Data with a count of 0, not as a timeout.
    bulkIn({});
    bulkIn({9, 8, 7});
    EXPECT_EQ(readBulk(), full);
    EXPECT_EQ(readBulk(), std::vector<uint8_t>{});
    EXPECT_EQ(readBulk(), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(SocketTest, AMessageLongerThanTheReadComesInPieces) {
    connect();
    // A 10-byte message read 4 at a time gives 4, 4 and then 2. The last piece is not topped up
    // from the next message, so 0xAA arrives alone.
    bulkIn(Pattern(10));
    bulkIn({0xAA});
    EXPECT_EQ(readBulk(4), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(readBulk(4), (std::vector<uint8_t>{4, 5, 6, 7}));
    EXPECT_EQ(readBulk(4), (std::vector<uint8_t>{8, 9}));
    EXPECT_EQ(readBulk(4), std::vector<uint8_t>{0xAA});
}

TEST_F(SocketTest, EachPipeReadsOnlyItsOwnMessages) {
    connect();
    // The interrupts sent before the bulk message do not block the bulk read, and they then come
    // out in their own order.
    interrupt(Pattern(drv::kInterruptSize, 1));
    bulkIn({5});
    interrupt({});
    interrupt({6, 6});
    EXPECT_EQ(readBulk(), std::vector<uint8_t>{5});
    EXPECT_EQ(readInterrupt(), Pattern(drv::kInterruptSize, 1));
    EXPECT_EQ(readInterrupt(), std::vector<uint8_t>{});
    EXPECT_EQ(readInterrupt(), (std::vector<uint8_t>{6, 6}));
}

// Two readers share one socket: whichever drains it must wake the other for its own messages,
// also when the other has just looked at its queue and is about to wait.
TEST_F(SocketTest, TwoReadersOnTheTwoPipesAtOnce) {
    // Three threads: this one reads bulk, `reader` reads interrupts, and `sender` alternates one
    // byte on each pipe. A read that does not give one byte ends its loop within 2000 ms, so a
    // lost wake-up shows as a short vector rather than a hang. Both pipes must give round numbers
    // modulo 256.
    constexpr int kRounds = 3000;
    connect();
    std::vector<uint8_t> interrupts;
    std::thread reader([&] {
        for (int round = 0; round < kRounds; ++round) {
            uint8_t buffer[drv::kInterruptSize];
            std::size_t count = 0;
            if (device_->readInterrupt(buffer, count, 2000, -1) != Result::Data || count != 1) break;
            interrupts.push_back(buffer[0]);
        }
    });
    std::thread sender([&] {
        for (int round = 0; round < kRounds; ++round) {
            const uint8_t byte = uint8_t(round);
            unit_->sendInterrupt(&byte, 1, kWait, -1);
            unit_->sendBulkIn(&byte, 1, kWait, -1);
        }
    });
    std::vector<uint8_t> bulk, expected;
    for (int round = 0; round < kRounds; ++round) {
        uint8_t buffer[drv::kMaxBulkTransfer];
        std::size_t count = 0;
        if (device_->readBulk(buffer, sizeof buffer, count, 2000, -1) != Result::Data || count != 1) break;
        bulk.push_back(buffer[0]);
        expected.push_back(uint8_t(round));
    }
    sender.join();
    reader.join();
    EXPECT_EQ(bulk.size(), size_t(kRounds));
    EXPECT_EQ(bulk, expected);
    EXPECT_EQ(interrupts, expected);
}

TEST_F(SocketTest, ReadsTimeOutLeavingTheOtherPipesDataQueued) {
    connect();
    bulkIn({1, 2});
    uint8_t buffer[drv::kInterruptSize];
    std::size_t count = 0;
    const auto start = Clock::now();
    // 50 ms asked and at least 40 ms measured, which leaves room for clock granularity.
    EXPECT_EQ(device_->readInterrupt(buffer, count, 50, -1), Result::Timeout);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(readBulk(), (std::vector<uint8_t>{1, 2}));
    // With a zero timeout and nothing queued, the read returns Timeout at once.
    EXPECT_EQ(device_->readBulk(buffer, sizeof buffer, count, 0, -1), Result::Timeout);
}

TEST_F(SocketTest, ASetCancelEventWinsOverWaitingData) {
    connect();
    // The event starts set, so both calls return Cancelled at once. The queued bulk message stays
    // readable, and the write sends nothing.
    thr::Event_t cancel(true, true);
    bulkIn({1});
    uint8_t buffer[drv::kInterruptSize];
    std::size_t count = 0;
    EXPECT_EQ(device_->readBulk(buffer, sizeof buffer, count, kWait, cancel.handle()), Result::Cancelled);
    EXPECT_EQ(device_->writeBulk(buffer, 1, kWait, cancel.handle()), Result::Cancelled);
    EXPECT_EQ(readBulk(), std::vector<uint8_t>{1});
    std::vector<uint8_t> none;
    EXPECT_EQ(unit_->receiveBulkOut(none, 0, -1), drv::SocketUnit_t::Received::Timeout);  // nothing was sent
}

TEST_F(SocketTest, CancelEndsABlockedReadAndABlockedWriteAtOnce) {
    connect();
    thr::Event_t cancel(true, false);
    // The unit reads nothing, so the socket fills up and the next write has to wait.
    const auto full = Pattern(drv::kMaxBulkTransfer);
    // Zero-timeout writes until one does not go through; the 50 ms write that times out confirms
    // the socket is full.
    while (device_->writeBulk(full.data(), full.size(), 0, -1) == Result::Data) {
    }
    EXPECT_EQ(device_->writeBulk(full.data(), full.size(), 50, -1), Result::Timeout);

    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel.set();
    });
    const auto start = Clock::now();
    uint8_t buffer[drv::kInterruptSize];
    std::size_t count = 0;
    // The event is set 50 ms in and stays set, so the write after the read also returns Cancelled
    // at once.
    EXPECT_EQ(device_->readInterrupt(buffer, count, thr::kInfinite, cancel.handle()), Result::Cancelled);
    EXPECT_EQ(device_->writeBulk(full.data(), full.size(), thr::kInfinite, cancel.handle()), Result::Cancelled);
    canceller.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kWait));
}

TEST_F(SocketTest, TheUnitGoingAwayIsAnErrorAfterWhatItSent) {
    connect();
    bulkIn({4});
    std::vector<uint8_t> got;
    uint32_t interruptError = 0;
    std::thread reader([&] {
        uint8_t buffer[drv::kInterruptSize];
        std::size_t count = 0;
        // A read blocked on the interrupt pipe ends with ECONNRESET when the unit disconnects.
        interruptError = ErrorOf([&] { device_->readInterrupt(buffer, count, kWait, -1); });
    });
    unit_->disconnect();
    reader.join();
    EXPECT_EQ(interruptError, uint32_t(ECONNRESET));
    // The byte sent before the disconnect is still delivered. Only after it do reads give
    // ECONNRESET, and writes give EPIPE.
    EXPECT_EQ(readBulk(), std::vector<uint8_t>{4});
    uint8_t buffer[drv::kMaxBulkTransfer];
    std::size_t count = 0;
    EXPECT_EQ(ErrorOf([&] { device_->readBulk(buffer, sizeof buffer, count, kWait, -1); }), uint32_t(ECONNRESET));
    EXPECT_EQ(ErrorOf([&] { device_->writeBulk(buffer, 1, kWait, -1); }), uint32_t(EPIPE));
}

TEST_F(SocketTest, TheUnitSeesTheProgramGoAndTakesTheNextOne) {
    connect();
    // Destroying the device closes the connection; the unit sees Closed, and sending then gives
    // ENOTCONN.
    device_.reset();
    std::vector<uint8_t> bytes;
    EXPECT_EQ(unit_->receiveBulkOut(bytes, kWait, -1), drv::SocketUnit_t::Received::Closed);
    EXPECT_FALSE(unit_->connected());
    EXPECT_EQ(ErrorOf([&] { unit_->sendBulkIn(nullptr, 0, kWait, -1); }), uint32_t(ENOTCONN));

    // The same unit then accepts a new opening, and a zero-length write reaches it.
    std::thread acceptor([&] { accepted_ = unit_->accept(kWait, -1); });
    device_ = drv::Open(path());
    acceptor.join();
    ASSERT_EQ(accepted_, Result::Data);
    ASSERT_EQ(device_->writeBulk(nullptr, 0, kWait, -1), Result::Data);
    EXPECT_EQ(bulkOut(), std::vector<uint8_t>{});
}

TEST_F(SocketTest, MessagesNoUnitSendsAreProtocolErrors) {
    // A bare peer: it says hello, then sends `tag` with `size` bytes.
    const struct {
        uint8_t tag;
        std::size_t size;
    } cases[] = {{9, 1}, {drv::wire::kBulkOut, 1}, {drv::wire::kHello, drv::wire::kHelloSize},
                 {drv::wire::kInterruptIn, drv::kInterruptSize + 1}};
    // Each case sends one message after the greeting. Both pipes must then report EPROTO.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tag));
        const std::string where = path("raw");
        ::unlink(where.c_str());
        win::Handle_t listener(drv::wire::NewSocket());
        sockaddr_un address;
        drv::wire::FillAddress(where, address);
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener.get(), 1), 0);
        win::Handle_t peer;
        std::thread server([&] {
            // The wait is bounded so `accept` does not block past kWait when nobody connects.
            thr::WaitForAny({thr::Waitable::Descriptor(listener.get(), POLLIN)}, kWait);
            peer.reset(::accept(listener.get(), nullptr, nullptr));
            const uint8_t hello[drv::wire::kHelloSize] = {1, 0, 0, 0, 64, 0};
            drv::wire::Send(peer.get(), drv::wire::kHello, hello, sizeof hello, kWait, -1);
            const auto payload = Pattern(c.size);
            drv::wire::Send(peer.get(), drv::wire::Tag(c.tag), payload.data(), payload.size(), kWait, -1);
        });
        // Assigning `device_` closes the previous case's device.
        device_ = drv::Open(where);
        server.join();
        uint8_t buffer[drv::kMaxBulkTransfer];
        std::size_t count = 0;
        EXPECT_EQ(ErrorOf([&] { device_->readBulk(buffer, sizeof buffer, count, kWait, -1); }), uint32_t(EPROTO));
        // `readInterrupt` takes a fixed-size array, so the larger buffer is viewed as one.
        EXPECT_EQ(ErrorOf([&] { device_->readInterrupt(*reinterpret_cast<uint8_t(*)[drv::kInterruptSize]>(buffer),
                                                       count, kWait, -1); }),
                  uint32_t(EPROTO));
    }
}

TEST_F(SocketTest, OpeningRefusesWhatNoUnitServes) {
    // Nothing at the path gives ENOENT; a regular file, a directory or a character device gives
    // ENODEV.
    EXPECT_EQ(ErrorOf([&] { drv::Open(path("missing")); }), uint32_t(ENOENT));
    std::ofstream(path("file")) << "x";
    EXPECT_EQ(ErrorOf([&] { drv::Open(path("file")); }), uint32_t(ENODEV));
    EXPECT_EQ(ErrorOf([&] { drv::Open(dir_); }), uint32_t(ENODEV));
    EXPECT_EQ(ErrorOf([&] { drv::Open("/dev/null"); }), uint32_t(ENODEV));
    { drv::SocketUnit_t gone(path("gone"), {}); }
    EXPECT_EQ(ErrorOf([&] { drv::Open(path("gone")); }), uint32_t(ENOENT));  // removed with its unit
    const std::string tooLong = dir_ + "/" + std::string(200, 'u');
    // A unix address holds a short path only, so the unit's constructor refuses a 200-character
    // name.
    EXPECT_EQ(ErrorOf([&] { drv::SocketUnit_t unit(tooLong, {}); }), uint32_t(ENAMETOOLONG));
}

TEST_F(SocketTest, AUnitThatNeverSaysHelloTimesTheOpeningOut) {
    drv::SocketUnit_t silent(path(), {});  // listens, never accepts
    // The unit listens but never accepts, so an opening with a 50 ms limit gives ETIMEDOUT.
    EXPECT_EQ(ErrorOf([&] { drv::SocketDevice_t device(path(), 50); }), uint32_t(ETIMEDOUT));
}

TEST_F(SocketTest, ALiveUnitsSocketIsNotTakenButAnAbandonedOneIs) {
    drv::SocketUnit_t live(path(), {});
    EXPECT_EQ(ErrorOf([&] { drv::SocketUnit_t second(path(), {}); }), uint32_t(EADDRINUSE));

    // A socket file left behind by a unit that died.
    {
        // Binding and closing leaves a socket file with nobody listening, as a unit that died
        // would.
        win::Handle_t abandoned(drv::wire::NewSocket());
        sockaddr_un address;
        drv::wire::FillAddress(path("old"), address);
        ASSERT_EQ(::bind(abandoned.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    // A temporary unit, made and destroyed in this statement.
    EXPECT_NO_THROW(drv::SocketUnit_t(path("old"), {}));
    std::ofstream(path("plain")) << "x";
    // A regular file at the path is not removed but refused.
    EXPECT_EQ(ErrorOf([&] { drv::SocketUnit_t unit(path("plain"), {}); }), uint32_t(EADDRINUSE));
}

// While it serves one program the unit tells every other at once that it is busy, whether it
// is waiting for the program's writes or for room to send; it stays the first program's.
TEST_F(SocketTest, ABusyUnitSaysSoAtOnce) {
    connect();
    // For each mode, three openings must each fail with EBUSY well under the kWait they were
    // given. The serving thread is then stopped, and the first program is checked to be still
    // served.
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "while sending" : "while receiving");
        thr::Event_t stop(true, false);
        std::thread serving([&] {
            std::vector<uint8_t> bytes;
            if (!sending) {
                unit_->receiveBulkOut(bytes, thr::kInfinite, stop.handle());
                return;
            }
            // Nobody reads: the socket fills and the unit waits for room.
            const std::vector<uint8_t> block = Pattern(4096);
            // Sends until a send returns something other than Data, as happens once `stop` is set.
            while (unit_->sendBulkIn(block.data(), block.size(), thr::kInfinite, stop.handle()) == Result::Data) {
            }
        });
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto start = Clock::now();
            EXPECT_EQ(ErrorOf([&] { drv::SocketDevice_t second(path(), kWait); }), uint32_t(EBUSY));
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
        }
        stop.set();
        serving.join();
        if (sending) {
            // Drain what the unit sent, so the first program is still served.
            std::vector<uint8_t> buffer(4096);
            std::size_t count = 0;
            // A zero timeout empties the socket without waiting.
            while (device_->readBulk(buffer.data(), buffer.size(), count, 0, -1) == Result::Data) {
            }
        }
    }
    const std::vector<uint8_t> hello = {1, 2, 3};
    ASSERT_EQ(device_->writeBulk(hello.data(), hello.size(), kWait, -1), Result::Data);
    EXPECT_EQ(bulkOut(), hello);
}

// A program that knocked and left before the unit came to it is not a failure of the unit.
TEST_F(SocketTest, AProgramThatLeftBeforeItsHelloIsPassedOver) {
    unit_ = std::make_unique<drv::SocketUnit_t>(path(), drv::UnitAnswers{});
    {
        // Connects and closes before the unit accepts; `accept` must skip it and take the opening
        // that follows.
        win::Handle_t early(drv::wire::NewSocket());
        sockaddr_un address;
        drv::wire::FillAddress(path(), address);
        ASSERT_EQ(::connect(early.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    std::thread acceptor([&] { accepted_ = unit_->accept(kWait, -1); });
    std::unique_ptr<drv::Device_t> device;
    EXPECT_NO_THROW(device = drv::Open(path()));
    acceptor.join();
    EXPECT_EQ(accepted_, Result::Data);
}

TEST(SimulatorDirectory, IsTheUsersOwnPrivateDirectoryInTheTempDirectory) {
    const std::string dir = drv::wire::SimulatorDirectory();
    // Named per effective user, in the user's temp directory.
    EXPECT_EQ(dir, win::UserTempDirectory() + "/glimmerbox-sim-" + std::to_string(::geteuid()));
    struct stat info {};
    // `lstat` rather than `stat`, so a symbolic link does not pass as the directory; the mode must
    // be owner-only.
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
