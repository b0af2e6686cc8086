// glimmerbox-capture as a user runs it: arguments, exit status, the files it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <QColor>
#include <QImage>

#include "CaptureRun.h"
#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "SimulatorProcess.h"
#include "app/APP_ScreenFormat.h"
#include "drv/DRV_SocketDevice.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

// Status 0 is for --help and --version, 1 for a model that cannot send its screen, and 2 for every
// argument mistake, among them --list-models combined with --demo.
TEST_F(CaptureProgram, ExitStatusTellsWhatHappened) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--demo", "--model", "999"}, 1},       // not a unit that can send its screen
        {{"--baud", "12345", "--demo"}, 2},
        {{"--demo", "--count", "3"}, 2},  // three screens to one name
        {{"--frobnicate"}, 2},
        {{}, 2},
        {{"--demo", "--list-models"}, 2},
        {{"--help"}, 0},
        {{"--version"}, 0},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The joined arguments are printed with a failure so that it names its case.
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(RunCapture(c.args).status, c.status) << joined;
    }
}

// A plain mistake is one line and status 1: no fatal report, nothing in the error log.
TEST_F(CaptureProgram, AMissingPortOrUnitIsOneLine) {
    // A path in the test folder that does not exist, used both as a serial port and as a USB unit.
    const std::string missing = (dir_ / "ttyNone").string();
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"--port", missing}, "glimmerbox-capture: the serial port " + missing + " cannot be opened: No such file or directory\n"},
        {{"--usb", missing}, "glimmerbox-capture: there is no USB unit at " + missing + ": No such file or directory (see --list-usb)\n"},
    };
    for (const auto& c : cases) {
        const Result result = RunCapture(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.line);
    }
    // No Glimmerbox folder appears under dir_, so the mistake left nothing on disk.
    EXPECT_FALSE(fs::exists(dir_ / "Glimmerbox"));
}

TEST_F(CaptureProgram, AnOutputThatCannotBeWrittenIsRefusedBeforeConnecting) {
    sim::ReceiverConfig config;
    config.faults.silence = 1.0;  // a capture would wait for it
    sim::SerialReceiver_t unit(config);
    // The parent folder is missing; the silent unit would stall a capture, so status 2 with this
    // message shows that -o was checked before connecting.
    const fs::path out = dir_ / "missing" / "screen.bmp";
    const Result result = RunCapture({"--port", unit.slavePath(), "-o", out.string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "glimmerbox-capture: -o " + out.string() + ": the folder " + (dir_ / "missing").string() +
                              " does not exist\n");
}

TEST_F(CaptureProgram, ListsEveryModelAscending) {
    const Result result = RunCapture({"--list-models"});
    ASSERT_EQ(result.status, 0);
    std::string expected;
    // Expected output is built from the format table in its own order, one tab-separated line per
    // id with its layout, palette bits, palette name and conversion.
    for (const auto& [id, f] : app::ScreenFormatTable::instance().entries())
        expected += std::to_string(id) + "\t" + std::to_string(f.recordLayout) + "\t" + std::to_string(f.paletteBits) +
                    "\t" + f.palette->name + "\t" + std::to_string(f.conversion) + "\n";
    EXPECT_EQ(result.out, expected);
}

TEST_F(CaptureProgram, DemoWritesABitmapOrAPng) {
    const fs::path bmp = dir_ / "screen.bmp", png = dir_ / "screen.png";
    ASSERT_EQ(RunCapture({"--demo", "--model", "200", "-q", "-o", bmp.string()}).status, 0);
    ASSERT_EQ(RunCapture({"--demo", "--model", "200", "-q", "-o", png.string()}).status, 0);
    std::ifstream b(bmp, std::ios::binary), p(png, std::ios::binary);
    const std::string bmpBytes(std::istreambuf_iterator<char>(b), {}), pngBytes(std::istreambuf_iterator<char>(p), {});
    // A bitmap file starts with "BM"; the PNG signature has "PNG" in its bytes 1 to 3.
    EXPECT_EQ(bmpBytes.substr(0, 2), "BM");
    EXPECT_EQ(pngBytes.substr(1, 3), "PNG");
}

TEST_F(CaptureProgram, CtrlCBeforeTheTransferCancels) {
    sim::ReceiverConfig config;
    config.faults.silence = 1.0;
    sim::SerialReceiver_t unit(config);
    const fs::path out = dir_ / "never.bmp";
    // The callback receives the child's pid and sends SIGINT after 500 ms, while the silent unit
    // keeps the program from reaching the transfer.
    const Result result = RunCapture({"--port", unit.slavePath(), "-o", out.string()}, [](pid_t pid) {
        std::this_thread::sleep_for(500ms);
        ::kill(pid, SIGINT);
    });
    // 130 is 128 plus SIGINT's number, 2, and no output file was created.
    EXPECT_EQ(result.status, 130);
    EXPECT_FALSE(fs::exists(out));
}

// A capture at 9600 baud takes more than a minute: long enough to interrupt it while the unit sends.
class CommittedCapture : public CaptureProgram {
protected:
    // A unit with the default config, sending at 9600 baud, so the transfer runs long enough to be
    // interrupted.
    sim::SerialReceiver_t unit_{sim::ReceiverConfig{}};
    fs::path out_ = dir_ / "screen.bmp";
    std::vector<std::string> args() const { return {"--port", unit_.slavePath(), "--baud", "9600", "-o", out_.string()}; }
};

TEST_F(CommittedCapture, SigtermEndsItWithNothingWritten) {
    const Result result = RunCapture(args(), [](pid_t pid) {
        // The signal goes only after the progress text appears on stderr, so it lands during the
        // transfer.
        ASSERT_TRUE(AwaitError("Receiving bitmap..."));
        ::kill(pid, SIGTERM);
    });
    // 143 is 128 plus SIGTERM's number, 15.
    EXPECT_EQ(result.status, 143);
    EXPECT_FALSE(fs::exists(out_));
}

TEST_F(CommittedCapture, CtrlCIsRefusedOnceAndASecondOneCancels) {
    bool runningAfterFirst = false;
    const Result result = RunCapture(args(), [&](pid_t pid) {
        ASSERT_TRUE(AwaitError("Receiving bitmap..."));
        ::kill(pid, SIGINT);
        // After the first SIGINT the program says it was not cancelled; waitpid with WNOHANG
        // returning 0 proves the child is still running.
        ASSERT_TRUE(AwaitError("not cancelled"));
        runningAfterFirst = ::waitpid(pid, nullptr, WNOHANG) == 0;
        ::kill(pid, SIGINT);
    });
    EXPECT_TRUE(runningAfterFirst);
    EXPECT_EQ(result.status, 130);
    // The final stderr must explain both the two-second window and that the unit must be switched
    // off and on.
    EXPECT_NE(result.err.find("within two seconds"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("switched off and on to reset its line speed"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out_));
}

TEST_F(CaptureProgram, DemoShowsTheUsersPicture) {
    // Left half pure red, right half pure blue, so sampling just either side of the centre tells
    // whether the halves kept their colours.
    QImage picture(64, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) picture.setPixel(x, y, x < 32 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    const fs::path in = dir_ / "mine.png", out = dir_ / "shown.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(in.string())));
    // A 16-colour unit: red and blue are among its colours, and it is quick.
    ASSERT_EQ(RunCapture({"--demo", "--model", "600", "--picture", in.string(), "-q", "-o", out.string()}).status, 0);
    const QImage shown(QString::fromStdString(out.string()));
    ASSERT_FALSE(shown.isNull());
    // Sampled 3 pixels either side of the middle, so each sample sits in one half even if the
    // picture was scaled.
    const QColor left = shown.pixelColor(shown.width() / 2 - 3, shown.height() / 2);
    const QColor right = shown.pixelColor(shown.width() / 2 + 3, shown.height() / 2);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);

    // A file that is not an image makes the run end with status 2 and name the file.
    std::ofstream(dir_ / "not.png") << "not a picture";
    const Result bad = RunCapture({"--demo", "--picture", (dir_ / "not.png").string(), "-o", out.string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("not.png"), std::string::npos);
}

TEST_F(CaptureProgram, ANonAsciiUnitNameFromTheSimulator) {
    // LC_ALL is restored when the test ends; C.UTF-8 lets the non-ASCII unit name pass through
    // unchanged.
    const SavedEnvironment environment{"LC_ALL"};
    ::setenv("LC_ALL", "C.UTF-8", 1);
    testing_support::SimulatorProcess simulator;
    ASSERT_TRUE(simulator.start(GB_SIM_PROGRAM, {"--usb", "--unit-id", "7", "--unit-name", "Sjöbäck Glimmer ✓"}));
    const Result result = RunCapture({"--list-usb"});
    EXPECT_EQ(result.status, 0);
    // A --list-usb line is unit id, name and path, separated by tabs.
    EXPECT_EQ(result.out, "7\tSjöbäck Glimmer ✓\t" + simulator.path() + "\n");
}

TEST_F(CaptureProgram, DetectPrintsThePortAndDescription) {
    sim::ReceiverConfig config;
    config.paced = false;
    config.descriptions = {"Trail 7 Software Version 2.50"};
    sim::SerialReceiver_t unit(config);
    // The first port does not exist; only the port that answered is printed, with its description.
    const Result result = RunCapture({"--detect", "--port", "/dev/glimmerbox-none", "--port", unit.slavePath()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, unit.slavePath() + "\tTrail 7 Software Version 2.50\n");
}

TEST_F(CaptureProgram, DemoOverUsbWritesTheSameFileAsOverSerial) {
    const fs::path serial = dir_ / "serial.bmp", usb = dir_ / "usb.bmp";
    ASSERT_EQ(RunCapture({"--demo", "--model", "200", "-q", "-o", serial.string()}).status, 0);
    ASSERT_EQ(RunCapture({"--demo", "--usb", "--model", "200", "-q", "-o", usb.string()}).status, 0);
    std::ifstream a(serial, std::ios::binary), b(usb, std::ios::binary);
    // Serial and USB demo output for model 200 must match byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(CaptureProgram, ListUsbFindsRunningSimulatedUnitsUnasked) {
    sim::UsbUnitConfig config;
    config.unitId = 42;
    config.descriptions = {"Trail 7 Software Version 2.50"};
    sim::UsbUnit_t unit(config);  // in the simulator directory of this test's TMPDIR
    const Result result = RunCapture({"--list-usb"});
    EXPECT_EQ(result.status, 0);
    // Found without any path on the command line, and the listed path then works with --usb.
    EXPECT_EQ(result.out, "42\tTrail 7 (Unit ID 42)\t" + unit.path() + "\n");
    const fs::path out = dir_ / "unit.bmp";
    EXPECT_EQ(RunCapture({"--usb", unit.path(), "-q", "-o", out.string()}).status, 0);
    EXPECT_TRUE(fs::exists(out));
}

// The unit is another program's (here: this test's): one plain message, no fatal report.
TEST_F(CaptureProgram, AUnitAnotherProgramUsesIsAPlainMessage) {
    sim::UsbUnit_t unit;
    // otherProgram holds the unit for the whole capture, so the run must fail with status 1.
    const drv::SocketDevice_t otherProgram(unit.path());
    const fs::path out = dir_ / "unit.bmp";
    const Result result = RunCapture({"--usb", unit.path(), "-q", "-o", out.string()});
    EXPECT_EQ(result.status, 1);
    // stderr carries exactly the busy message and nothing more.
    EXPECT_EQ(result.err, "The GPS unit " + unit.path() +
                              " is being used by another program. Close that program and try again.\n");
    EXPECT_FALSE(fs::exists(out));
    // Neither the output file nor a Glimmerbox folder is created.
    EXPECT_FALSE(fs::exists(dir_ / "Glimmerbox"));
}

}  // namespace
