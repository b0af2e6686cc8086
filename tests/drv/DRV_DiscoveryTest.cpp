// Simulated units found in the simulator directory, and their coming and going noticed.
#include "drv/DRV_Discovery.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "drv/DRV_SocketUnit.h"
#include "drv/DRV_SocketWire.h"

namespace drv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = fs::temp_directory_path() / ("gb-discovery-" + std::to_string(::getpid()));
        fs::create_directories(temp_);
        ::setenv("TMPDIR", temp_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        fs::remove_all(temp_);
    }
    fs::path temp_;
};

TEST_F(Discovery, ListsTheSimulatedUnitsThatAreThere) {
    const std::string directory = wire::SimulatorDirectory();
    auto isSimulated = [&](const std::string& path) { return path.rfind(directory, 0) == 0; };
    auto simulated = [&] {
        auto all = AttachedDevicePaths();
        std::vector<std::string> ours;
        std::copy_if(all.begin(), all.end(), std::back_inserter(ours), isSimulated);
        return ours;
    };
    EXPECT_TRUE(simulated().empty());
    {
        SocketUnit_t b(directory + "/b.unit", {});
        SocketUnit_t a(directory + "/a.unit", {});
        std::ofstream(directory + "/notes.txt") << "not a unit";
        EXPECT_EQ(simulated(), (std::vector<std::string>{directory + "/a.unit", directory + "/b.unit"}));
    }
    EXPECT_TRUE(simulated().empty());
}

TEST_F(Discovery, ArrivalAndRemovalAreNoticed) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<DeviceChange, std::string>> seen;
    DeviceWatch_t watch([&](DeviceChange change, const std::string& path) {
        std::lock_guard lock(mutex);
        seen.emplace_back(change, path);
        changed.notify_all();
    });
    const std::string path = wire::SimulatorDirectory() + "/watched.unit";
    auto waitFor = [&](size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return seen.size() >= count; });
    };
    { SocketUnit_t unit(path, {}); ASSERT_TRUE(waitFor(1)); }
    ASSERT_TRUE(waitFor(2));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen[0], std::make_pair(DeviceChange::Arrival, path));
    EXPECT_EQ(seen[1], std::make_pair(DeviceChange::RemovalComplete, path));
}

}  // namespace
}  // namespace drv
