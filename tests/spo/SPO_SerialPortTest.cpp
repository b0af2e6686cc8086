/*
 * Drives SerialPort_t against the slave side of a pseudo-terminal while the test plays the far end
 * on the master. The fixture opens the pair and makes the master non-blocking. Its helpers send
 * and receive on the master, drain the port through its own read, wait on the shared input queue,
 * and read the tty's settings and exclusive flag through the test's own slave descriptor. One
 * event, cancel_, is handed to every read and write. The tests cover raw transfer, line settings,
 * a full output queue, time-outs, cancelling, hang-up, rate changes, refusal of names that are not
 * ports, and exclusive use.
 */
#include "spo/SPO_SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "spo/SPO_Exception.h"
#include "thr/Elapsed.h"
#include "thr/THR_Event.h"
#include "win/ScratchDir.h"

namespace {

using testing_support::Clock;
using testing_support::MillisecondsSince;
using Bytes = std::vector<uint8_t>;

// Linux termios has no B constant for 14400, so the list covers rates both with and without a
// speed code of their own.
constexpr uint32_t kLinkRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};

// A port on the slave side of a pseudo-terminal; the test plays the far end on the master.
// The test keeps a slave descriptor of its own, as a second user of the tty.
class SerialPort : public ::testing::Test {
protected:
    // The slave descriptor stays open for the whole test, so the tty outlives each port the test
    // closes and the test can read its settings and queue. The master is non-blocking so that send
    // and receive never hang on it.
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0) << errno;
        path_ = name;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    // A test that hangs up the far end sets master_ to -1, so the master is not closed twice.
    void TearDown() override {
        if (master_ != -1) ::close(master_);
        ::close(slave_);
    }

    // Only the name and rate are set; every other field keeps the OpenParams defaults.
    void open(spo::SerialPort_t& port, uint32_t rate = 9600) const {
        spo::OpenParams params;
        params.portName = path_;
        params.baudRate = rate;
        port.open(params);
    }

    // Writes until all bytes are taken. When the master's queue is full, the write fails with
    // EAGAIN and the loop waits up to a second for room, so no byte is dropped.
    void send(const Bytes& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                ASSERT_EQ(errno, EAGAIN);
                pollfd entry{master_, POLLOUT, 0};
                ::poll(&entry, 1, 1000);
            }
        }
    }

    // What the far end receives, up to `count` bytes or until 5 s pass without any.
    Bytes receive(size_t count) const {
        Bytes bytes;
        uint8_t buffer[4096];
        // Stops early on 5 s of silence or on end of file, so a short result shows up as a
        // mismatch rather than a hang.
        while (bytes.size() < count) {
            pollfd entry{master_, POLLIN, 0};
            if (::poll(&entry, 1, 5000) != 1) break;
            // Asks for no more than is still wanted, so later bytes stay on the master.
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    // Everything the port reads until `count` bytes or a read times out.
    Bytes readAll(spo::SerialPort_t& port, size_t count) const {
        Bytes bytes;
        while (bytes.size() < count) {
            const uint8_t* data = nullptr;
            size_t n = 0;
            // Each chunk must hold at least one byte and no more than kReadBufferSize, and it is
            // copied out before the next read.
            if (port.read(data, n, 5000, cancel_.handle()) != spo::SerialPort_t::Data) break;
            EXPECT_GE(n, 1u);
            EXPECT_LE(n, spo::SerialPort_t::kReadBufferSize);
            bytes.insert(bytes.end(), data, data + n);
        }
        return bytes;
    }

    // Waits until the port's input queue holds at least `count` bytes.
    void waitQueued(size_t count) const {
        const auto start = Clock::now();
        // Checks FIONREAD on the test's slave descriptor once a millisecond. That descriptor
        // shares the tty's input queue with the port, so this shows what the port will find
        // without taking any of it.
        for (int queued = 0; MillisecondsSince(start) < 5000; ::usleep(1000))
            if (::ioctl(slave_, FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= count) return;
        FAIL() << "the bytes did not arrive";
    }

    termios settings() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(slave_, &t), 0);
        return t;
    }

    bool exclusiveMode() const {
        int exclusive = -1;
        EXPECT_EQ(::ioctl(slave_, TIOCGEXCL, &exclusive), 0);
        return exclusive != 0;
    }

    // The values 0 to 255, in order.
    static Bytes EveryByteValue() {
        Bytes bytes(256);
        std::iota(bytes.begin(), bytes.end(), 0);
        return bytes;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    // Starts unset; a test that sets it must reset it before reading again.
    thr::Event_t cancel_{true, false};
};

TEST_F(SerialPort, CarriesEveryByteValueUnchangedBothWays) {
    spo::SerialPort_t port;
    open(port);
    ASSERT_TRUE(port.isOpen());
    // Line ends, flow-control characters and NUL included: the line is raw.
    const Bytes bytes = EveryByteValue();
    EXPECT_TRUE(port.write(bytes.data(), bytes.size(), cancel_.handle()));
    EXPECT_EQ(receive(bytes.size()), bytes);
    send(bytes);
    EXPECT_EQ(readAll(port, bytes.size()), bytes);
}

TEST_F(SerialPort, OpensRaw8N1WithoutFlowControlAtEveryRateOfTheLink) {
    for (const uint32_t rate : kLinkRates) {
        spo::SerialPort_t port;
        open(port, rate);
        EXPECT_EQ(port.getBaudRate(), rate);
        const termios t = settings();
        // These are eight data bits, no parity, one stop bit, no hardware flow control, modem
        // lines ignored and receiver on. The remaining checks rule out software flow control,
        // input translation, canonical mode, echo, signals and output processing.
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD), CS8 | CLOCAL | CREAD) << rate;
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u) << rate;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << rate;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << rate;
    }
}

TEST_F(SerialPort, WriteWaitsForRoomWhenTheOutputQueueIsFull) {
    spo::SerialPort_t port;
    open(port);
    Bytes bytes(200000);
    // Each 256-byte block is shifted by one from the block before it. Byte 0 is 0, while byte 256
    // is 256*7+1 = 1793, which is 1 as a byte, so a lost or repeated block would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    Bytes received;
    // The far end drains while the port writes. 200000 bytes are more than the pseudo-terminal
    // queues hold, so the write has to wait for room.
    std::jthread farEnd([&] { received = receive(bytes.size()); });
    EXPECT_TRUE(port.write(bytes.data(), bytes.size(), cancel_.handle()));
    farEnd.join();
    EXPECT_EQ(received, bytes);
}

TEST_F(SerialPort, CancelEndsAWriteThatTheLineDoesNotTake) {
    spo::SerialPort_t port;
    open(port);
    // Far more than a pseudo-terminal holds while its far end reads nothing.
    const Bytes bytes(1 << 20, 0x55);
    std::promise<bool> result;
    auto written = result.get_future();
    std::jthread writer([&] {
        try {
            // The promise carries either the write's result or its exception back to the test
            // thread.
            result.set_value(port.write(bytes.data(), bytes.size(), cancel_.handle()));
        } catch (...) {
            result.set_exception(std::current_exception());
        }
    });
    // A write still running after 200 ms shows that it is blocked on a full queue before the
    // cancel.
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "the line took it all";
    const auto cancelled = Clock::now();
    cancel_.set();
    // If the cancel fails, the writer stays blocked and joining it would hang. So the master is
    // closed first, which hangs up the line and lets the writer end.
    if (written.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        ::close(master_);  // the hang-up ends the wait that the cancel did not
        master_ = -1;
        writer.join();
        FAIL() << "the cancel did not end the write";
    }
    // The write must end within 500 ms of the cancel and report false.
    EXPECT_LT(MillisecondsSince(cancelled), 500);
    EXPECT_FALSE(written.get());
}

TEST_F(SerialPort, ReadNeverReturnsMoreThanItsBuffer) {
    spo::SerialPort_t port;
    open(port);
    Bytes bytes(1000);
    // Values run from 0 to 250 and start again, so bytes out of order show in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    send(bytes);
    // All 1000 bytes are queued before the read, so a read with zero timeout finds more than one
    // buffer's worth and must stop at exactly kReadBufferSize. The test therefore needs that size
    // to be at most 1000.
    waitQueued(bytes.size());

    const uint8_t* data = nullptr;
    size_t count = 0;
    ASSERT_EQ(port.read(data, count, 0, cancel_.handle()), spo::SerialPort_t::Data);
    ASSERT_EQ(count, spo::SerialPort_t::kReadBufferSize);
    Bytes all(data, data + count);
    const Bytes rest = readAll(port, bytes.size() - count);
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, bytes);
}

TEST_F(SerialPort, ReadTimesOutWhenNothingComes) {
    spo::SerialPort_t port;
    open(port);
    const uint8_t* data = nullptr;
    size_t count = 0;
    // With a zero timeout the read only looks, then returns at once.
    EXPECT_EQ(port.read(data, count, 0, cancel_.handle()), spo::SerialPort_t::Timeout);
    const auto start = Clock::now();
    EXPECT_EQ(port.read(data, count, 60, cancel_.handle()), spo::SerialPort_t::Timeout);
    // The lower bound of 50 leaves room for timer coarseness below the 60 ms asked for.
    EXPECT_GE(MillisecondsSince(start), 50);
}

TEST_F(SerialPort, BytesArrivingDuringAWaitEndIt) {
    spo::SerialPort_t port;
    open(port);
    std::jthread farEnd([&] {
        ::usleep(50000);
        send({0x10, 0x06});
    });
    const auto start = Clock::now();
    // Both bytes arrive about 50 ms in, long before readAll's 5 s timeout, so the read must end on
    // their arrival.
    Bytes got = readAll(port, 2);
    farEnd.join();
    EXPECT_EQ(got, (Bytes{0x10, 0x06}));
    EXPECT_LT(MillisecondsSince(start), 4000);
}

TEST_F(SerialPort, SetCancelWinsOverWaitingBytesAndLeavesThemQueued) {
    spo::SerialPort_t port;
    open(port);
    send({1, 2, 3});
    waitQueued(3);
    cancel_.set();
    const uint8_t* data = nullptr;
    size_t count = 0;
    // The set event is checked ahead of the queue, so three waiting bytes do not turn the result
    // into Data.
    EXPECT_EQ(port.read(data, count, 1000, cancel_.handle()), spo::SerialPort_t::Cancelled);
    EXPECT_EQ(port.read(data, count, 1000, cancel_.handle()), spo::SerialPort_t::Cancelled);  // only polled
    cancel_.reset();
    // The bytes were never taken by the cancelled reads, so they are all still there after the
    // reset.
    EXPECT_EQ(readAll(port, 3), (Bytes{1, 2, 3}));
}

TEST_F(SerialPort, CancelFromAnotherThreadEndsAWaitingRead) {
    spo::SerialPort_t port;
    open(port);
    std::jthread canceller([&] {
        ::usleep(50000);
        cancel_.set();
    });
    const auto start = Clock::now();
    const uint8_t* data = nullptr;
    size_t count = 0;
    // With an infinite timeout, only the cancel can end this read.
    EXPECT_EQ(port.read(data, count, thr::kInfinite, cancel_.handle()), spo::SerialPort_t::Cancelled);
    canceller.join();
    EXPECT_LT(MillisecondsSince(start), 10000);
}

TEST_F(SerialPort, FarEndGoingAwayFailsAWaitingRead) {
    spo::SerialPort_t port;
    open(port);
    // std::exchange clears master_ so that TearDown does not close it again.
    std::jthread farEnd([&] {
        ::usleep(50000);
        ::close(std::exchange(master_, -1));
    });
    const auto start = Clock::now();
    const uint8_t* data = nullptr;
    size_t count = 0;
    try {
        // Closing the master hangs up the tty, and the waiting read fails with EIO, thrown as a
        // CommFileError_t.
        port.read(data, count, 30000, cancel_.handle());
        ADD_FAILURE() << "the read did not fail";
    } catch (const spo::CommFileError_t& e) {
        EXPECT_EQ(e.errorCode, static_cast<uint32_t>(EIO));
    }
    farEnd.join();
    EXPECT_LT(MillisecondsSince(start), 10000);
}

TEST_F(SerialPort, SetBaudRateChangesOnlyTheRate) {
    spo::SerialPort_t port;
    open(port);
    const termios before = settings();
    const auto unchanged = [&](const termios& after) {
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        // Only the speed bits of c_cflag may differ.
        EXPECT_EQ(after.c_cflag & ~(CBAUD | CIBAUD), before.c_cflag & ~(CBAUD | CIBAUD));
        EXPECT_EQ(0, std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc));
    };
    for (const uint32_t rate : kLinkRates) {
        SCOPED_TRACE(rate);
        port.setBaudRate(rate);
        EXPECT_EQ(port.getBaudRate(), rate);
        unchanged(settings());
    }
    // A rate with a code of its own is set by that code.
    port.setBaudRate(19200);
    // The stored output speed is the B19200 code itself.
    EXPECT_EQ(::cfgetospeed(&static_cast<const termios&>(settings())), speed_t{B19200});

    // Rate 0 would hang the line up.
    EXPECT_THROW(port.setBaudRate(0), spo::CommFileError_t);
    // The refused rate leaves the previous rate in force.
    EXPECT_EQ(port.getBaudRate(), 19200u);
}

class SerialPortOpen : public ScratchDir {};

TEST_F(SerialPortOpen, NameThatIsNotASerialPortIsRefused) {
    const std::string file = write("notaport", "text");
    for (const std::string& name : {std::string("/dev/null"), file}) {
        spo::SerialPort_t port;
        spo::OpenParams params;
        params.portName = name;
        try {
            port.open(params);
            ADD_FAILURE() << name << " opened";
        } catch (const spo::NoSuchCommPort_t& e) {
            // A name that opens but is not a terminal gives NoSuchCommPort_t with an empty text,
            // recorded as raised in SPO_SerialPort.cpp. The port stays closed.
            EXPECT_STREQ(e.what(), "");
            EXPECT_STREQ(e.file, "SPO_SerialPort.cpp");
        }
        EXPECT_FALSE(port.isOpen());
    }

    spo::SerialPort_t port;
    spo::OpenParams params;
    params.portName = (dir_ / "ttyMissing").string();
    try {
        port.open(params);
        ADD_FAILURE() << "a missing port opened";
    } catch (const spo::CommFileError_t& e) {
        EXPECT_EQ(e.errorCode, static_cast<uint32_t>(ENOENT));
        // ENOENT is error 2; its system message follows the line break.
        EXPECT_TRUE(std::string(e.what()).starts_with("System Error Code: 2\n")) << e.what();
    }
    EXPECT_FALSE(port.isOpen());
    // A missing name is neither openable nor existing.
    EXPECT_FALSE(spo::SerialPort_t::canOpen(params.portName));
    EXPECT_FALSE(spo::SerialPort_t::exists(params.portName));
}

TEST_F(SerialPortOpen, OnlyATerminalThatOpensIsUsable) {
    using Access = spo::SerialPort_t::Access;
    int master = -1;
    int slave = -1;
    char pty[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, pty, nullptr, nullptr), 0) << errno;
    const std::string link = (dir_ / "ttyLink").string();
    ASSERT_EQ(::symlink(pty, link.c_str()), 0);
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string closed = (dir_ / "closed").string();
    std::filesystem::create_directory(closed);
    const std::string inClosed = write("closed/ttyS0", "");
    // With no permissions on its directory, the empty file inside cannot be reached by an ordinary
    // user, so the check gives Refused. Root passes the directory, opens the file, finds a plain
    // file and gives NotAPort.
    std::filesystem::permissions(closed, std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;  // root searches any directory
    struct Case {
        std::string name;
        Access access;
    };
    const Case cases[] = {
        {pty, Access::Usable},
        {link, Access::Usable},
        {"/dev/null", Access::NotAPort},
        {write("notaport", "text"), Access::NotAPort},
        {dir_.string(), Access::NotAPort},
        {fifo, Access::NotAPort},
        {(dir_ / "ttyMissing").string(), Access::Unavailable},
        {"", Access::Unavailable},
        {inClosed, root ? Access::NotAPort : Access::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // check sorts each name into one class. canOpen is true only for Usable, and exists is
        // true for Usable or Refused.
        EXPECT_EQ(spo::SerialPort_t::check(c.name), c.access);
        EXPECT_EQ(spo::SerialPort_t::canOpen(c.name), c.access == Access::Usable);
        EXPECT_EQ(spo::SerialPort_t::exists(c.name), c.access == Access::Usable || c.access == Access::Refused);
    }
    // Permissions are given back so that the directory's contents can be removed afterwards.
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
    ::close(slave);
    ::close(master);
}

TEST_F(SerialPort, PortInUseCannotBeOpenedButExists) {
    EXPECT_TRUE(spo::SerialPort_t::canOpen(path_));
    {
        spo::SerialPort_t holder;
        open(holder);
        // Opening takes exclusive use of the tty, so a second open fails with EBUSY while exists
        // still sees the port.
        EXPECT_TRUE(exclusiveMode());

        spo::SerialPort_t second;
        try {
            open(second);
            ADD_FAILURE() << "a port in use opened again";
        } catch (const spo::CommFileError_t& e) {
            EXPECT_EQ(e.errorCode, static_cast<uint32_t>(EBUSY));
        }
        EXPECT_FALSE(second.isOpen());
        EXPECT_TRUE(spo::SerialPort_t::exists(path_));
        EXPECT_FALSE(spo::SerialPort_t::canOpen(path_));
    }
    // Closing gives the tty back, though the far end keeps it alive.
    EXPECT_FALSE(exclusiveMode());
    // canOpen opens and closes the port without leaving exclusive mode behind, as the check after
    // it shows.
    EXPECT_TRUE(spo::SerialPort_t::canOpen(path_));
    EXPECT_FALSE(exclusiveMode());
}

TEST_F(SerialPort, AnotherProgramsExclusiveModeIsRespected) {
    // The test's own slave descriptor takes exclusive use, as another program would.
    ASSERT_EQ(::ioctl(slave_, TIOCEXCL), 0);
    EXPECT_FALSE(spo::SerialPort_t::canOpen(path_));
    EXPECT_TRUE(spo::SerialPort_t::exists(path_));
    EXPECT_TRUE(exclusiveMode());  // still the other program's
}

}  // namespace
