// A series of screens from glimmerbox-capture: one session on the wire, the files numbered from 1
// and each equal to the screen the unit sent for it (its picture moves, so every screen is its
// own), and a stop that keeps what was saved and returns the line.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "CLI_Series.h"
#include "CaptureRun.h"
#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "glo/GLO_Exception.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

constexpr uint16_t kModel = 200;  // a small screen: quick even at a low line speed
constexpr uint8_t kCommandId = 10;
constexpr uint8_t kRateRequestId = 48;
constexpr uint8_t kScreenRecordId = 69;
constexpr uint8_t kProductRequestId = 254;
constexpr uint16_t kScreenCommand = 32;
constexpr uint16_t kProbeCommand = 58;

::testing::AssertionResult ShowsPicture(const fs::path& file, const sim::Picture& expected) {
    const QImage image(QString::fromStdString(file.string()));
    if (image.isNull()) return ::testing::AssertionFailure() << file << " cannot be read";
    if (image.width() != static_cast<int>(expected.width) || image.height() != static_cast<int>(expected.height))
        return ::testing::AssertionFailure() << file << " is " << image.width() << "x" << image.height();
    for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x) {
            const QRgb got = image.pixel(static_cast<int>(x), static_cast<int>(y));
            const sim::Rgb& want = expected.at(x, y);
            if (qRed(got) != want.r || qGreen(got) != want.g || qBlue(got) != want.b)
                return ::testing::AssertionFailure() << file << ": pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

// The saved files, in their order, show the unit's screens in the order it sent them.
template <typename Record>
void ExpectScreensInOrder(const fs::path& folder, const std::vector<std::string>& names, const Record& record) {
    ASSERT_GE(record.screens.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(ShowsPicture(folder / names[i], record.screens[i]->expected)) << "screen " << i;
}

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// What the program said to the serial unit, its repeats left out.
std::vector<sim::FrameRecord> Received(const sim::ReceiverRecord& record, uint8_t id) {
    std::vector<sim::FrameRecord> frames;
    for (const auto& frame : record.received)
        if (frame.id == id && !frame.repeated) frames.push_back(frame);
    return frames;
}

std::vector<uint32_t> RatesAsked(const sim::ReceiverRecord& record) {
    std::vector<uint32_t> rates;
    for (const auto& frame : Received(record, kRateRequestId)) {
        uint32_t rate = 0;
        for (size_t i = 0; i < 4 && i < frame.payload.size(); ++i) rate |= uint32_t{frame.payload[i]} << (8 * i);
        rates.push_back(rate);
    }
    return rates;
}

size_t Commands(const sim::ReceiverRecord& record, uint16_t code) {
    size_t count = 0;
    for (const auto& frame : Received(record, kCommandId))
        count += frame.payload == std::vector<uint8_t>{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    return count;
}

// Probes (commands the unit only acknowledges) after the first screen command and before the last.
size_t ProbesBetweenScreens(const sim::ReceiverRecord& record) {
    const auto frames = Received(record, kCommandId);
    const auto isCommand = [](const sim::FrameRecord& frame, uint16_t code) {
        return frame.payload == std::vector<uint8_t>{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    };
    size_t first = frames.size(), last = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (isCommand(frames[i], kScreenCommand)) {
            first = std::min(first, i);
            last = i;
        }
    size_t probes = 0;
    for (size_t i = first; i < last; ++i) probes += isCommand(frames[i], kProbeCommand);
    return probes;
}

size_t Commands(const sim::UsbUnitRecord& record, uint16_t code) {
    size_t count = 0;
    for (const auto& packet : record.received)
        count += packet.type == sim::usb::kApplication && packet.id == kCommandId &&
                 packet.data == std::vector<uint8_t>{static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    return count;
}

// Holds the unit's thread as it is asked for screen `which`, before it sends any of it, until
// released: a stop then lands during that screen, whatever the machine's load.
class ScreenHold {
public:
    explicit ScreenHold(int which) : which_(which) {}
    ScreenHold(const ScreenHold&) = delete;
    ScreenHold& operator=(const ScreenHold&) = delete;

    std::function<void(const std::string&)> hook() {
        return [this](const std::string& event) {
            if (event.find("screen transfer:") == std::string::npos) return;
            std::unique_lock lock(mutex_);
            if (++seen_ != which_) return;
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        };
    }
    bool awaitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const int which_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int seen_ = 0;
    bool held_ = false;
    bool released_ = false;
};

// Declared after the unit: lets its thread go before the unit is stopped.
struct ReleaseOnExit {
    ScreenHold& hold;
    ~ReleaseOnExit() { hold.release(); }
};

class CaptureSeries : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gb-series-" + std::to_string(::getpid()));
        shots_ = dir_ / "shots";
        fs::create_directories(shots_);
        ::setenv("TMPDIR", dir_.c_str(), 1);  // error logs and simulated USB units of the runs
    }
    void TearDown() override { fs::remove_all(dir_); }
    const SavedEnvironment environment_{"TMPDIR"};
    static sim::ReceiverConfig Serial() {
        sim::ReceiverConfig config;
        config.productId = kModel;
        return config;
    }
    static sim::UsbUnitConfig Usb() {
        sim::UsbUnitConfig config;
        config.productId = kModel;
        return config;
    }
    fs::path dir_;
    fs::path shots_;
};

TEST_F(CaptureSeries, OverSerialEveryScreenComesOverOneSession) {
    sim::SerialReceiver_t unit(Serial());
    const Result result = RunCapture({"--port", unit.slavePath(), "--count", "3", "-o", (shots_ / "s-%03d.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FilesIn(shots_), (std::set<std::string>{"s-001.png", "s-002.png", "s-003.png"}));
    ASSERT_TRUE(unit.waitUntil([](const sim::ReceiverRecord& r) { return r.rate == 9600; }, 60s));
    const sim::ReceiverRecord record = unit.record();
    ExpectScreensInOrder(shots_, {"s-001.png", "s-002.png", "s-003.png"}, record);
    EXPECT_EQ(record.screensSent, 3u);
    EXPECT_EQ(Received(record, kProductRequestId).size(), 1u);
    EXPECT_EQ(RatesAsked(record), (std::vector<uint32_t>{115200, 9600}));
    EXPECT_EQ(Commands(record, kScreenCommand), 3u);
    EXPECT_EQ(ProbesBetweenScreens(record), 0u);  // nothing but the screens between the changes
    EXPECT_TRUE(record.violations.empty());
    EXPECT_NE(result.err.find("Saved 3 screens in "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" screens/s)"), std::string::npos) << result.err;
}

TEST_F(CaptureSeries, OverUsbEveryScreenComesOverOneSession) {
    sim::UsbUnit_t unit(Usb());
    const Result result = RunCapture({"--usb", unit.path(), "--count", "3", "-o", (shots_ / "s-%d.bmp").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FilesIn(shots_), (std::set<std::string>{"s-1.bmp", "s-2.bmp", "s-3.bmp"}));
    const sim::UsbUnitRecord record = unit.record();
    ExpectScreensInOrder(shots_, {"s-1.bmp", "s-2.bmp", "s-3.bmp"}, record);
    EXPECT_EQ(record.screensSent, 3u);
    EXPECT_EQ(record.connections, 1u);
    EXPECT_EQ(record.receivedCount(sim::usb::kTransport, sim::usb::kStartSession), 1u);
    EXPECT_EQ(record.receivedCount(sim::usb::kApplication, kProductRequestId), 1u);
    EXPECT_EQ(Commands(record, kScreenCommand), 3u);
    EXPECT_TRUE(record.violations.empty());
    EXPECT_NE(result.err.find("Saved 3 screens in "), std::string::npos) << result.err;
}

// The demo's unit is inside the program; its pictures may move, so only their size is known.
TEST_F(CaptureSeries, TheDemoTakesASeriesEitherWay) {
    const sim::Size display = sim::DisplaySize(kModel);
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB" : "serial");
        std::vector<std::string> args = {"--demo", "--model", std::to_string(kModel), "--count", "3", "-o",
                                         (shots_ / "d-%02d.png").string()};
        if (usb) args.push_back("--usb");
        const Result result = RunCapture(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(FilesIn(shots_), (std::set<std::string>{"d-01.png", "d-02.png", "d-03.png"}));
        for (const char* name : {"d-01.png", "d-02.png", "d-03.png"}) {
            const QImage image(QString::fromStdString((shots_ / name).string()));
            EXPECT_EQ(image.width(), static_cast<int>(display.width)) << name;
            EXPECT_EQ(image.height(), static_cast<int>(display.height)) << name;
        }
        EXPECT_NE(result.err.find("Screen 3 of 3: Receiving bitmap..."), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Saved 3 screens in "), std::string::npos) << result.err;
        fs::remove_all(shots_);
        fs::create_directories(shots_);
    }
}

TEST_F(CaptureSeries, AStopDuringAScreenDropsItAndReturnsTheLine) {
    struct Case {
        int signal;
        int status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signal);
        ScreenHold hold(3);
        sim::ReceiverConfig config = Serial();
        config.onEvent = hold.hook();
        sim::SerialReceiver_t unit(config);
        ReleaseOnExit release{hold};
        const Result result = RunCapture(
            {"--port", unit.slavePath(), "--baud", "19200", "--count", "5", "-o", (shots_ / "s-%d.png").string()},
            [&](pid_t pid) {
                ASSERT_TRUE(hold.awaitHeld());
                ::kill(pid, c.signal);
                // The screen goes on once the program has taken the stop in, well within its wait.
                EXPECT_TRUE(AwaitError("Stopping:", 2500ms));
                hold.release();
            });
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(FilesIn(shots_), (std::set<std::string>{"s-1.png", "s-2.png"}));
        ASSERT_TRUE(unit.waitUntil([](const sim::ReceiverRecord& r) { return r.rate == 9600; }, 60s));
        const sim::ReceiverRecord record = unit.record();
        // The third screen went out whole and was dropped: the files are the first two.
        ExpectScreensInOrder(shots_, {"s-1.png", "s-2.png"}, record);
        EXPECT_EQ(record.screensSent, 3u);
        EXPECT_EQ(RatesAsked(record), (std::vector<uint32_t>{19200, 9600}));
        EXPECT_EQ(Commands(record, kScreenCommand), 3u);
        // The third screen was taken to its end and dropped, not cut off.
        size_t records = 0;
        for (const auto& frame : record.sent) records += frame.id == kScreenRecordId && !frame.repeated;
        EXPECT_EQ(records, 3 * unit.screen()->records.size());
        EXPECT_FALSE(record.gaveUp);
        EXPECT_NE(result.err.find("Saved 2 screens in "), std::string::npos) << result.err;
        fs::remove_all(shots_);
        fs::create_directories(shots_);
    }
}

TEST_F(CaptureSeries, ASecondCtrlCStopsAtOnce) {
    ScreenHold hold(3);
    sim::ReceiverConfig config = Serial();
    config.onEvent = hold.hook();
    sim::SerialReceiver_t unit(config);
    ReleaseOnExit release{hold};
    // The unit is held until the program has ended: nothing more is waited for.
    const Result result = RunCapture(
        {"--port", unit.slavePath(), "--baud", "19200", "--count", "5", "-o", (shots_ / "s-%d.png").string()},
        [&](pid_t pid) {
            ASSERT_TRUE(hold.awaitHeld());
            ::kill(pid, SIGINT);
            ASSERT_TRUE(AwaitError("Stopping:"));
            ::kill(pid, SIGINT);
        });
    EXPECT_EQ(result.status, 130);
    EXPECT_NE(result.err.find("Stopped at once; the unit may need to be switched off and on to reset its line speed."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(FilesIn(shots_), (std::set<std::string>{"s-1.png", "s-2.png"}));
    hold.release();
    EXPECT_EQ(RatesAsked(unit.record()), (std::vector<uint32_t>{19200}));
}

// Over USB nothing has to be put back: a stop ends the series at once, the screen arriving unread.
TEST_F(CaptureSeries, OverUsbAStopEndsItAtOnce) {
    struct Case {
        int signal;
        int status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signal);
        ScreenHold hold(3);
        sim::UsbUnitConfig config = Usb();
        config.onEvent = hold.hook();
        sim::UsbUnit_t unit(config);
        ReleaseOnExit release{hold};
        const Result result =
            RunCapture({"--usb", unit.path(), "--count", "0", "-o", (shots_ / "s-%d.bmp").string()}, [&](pid_t pid) {
                ASSERT_TRUE(hold.awaitHeld());
                ::kill(pid, c.signal);
            });
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(FilesIn(shots_), (std::set<std::string>{"s-1.bmp", "s-2.bmp"}));
        EXPECT_NE(result.err.find("Saved 2 screens in "), std::string::npos) << result.err;
        hold.release();
        fs::remove_all(shots_);
        fs::create_directories(shots_);
    }
}

// Before the line speed changes nothing is at stake: the stop does not wait for the unit.
TEST_F(CaptureSeries, AStopWhileConnectingEndsItAtOnce) {
    sim::ReceiverConfig config = Serial();
    config.faults.silence = 1.0;
    sim::SerialReceiver_t unit(config);
    const Result result = RunCapture({"--port", unit.slavePath(), "--count", "3", "-o", (shots_ / "s-%d.png").string()},
                                     [](pid_t pid) {
                                         ASSERT_TRUE(AwaitError("Connecting to "));
                                         ::kill(pid, SIGINT);
                                     });
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err.find("not responding"), std::string::npos) << result.err;
    EXPECT_TRUE(FilesIn(shots_).empty());
    EXPECT_TRUE(RatesAsked(unit.record()).empty());
}

// A unit drops back to 9600 after a few quiet seconds at a raised speed; a paced series keeps the
// line busy while it waits.
TEST_F(CaptureSeries, APacedSeriesKeepsTheLineAtItsSpeed) {
    sim::ReceiverConfig config = Serial();
    ASSERT_GT(config.rates.revertAfterMs, 0u);
    ASSERT_LT(config.rates.revertAfterMs, 4000u);
    sim::SerialReceiver_t unit(config);
    const Result result = RunCapture(
        {"--port", unit.slavePath(), "--count", "2", "--every", "4", "-o", (shots_ / "s-%d.bmp").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FilesIn(shots_), (std::set<std::string>{"s-1.bmp", "s-2.bmp"}));
    const sim::ReceiverRecord record = unit.record();
    EXPECT_FALSE(record.hasEvent("back to 9600")) << "the unit fell back while the program waited";
    EXPECT_EQ(RatesAsked(record), (std::vector<uint32_t>{115200, 9600}));
    EXPECT_GE(ProbesBetweenScreens(record), 1u);
    EXPECT_NE(result.err.find("Screen 2 of 2: Waiting"), std::string::npos) << result.err;
}

// A screen that cannot be saved ends the series; what was saved stays and the line goes back.
TEST_F(CaptureSeries, AFailedSaveEndsTheSeriesAndReturnsTheLine) {
    sim::SerialReceiver_t unit(Serial());
    fs::create_directory(shots_ / "s-2.png");
    const Result result = RunCapture({"--port", unit.slavePath(), "--count", "3", "-o", (shots_ / "s-%d.png").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("The picture could not be saved to " + (shots_ / "s-2.png").string()), std::string::npos)
        << result.err;
    EXPECT_EQ(FilesIn(shots_), (std::set<std::string>{"s-1.png", "s-2.png"}));
    EXPECT_TRUE(fs::is_directory(shots_ / "s-2.png"));
    const sim::ReceiverRecord record = unit.record();
    EXPECT_EQ(RatesAsked(record), (std::vector<uint32_t>{115200, 9600}));
    EXPECT_EQ(Commands(record, kScreenCommand), 2u);
}

// A stop from the terminal and the worker's first change of speed may cross; the worker's side
// decides, so the link is cancelled at once only when no rate request has gone out.
TEST(SeriesControl, AStopCancelsAtOnceOnlyBeforeTheSpeedChanges) {
    cli::SeriesControl_t overUsb(false);
    EXPECT_TRUE(overUsb.requestStop());

    cli::SeriesControl_t connecting(true);
    EXPECT_TRUE(connecting.requestStop());
    EXPECT_THROW(connecting.speedChanging(), glo::Terminate_t);

    cli::SeriesControl_t raised(true);
    raised.speedChanging();
    EXPECT_FALSE(raised.stopRequested());
    EXPECT_FALSE(raised.requestStop());
    EXPECT_TRUE(raised.stopRequested());
    EXPECT_NO_THROW(raised.speedChanging());  // the way back to 9600
}

}  // namespace
