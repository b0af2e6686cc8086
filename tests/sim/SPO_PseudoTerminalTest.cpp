// The pseudo-terminal under the simulated receiver: the far end of a serial line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "spo/SPO_PseudoTerminal.h"
#include "spo/SPO_Termios2.h"
#include "thr/THR_Event.h"

namespace {

struct Slave {
    explicit Slave(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    ~Slave() { ::close(fd); }
    std::string read() {
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    // What the master wrote reaches the slave through the kernel's own worker, a moment later.
    std::string read(size_t count, int timeoutMs = 2000) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            got += read();
        }
        return got;
    }
    int fd;
};

std::string ReadMaster(spo::PseudoTerminal_t& pty, uint32_t timeout = 1000) {
    uint8_t buffer[64];
    size_t count = 0;
    if (pty.read(buffer, sizeof buffer, count, timeout, -1) != spo::PseudoTerminal_t::Data) return {};
    return std::string(reinterpret_cast<char*>(buffer), count);
}

TEST(PseudoTerminal, CarriesBytesBothWaysWithoutTouchingThem) {
    spo::PseudoTerminal_t pty;
    Slave slave(pty.slavePath());
    ASSERT_GE(slave.fd, 0);
    const std::string bytes("\x10\x03\r\n\x11\x13\x7f\x00\xff", 9);
    ASSERT_EQ(::write(slave.fd, bytes.data(), bytes.size()), 9);
    EXPECT_EQ(ReadMaster(pty), bytes);
    pty.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(slave.read(bytes.size()), bytes);
}

TEST(PseudoTerminal, KnowsWhetherSomebodyIsAtTheOtherEnd) {
    spo::PseudoTerminal_t pty;
    EXPECT_FALSE(pty.slaveOpen());
    const uint8_t early[] = {'x'};
    pty.write(early, 1);  // nobody listens: lost
    {
        Slave slave(pty.slavePath());
        EXPECT_TRUE(pty.slaveOpen());
        EXPECT_EQ(pty.slaveOpenings(), 1u);
        EXPECT_EQ(slave.read(), "");
        // The program asks for exclusive use and goes away without giving it back.
        ASSERT_EQ(::ioctl(slave.fd, TIOCEXCL), 0);
    }
    EXPECT_FALSE(pty.slaveOpen());
    // Nobody is locked out of the next connection.
    Slave next(pty.slavePath());
    int exclusive = -1;
    ASSERT_EQ(::ioctl(next.fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(pty.slaveOpenings(), 2u);
    // No end-of-file or error on the master between connections.
    EXPECT_EQ(ReadMaster(pty, 50), "");
}

TEST(PseudoTerminal, ReportsTheRateTheProgramSetCustomRatesIncluded) {
    spo::PseudoTerminal_t pty;
    EXPECT_EQ(pty.slaveBaudRate(), 9600u);
    Slave slave(pty.slavePath());
    for (const uint32_t rate : {14400u, 57600u, 110u}) {
        ASSERT_TRUE(spo::termbits::SetBaudRate(slave.fd, rate));
        EXPECT_EQ(pty.slaveBaudRate(), rate);
    }
}

TEST(PseudoTerminal, ReadEndsOnTimeOutOrCancel) {
    spo::PseudoTerminal_t pty;
    Slave slave(pty.slavePath());
    thr::Event_t cancel(true, false);
    uint8_t buffer[8];
    size_t count = 99;
    EXPECT_EQ(pty.read(buffer, sizeof buffer, count, 30, cancel.handle()), spo::PseudoTerminal_t::Timeout);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(::write(slave.fd, "ab", 2), 2);
    cancel.set();
    // A set cancel event wins over waiting bytes, which stay for later.
    EXPECT_EQ(pty.read(buffer, sizeof buffer, count, 1000, cancel.handle()), spo::PseudoTerminal_t::Cancelled);
    EXPECT_FALSE(pty.wait(1000, cancel.handle()));
    cancel.reset();
    EXPECT_EQ(ReadMaster(pty), "ab");
}

}  // namespace
