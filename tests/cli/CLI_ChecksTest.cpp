// What is refused before a capture starts, and the one line that says why.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "CLI_Checks.h"
#include "SIM_SerialReceiver.h"

namespace {

namespace fs = std::filesystem;

// True only when the check returned a message and that message contains part; a nullopt, which
// means the check passed, never matches.
bool Has(const std::optional<std::string>& text, const std::string& part) {
    return text && text->find(part) != std::string::npos;
}

// Gives each test a scratch folder that is created before the test body runs and removed
// afterwards.
class Checks : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so two runs of the suite at the same time do not
        // share files.
        dir_ = fs::temp_directory_path() / ("gb-cli-checks-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    // remove_all deletes the folder and anything a check or test left in it.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Checks, PortProblemsNameThePortAndTheReason) {
    // The test expects a refusal (EACCES) to name the port, say it was refused and mention the
    // dialout group.
    const std::string refused = cli::PortProblem("/dev/ttyS0", EACCES);
    EXPECT_NE(refused.find("/dev/ttyS0"), std::string::npos);
    EXPECT_NE(refused.find("refused"), std::string::npos);
    EXPECT_NE(refused.find("dialout"), std::string::npos);
    // EPERM is expected to carry the same group hint as EACCES.
    EXPECT_NE(cli::PortProblem("/dev/ttyS0", EPERM).find("dialout"), std::string::npos);
    // ENOENT is expected to carry the system's own error text and no group hint.
    const std::string missing = cli::PortProblem("/dev/ttyS9", ENOENT);
    EXPECT_NE(missing.find("/dev/ttyS9"), std::string::npos);
    EXPECT_NE(missing.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(missing.find("dialout"), std::string::npos);
    EXPECT_NE(cli::PortProblem("/dev/ttyS0", EBUSY).find("in use"), std::string::npos);
    // A busy port's message has no line break, so it fits on one line.
    EXPECT_EQ(cli::PortProblem("/dev/ttyS0", EBUSY).find('\n'), std::string::npos);
}

TEST_F(Checks, Ports) {
    sim::ReceiverConfig config;
    config.faults.silence = 1.0;
    sim::SerialReceiver_t unit(config);
    // The simulated unit's path passes the check, and nullopt means nothing was found wrong.
    EXPECT_EQ(cli::CheckPort(unit.slavePath()), std::nullopt);
    EXPECT_TRUE(Has(cli::CheckPort(""), "empty"));
    // A missing path fails at opening, and the message has the system's error text after the
    // colon.
    EXPECT_TRUE(Has(cli::CheckPort((dir_ / "none").string()), "cannot be opened: No such file"));
    std::ofstream((dir_ / "plain").string()) << "x";
    // A regular file is not missing, but it is still refused as not a serial port.
    EXPECT_TRUE(Has(cli::CheckPort((dir_ / "plain").string()), "is not a serial port"));
}

TEST_F(Checks, UsbDevices) {
    // The message quotes the full path it was given.
    EXPECT_TRUE(Has(cli::CheckUsbDevice((dir_ / "none").string()), "there is no USB unit at " + (dir_ / "none").string()));
    std::ofstream((dir_ / "plain").string()) << "x";
    EXPECT_TRUE(Has(cli::CheckUsbDevice((dir_ / "plain").string()), "is not a USB unit"));
    // A bound Unix-domain socket is a path that is neither missing nor a regular file, and the
    // check accepts it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir_ / "unit").string();
    // copy writes at most one byte less than sun_path holds, so the zero from value-initialisation
    // always ends the path.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    // The test stops here if bind fails, because the rest would check a path that was never made.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(cli::CheckUsbDevice(socketPath), std::nullopt);
    ::close(listener);
}

TEST_F(Checks, OutputFolders) {
    // A file name inside an existing writable folder passes.
    EXPECT_EQ(cli::CheckOutput((dir_ / "screen.bmp").string()), std::nullopt);
    EXPECT_TRUE(fs::is_empty(dir_));  // the probe is gone again
    // The check looks at the parent folder, so a missing parent is reported even though the file
    // itself does not exist either.
    EXPECT_TRUE(Has(cli::CheckOutput((dir_ / "missing" / "screen.bmp").string()), "does not exist"));
    std::ofstream((dir_ / "plain").string()) << "x";
    EXPECT_TRUE(Has(cli::CheckOutput((dir_ / "plain" / "screen.bmp").string()), "is not a folder"));
    // The output path itself is a folder, which is refused.
    EXPECT_TRUE(Has(cli::CheckOutput(dir_.string()), "is a folder"));
    if (::geteuid() != 0) {  // root writes anywhere
        fs::create_directory(dir_ / "locked");
        // The folder can be read and searched but not written, so the check reports the system's
        // permission error.
        fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(Has(cli::CheckOutput((dir_ / "locked" / "screen.bmp").string()), "Permission denied"));
        // Full owner rights are restored before TearDown removes the folder.
        fs::permissions(dir_ / "locked", fs::perms::owner_all);
    }
}

}  // namespace
