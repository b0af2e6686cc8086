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

#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "app/APP_ScreenFormat.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Result {
    int status = -1;
    std::string out;
};

// Runs the program with its standard output in a file; `during` runs while it does.
Result RunCapture(std::vector<std::string> args, const std::function<void(pid_t)>& during = {}) {
    const fs::path outPath = fs::temp_directory_path() / ("gb-cli-out-" + std::to_string(::getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), GB_CAPTURE_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Result result;
    if (posix_spawn(&pid, GB_CAPTURE_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) return result;
    posix_spawn_file_actions_destroy(&actions);
    if (during) during(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outPath);
    result.out.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(outPath);
    return result;
}

class CaptureProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gb-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ::setenv("TMPDIR", dir_.c_str(), 1);  // error logs of the runs land here
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(CaptureProgram, ExitStatusTellsWhatHappened) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--demo", "--model", "999"}, 1},       // not a unit that can send its screen
        {{"--port", "/dev/glimmerbox-none"}, 1},  // no such port: a report in the error log
        {{"--baud", "12345", "--demo"}, 2},
        {{"--frobnicate"}, 2},
        {{}, 2},
        {{"--demo", "--list-models"}, 2},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(RunCapture(c.args).status, c.status) << joined;
    }
    EXPECT_TRUE(fs::exists(dir_ / "Glimmerbox" / "Glimmerbox.log"));
}

TEST_F(CaptureProgram, ListsEveryModelAscending) {
    const Result result = RunCapture({"--list-models"});
    ASSERT_EQ(result.status, 0);
    std::string expected;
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
    EXPECT_EQ(bmpBytes.substr(0, 2), "BM");
    EXPECT_EQ(pngBytes.substr(1, 3), "PNG");
}

TEST_F(CaptureProgram, CtrlCBeforeTheTransferCancels) {
    sim::ReceiverConfig config;
    config.faults.silence = 1.0;
    sim::SerialReceiver_t unit(config);
    const fs::path out = dir_ / "never.bmp";
    const Result result = RunCapture({"--port", unit.slavePath(), "-o", out.string()}, [](pid_t pid) {
        std::this_thread::sleep_for(500ms);
        ::kill(pid, SIGINT);
    });
    EXPECT_EQ(result.status, 130);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CaptureProgram, DetectPrintsThePortAndDescription) {
    sim::ReceiverConfig config;
    config.paced = false;
    config.descriptions = {"Trail 7 Software Version 2.50"};
    sim::SerialReceiver_t unit(config);
    const Result result = RunCapture({"--detect", "--port", "/dev/glimmerbox-none", "--port", unit.slavePath()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, unit.slavePath() + "\tTrail 7 Software Version 2.50\n");
}

TEST_F(CaptureProgram, DemoOverUsbWritesTheSameFileAsOverSerial) {
    const fs::path serial = dir_ / "serial.bmp", usb = dir_ / "usb.bmp";
    ASSERT_EQ(RunCapture({"--demo", "--model", "200", "-q", "-o", serial.string()}).status, 0);
    ASSERT_EQ(RunCapture({"--demo", "--usb", "--model", "200", "-q", "-o", usb.string()}).status, 0);
    std::ifstream a(serial, std::ios::binary), b(usb, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(CaptureProgram, ListUsbFindsRunningSimulatedUnitsUnasked) {
    sim::UsbUnitConfig config;
    config.unitId = 42;
    config.descriptions = {"Trail 7 Software Version 2.50"};
    sim::UsbUnit_t unit(config);  // in the simulator directory of this test's TMPDIR
    const Result result = RunCapture({"--list-usb"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "42\tTrail 7 (Unit ID 42)\t" + unit.path() + "\n");
    const fs::path out = dir_ / "unit.bmp";
    EXPECT_EQ(RunCapture({"--usb", unit.path(), "-q", "-o", out.string()}).status, 0);
    EXPECT_TRUE(fs::exists(out));
}

}  // namespace
