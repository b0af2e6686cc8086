#include "spo/SPO_Enumerate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "win/ScratchDir.h"
#include "win/WIN_RegKey.h"

namespace {

namespace fs = std::filesystem;

// A copy of the tty class of the device tree.
class EnumeratePorts : public ScratchDir {
protected:
    void addTty(const std::string& name, const char* device, const char* type) {
        const fs::path tty = dir_ / "class/tty" / name;
        write("class/tty/" + name + "/dev", "4:64\n");
        if (device) {
            fs::create_directories(dir_ / device);
            fs::create_directory_symlink(dir_ / device, tty / "device");
        }
        if (type) write("class/tty/" + name + "/type", type);
    }

    std::vector<std::string> ports() const {
        auto names = spo::EnumeratePorts(win::RegKey_t::OpenMachineRoot(dir_.string(), "HKEY_LOCAL_MACHINE"));
        std::sort(names.begin(), names.end());  // found in the directory's order
        return names;
    }
};

TEST_F(EnumeratePorts, ListsTheDevicePathsOfTheTtysWithAPortBehindThem) {
    addTty("ttyS0", "devices/platform/serial8250", "4\n");
    addTty("ttyS1", "devices/platform/serial8250", "0\n");  // no UART found there
    addTty("ttyUSB0", "devices/usb1/1-1", nullptr);
    addTty("ttyACM3", "devices/usb1/1-2", nullptr);
    addTty("console", nullptr, nullptr);
    addTty("tty0", nullptr, nullptr);
    EXPECT_EQ(ports(), (std::vector<std::string>{"/dev/ttyACM3", "/dev/ttyS0", "/dev/ttyUSB0"}));
}

TEST_F(EnumeratePorts, MachineWithoutPortsGivesAnEmptyList) {
    EXPECT_TRUE(ports().empty());  // no tty class at all
    addTty("console", nullptr, nullptr);
    addTty("ttyS0", "devices/platform/serial8250", "0\n");
    EXPECT_TRUE(ports().empty());
}

TEST(EnumeratePortsHere, NamesDevicePaths) {
    for (const std::string& port : spo::EnumeratePorts()) EXPECT_TRUE(port.starts_with("/dev/tty")) << port;
}

}  // namespace
