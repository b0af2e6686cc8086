// Units coming and going reach a registered window as events on its own thread.
#include "xfr/XFR_DeviceChange.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <thread>

#include "drv/DRV_SocketUnit.h"
#include "drv/DRV_SocketWire.h"
#include "SavedEnvironment.h"

namespace xfr {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Window records the code of each device-change event and the thread that handled it. Every other
// event goes to QObject.
class Window : public QObject {
public:
    std::vector<uint32_t> codes;
    std::thread::id servedOn;

protected:
    bool event(QEvent* e) override {
        if (e->type() != DeviceChangeEvent::Type()) return QObject::event(e);
        codes.push_back(static_cast<DeviceChangeEvent*>(e)->code);
        servedOn = std::this_thread::get_id();
        return true;
    }
};

// Pumps the Qt event loop in slices of at most 20 ms until done holds. It gives false after five
// seconds, so a lost event fails the test instead of hanging it.
bool ProcessUntil(const std::function<bool()>& done) {
    const auto start = Clock::now();
    while (!done()) {
        if (Clock::now() - start > std::chrono::seconds(5)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(DeviceChange, ArrivalAndRemovalReachTheWindow) {
    int argc = 1;
    char name[] = "xfr_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // The directory name carries the process id, so concurrent runs do not share it. TMPDIR points
    // at it before the registration and the unit are made.
    const fs::path temp = fs::temp_directory_path() / ("gb-devchange-" + std::to_string(::getpid()));
    fs::create_directories(temp);
    const testing_support::SavedEnvironment environment{"TMPDIR"};
    ::setenv("TMPDIR", temp.c_str(), 1);
    {
        Window window;
        const auto registration = RegisterForDeviceChanges(&window);
        {
            // Making the unit must bring an arrival. Leaving this scope destroys the unit, which
            // must bring the removal.
            drv::SocketUnit_t unit(drv::wire::SimulatorDirectory() + "/one.unit", {});
            ASSERT_TRUE(ProcessUntil([&] { return window.codes.size() >= 1; }));
        }
        ASSERT_TRUE(ProcessUntil([&] { return window.codes.size() >= 2; }));
        EXPECT_EQ(window.codes, (std::vector<uint32_t>{iou::kDeviceArrival, iou::kDeviceRemoveComplete}));
        // The events are handled inside processEvents on the test's own thread.
        EXPECT_EQ(window.servedOn, std::this_thread::get_id());
    }
    fs::remove_all(temp);
}

}  // namespace
}  // namespace xfr
