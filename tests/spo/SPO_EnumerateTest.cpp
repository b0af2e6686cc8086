/*
 * Checks how serial ports are found and ordered. A fixture builds a copy of the tty class of the
 * device tree in a scratch directory and hands that directory to EnumeratePorts as the machine
 * root. Each tty gets its own directory holding a dev file, an optional device link and an
 * optional type file. The tests compare the device paths that come back with the ttys that should
 * survive: a tty needs a device link, and a type of 0 drops it. PortNameLess is checked on its
 * own, and the last test runs enumeration on the live machine.
 */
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
    // The device link is made inside the tty's own directory, so the dev file in that directory is
    // written first. A null device or type leaves that part out.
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
        return spo::EnumeratePorts(win::RegKey_t::OpenMachineRoot(dir_.string(), "HKEY_LOCAL_MACHINE"));
    }
};

TEST_F(EnumeratePorts, ListsTheDevicePathsOfTheTtysWithAPortBehindThem) {
    addTty("ttyS0", "devices/platform/serial8250", "4\n");
    addTty("ttyS1", "devices/platform/serial8250", "0\n");  // no UART found there
    addTty("ttyUSB0", "devices/usb1/1-1", nullptr);
    addTty("ttyACM3", "devices/usb1/1-2", nullptr);
    addTty("console", nullptr, nullptr);
    addTty("tty0", nullptr, nullptr);
    // Console and tty0 have no device link and ttyS1 has a type of 0, so three ports remain,
    // sorted by name rather than by order of creation.
    EXPECT_EQ(ports(), (std::vector<std::string>{"/dev/ttyACM3", "/dev/ttyS0", "/dev/ttyUSB0"}));
}

TEST_F(EnumeratePorts, MachineWithoutPortsGivesAnEmptyList) {
    EXPECT_TRUE(ports().empty());  // no tty class at all
    addTty("console", nullptr, nullptr);
    addTty("ttyS0", "devices/platform/serial8250", "0\n");
    EXPECT_TRUE(ports().empty());
}

TEST_F(EnumeratePorts, ListsThePortsInNaturalOrderWhateverTheDirectorysOrder) {
    // Made in an order of its own; the directory keeps whatever order it likes.
    for (const char* name : {"ttyUSB10", "ttyS10", "ttyUSB1", "ttyACM0", "ttyS2", "ttyUSB2", "ttyS0", "ttyAMA0"})
        addTty(name, "devices/port", nullptr);
    // Numbers within one stem sort by value, so ttyS2 precedes ttyS10, and stems sort among
    // themselves, so every ttyACM precedes every ttyAMA.
    EXPECT_EQ(ports(), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS2",
                                                 "/dev/ttyS10", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

TEST(PortNameLess, DigitsCountByValueAndOneDriversPortsStandTogether) {
    struct Case {
        const char* before;
        const char* after;
    };
    // The digit runs past any integer type still order by value, so they cannot simply be parsed
    // into an integer. The empty name sorts before any port.
    const Case cases[] = {
        {"/dev/ttyS2", "/dev/ttyS10"},
        {"/dev/ttyS9", "/dev/ttyS10"},
        {"/dev/ttyS10", "/dev/ttyS11"},
        {"/dev/ttyUSB1", "/dev/ttyUSB10"},
        {"/dev/ttyS99", "/dev/ttyUSB0"},      // every ttyS before the first ttyUSB
        {"/dev/ttyS99", "/dev/ttySAC0"},      // a stem that starts with another stands after it
        {"/dev/ttyACM10", "/dev/ttyS0"},
        {"/dev/ttyS1", "/dev/ttyS1a"},        // the shorter name first
        {"/dev/ttyS01", "/dev/ttyS2"},        // leading zeros do not count ...
        {"/dev/ttyS1", "/dev/ttyS01"},        // ... except between equal values
        {"/dev/ttyS18446744073709551616", "/dev/ttyS18446744073709551617"},  // past any integer
        {"/dev/ttyS2", "/dev/ttyS18446744073709551616"},
        {"", "/dev/ttyS0"},
        {"/dev/ttyS0", "/dev/ttyUSB"},
        {"COM2", "COM10"},
    };
    // Each pair is checked both ways and against itself, since sorting needs a strict ordering:
    // before < after holds, after < before does not, and no name is less than itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " < " + c.after);
        EXPECT_TRUE(spo::PortNameLess(c.before, c.after));
        EXPECT_FALSE(spo::PortNameLess(c.after, c.before));
        EXPECT_FALSE(spo::PortNameLess(c.before, c.before));
    }
}

// Runs on the real machine, so the list may well be empty. It checks only that whatever is found
// is in PortNameLess order and names a tty device path.
TEST(EnumeratePortsHere, NamesDevicePathsInOrder) {
    const auto ports = spo::EnumeratePorts();
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), spo::PortNameLess));
    for (const std::string& port : ports) EXPECT_TRUE(port.starts_with("/dev/tty")) << port;
}

}  // namespace
