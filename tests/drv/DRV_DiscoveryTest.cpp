// Simulated units found in the simulator directory, and their coming and going noticed.
#include "drv/DRV_Discovery.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "drv/DRV_SocketUnit.h"
#include "drv/DRV_SocketWire.h"
#include "SavedEnvironment.h"

namespace drv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own temporary directory, named by process id, and points TMPDIR at it, so the
// simulator directory under it does not yet exist.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = fs::temp_directory_path() / ("gb-discovery-" + std::to_string(::getpid()));
        fs::create_directories(temp_);
        ::setenv("TMPDIR", temp_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(temp_); }
    // Restores TMPDIR after each test; as a member it is built before SetUp changes the variable.
    const testing_support::SavedEnvironment environment_{"TMPDIR"};
    fs::path temp_;
};

TEST_F(Discovery, ListsTheSimulatedUnitsThatAreThere) {
    const std::string directory = wire::SimulatorDirectory();
    // rfind at position 0 is a prefix test: a path is simulated when it starts with the simulator
    // directory.
    auto isSimulated = [&](const std::string& path) { return path.rfind(directory, 0) == 0; };
    auto simulated = [&] {
        auto all = AttachedDevicePaths();
        std::vector<std::string> ours;
        std::copy_if(all.begin(), all.end(), std::back_inserter(ours), isSimulated);
        return ours;
    };
    EXPECT_TRUE(simulated().empty());
    {
        // b is made before a, yet the list must come back a then b. notes.txt is not a unit and is
        // left out.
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
    // The mutex guards seen, which the test thread reads while it waits.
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

std::vector<std::string> Simulated(const std::string& directory) {
    std::vector<std::string> ours;
    for (const auto& path : AttachedDevicePaths())
        if (path.rfind(directory, 0) == 0) ours.push_back(path);
    return ours;
}

// Finding units never makes the directory, nor fails for it; a directory that is not the
// user's own private one is never used, whatever sockets it holds.
TEST_F(Discovery, ADirectoryThatIsMissingOrNotOursHoldsNoUnits) {
    // SimulatorDirectoryPath names the directory without making it, unlike SimulatorDirectory.
    const std::string directory = wire::SimulatorDirectoryPath();
    std::string why;
    // Nothing has made the directory yet, so the check reports it missing, with "not there" in the
    // reason.
    EXPECT_EQ(wire::ExistingSimulatorDirectory(&why), std::nullopt);
    EXPECT_NE(why.find("not there"), std::string::npos) << why;
    EXPECT_NO_THROW(AttachedDevicePaths());
    { DeviceWatch_t watch([](DeviceChange, const std::string&) {}); }
    EXPECT_FALSE(fs::exists(directory));

    // A unit made in a directory open to others (planted, say, before the simulator ran).
    fs::create_directory(directory);
    SocketUnit_t planted(directory + "/planted.unit", {});
    // perms::all opens the directory to other users, so discovery skips it even though the socket
    // is there.
    fs::permissions(directory, fs::perms::all);
    EXPECT_TRUE(Simulated(directory).empty());
    EXPECT_EQ(wire::ExistingSimulatorDirectory(&why), std::nullopt);
    EXPECT_NE(why.find("open to other users"), std::string::npos) << why;

    // Back to owner-only permissions, the planted unit is listed again.
    fs::permissions(directory, fs::perms::owner_all);
    EXPECT_EQ(Simulated(directory), std::vector<std::string>{directory + "/planted.unit"});
    if (::geteuid() == 0) {  // only root can give a directory away
        // A directory owned by another user is refused even with owner-only permissions, and
        // watching it must still not throw.
        ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(Simulated(directory).empty());
        EXPECT_EQ(wire::ExistingSimulatorDirectory(&why), std::nullopt);
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
        EXPECT_NO_THROW(DeviceWatch_t([](DeviceChange, const std::string&) {}));
    }

    // A symbolic link in its place is not followed.
    const fs::path real = temp_ / "elsewhere";
    // The socket stays reachable through the link, yet nothing is listed and the check refuses the
    // directory.
    fs::rename(directory, real);
    fs::create_directory_symlink(real, directory);
    EXPECT_TRUE(Simulated(directory).empty());
    EXPECT_EQ(wire::ExistingSimulatorDirectory(&why), std::nullopt);
}

// A TMPDIR that does not exist must not make listing or watching throw, and must not create any
// part of that path.
TEST_F(Discovery, AParentThatCannotBeUsedMeansNoSimulatedUnits) {
    ::setenv("TMPDIR", (temp_ / "no" / "such" / "place").c_str(), 1);
    EXPECT_NO_THROW(AttachedDevicePaths());
    std::unique_ptr<DeviceWatch_t> watch;
    EXPECT_NO_THROW(watch = std::make_unique<DeviceWatch_t>([](DeviceChange, const std::string&) {}));
    EXPECT_FALSE(fs::exists(temp_ / "no"));
}

// The directory made after the watch began, and a unit in it: still noticed. Every unit is
// announced only once it can be connected to.
TEST_F(Discovery, AnnouncedUnitsCanBeConnectedToAlsoInADirectoryMadeLater) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> arrived;
    std::vector<std::string> refused;
    // On each arrival the callback connects a fresh socket at once; a refused connect means the
    // unit was announced before it could accept.
    DeviceWatch_t watch([&](DeviceChange change, const std::string& path) {
        if (change != DeviceChange::Arrival) return;
        sockaddr_un address;
        wire::FillAddress(path, address);
        const int probe = wire::NewSocket();
        const bool accepted = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        std::lock_guard lock(mutex);
        arrived.push_back(path);
        if (!accepted) refused.push_back(path);
        changed.notify_all();
    });
    // Made only after the watch began, so the watch must notice a directory that appears later.
    const std::string directory = wire::SimulatorDirectory();  // made now, as the simulator does
    constexpr int kUnits = 20;
    for (int i = 0; i < kUnits; ++i) {
        SocketUnit_t unit(directory + "/u" + std::to_string(i) + ".unit", {});
        std::unique_lock lock(mutex);
        // Each unit is destroyed at the end of its iteration only after its own arrival was seen.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] {
            return std::count(arrived.begin(), arrived.end(), unit.path()) > 0;
        })) << unit.path();
    }
    std::lock_guard lock(mutex);
    // refused.front() is evaluated only when the expectation fails, which is exactly when refused
    // is not empty.
    EXPECT_TRUE(refused.empty()) << refused.front();
}

}  // namespace
}  // namespace drv
