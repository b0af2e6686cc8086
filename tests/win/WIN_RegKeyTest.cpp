/*
 * Tests RegKey_t, a registry-style view of a sysfs-like tree in which keys are directories named
 * with backslashes and values are files. HARDWARE\DEVICEMAP\SERIALCOMM is derived from the
 * class/tty entries. The fixture builds a small copy of that tree in a scratch directory and opens
 * the machine root over it in SetUp. The tests cover the device map, keys keeping the value names
 * they were opened with, file values, refused keys, and when the key's descriptor closes. The last
 * test reads the real machine.
 */
#include "win/WIN_RegKey.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ScratchDir.h"
#include "win/WIN_Error.h"

namespace {

namespace fs = std::filesystem;

// A copy of the parts of /sys the registry shows.
class RegKey : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // These directories are the targets of the tty device links below.
        fs::create_directories(dir_ / "devices/platform/serial8250");
        fs::create_directories(dir_ / "devices/usb1/1-1");
        // ttyS0 has a device and type 4, ttyS1 has a device but type 0, ttyUSB0 has a device and
        // no type file, and console and ptmx have no device. The device map test shows that only
        // ttyS0 and ttyUSB0 become ports.
        addTty("ttyS0", "devices/platform/serial8250", "4\n");
        addTty("ttyS1", "devices/platform/serial8250", "0\n");  // no UART behind it
        addTty("ttyUSB0", "devices/usb1/1-1", nullptr);
        addTty("console", nullptr, nullptr);
        addTty("ptmx", nullptr, nullptr);
        // tty0 has a dev file but no device link.
        write("class/tty/tty0/dev", "4:0\n");
        write("firmware/Glimmerbox/Name", "Tolvan\n");
        write("firmware/Glimmerbox/Blob", std::string("\x01\x00\x02", 3));
        write("firmware/Glimmerbox/Empty", "");
        // The root is opened over the scratch directory and given the name HKEY_LOCAL_MACHINE.
        root_ = win::RegKey_t::OpenMachineRoot(dir_.string(), "HKEY_LOCAL_MACHINE");
    }

    // A null device skips the device link, and a null type skips the type file.
    void addTty(const std::string& name, const char* device, const char* type) {
        const fs::path tty = dir_ / "class/tty" / name;
        fs::create_directories(tty);
        write("class/tty/" + name + "/dev", "4:64\n");
        if (device) fs::create_directory_symlink(dir_ / device, tty / "device");
        if (type) write("class/tty/" + name + "/type", type);
    }

    static std::vector<std::string> Names(const win::RegKey_t& key) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < key.valueCount(); ++i) names.push_back(key.valueName(i));
        std::sort(names.begin(), names.end());  // the order is the directory's
        return names;
    }

    // Held as an optional because the root can only be opened in SetUp, after the files exist.
    glo::Optional_t<win::RegKey_t> root_;
};

TEST_F(RegKey, DeviceMapListsTheTtysWithADeviceBehindThem) {
    const win::RegKey_t map(*root_, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    EXPECT_EQ(Names(map), (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
    for (const auto& [name, path] : {std::pair{"ttyS0", "/dev/ttyS0"}, std::pair{"ttyUSB0", "/dev/ttyUSB0"}}) {
        const win::ConstRegValue_t<std::string> value(map, name);
        ASSERT_TRUE(value.present());
        EXPECT_EQ(*value.value(), path);
    }
    // The test expects each of these, including names shaped like paths and the empty name, to
    // come back absent rather than throw.
    for (const char* notAPort : {"ttyS1", "console", "tty0", "ttyS9", "../ttyS0", "ttyS0/dev", ""})
        EXPECT_FALSE((win::ConstRegValue_t<std::string>(map, notAPort).present())) << notAPort;

    // The registry's names are not case-sensitive; the device map has no sub-keys.
    EXPECT_EQ(Names(win::RegKey_t(*root_, "hardware\\devicemap\\serialcomm")), Names(map));
    EXPECT_FALSE(win::RegKey_t::Exists(map, "ttyS0"));
}

TEST_F(RegKey, MachineWithoutTtysHasNoDeviceMap) {
    fs::remove_all(dir_ / "class");
    const auto root = win::RegKey_t::OpenMachineRoot(dir_.string(), "HKEY_LOCAL_MACHINE");
    EXPECT_FALSE(win::RegKey_t::Exists(root, win::kSerialDeviceMapKey));
}

// The count and names stay as they were when the key was opened, but a value read later is read
// fresh, so ttyUSB0 is gone. An index past the count throws glo::Assert_t, and only a newly opened
// key lists ttyACM0.
TEST_F(RegKey, KeyKeepsTheValuesItWasOpenedWith) {
    const win::RegKey_t map(*root_, win::kSerialDeviceMapKey);
    ASSERT_EQ(map.valueCount(), 2u);
    addTty("ttyACM0", "devices/usb1/1-1", nullptr);
    fs::remove_all(dir_ / "class/tty/ttyUSB0");

    ASSERT_EQ(map.valueCount(), 2u);
    EXPECT_EQ(Names(map), (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
    EXPECT_FALSE((win::ConstRegValue_t<std::string>(map, "ttyUSB0").present()));  // gone since
    EXPECT_THROW(map.valueName(2), glo::Assert_t);
    EXPECT_EQ(Names(win::RegKey_t(*root_, win::kSerialDeviceMapKey)), (std::vector<std::string>{"ttyACM0", "ttyS0"}));
}

TEST_F(RegKey, DirectoryKeysHoldTheirFilesAsValues) {
    // The test expects the trailing newline dropped, an empty file read as an empty string, a
    // missing file read as absent, and binary content refused with the value's name in the
    // message.
    const win::RegKey_t key(*root_, "firmware\\Glimmerbox");
    EXPECT_EQ(Names(key), (std::vector<std::string>{"Blob", "Empty", "Name"}));
    EXPECT_EQ(*win::ConstRegValue_t<std::string>(key, "Name").value(), "Tolvan");
    EXPECT_EQ(*win::ConstRegValue_t<std::string>(key, "Empty").value(), "");
    EXPECT_FALSE((win::ConstRegValue_t<std::string>(key, "Missing").present()));
    try {
        const win::ConstRegValue_t<std::string> blob(key, "Blob");
        ADD_FAILURE() << "a binary value read as text";
    } catch (const win::RegError_t& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with("; Reg name: Blob")) << e.what();
    }
}

TEST_F(RegKey, OpeningMissingOrUnreadableKeys) {
    struct Case {
        const char* subKey;
        uint32_t code;
    };
    // A ".." path and a trailing backslash are refused as missing, and a file opened as a key
    // gives ENOTDIR. Exists answers false only for the ENOENT cases and throws for the others.
    for (const Case& c : {Case{"firmware\\Nothing", ENOENT}, Case{"firmware\\..\\..", ENOENT},
                          Case{"firmware\\", ENOENT}, Case{"firmware\\Glimmerbox\\Name", ENOTDIR}}) {
        SCOPED_TRACE(c.subKey);
        try {
            const win::RegKey_t key(*root_, c.subKey);
            ADD_FAILURE() << "opened";
        } catch (const win::RegError_t& e) {
            EXPECT_EQ(e.errorCode, c.code);
            EXPECT_TRUE(std::string(e.what()).ends_with(std::string("; Reg name: ") + c.subKey)) << e.what();
        }
        if (c.code == ENOENT) {
            EXPECT_FALSE(win::RegKey_t::Exists(*root_, c.subKey));
        } else {
            EXPECT_THROW(win::RegKey_t::Exists(*root_, c.subKey), win::RegError_t);
        }
    }
    EXPECT_TRUE(win::RegKey_t::Exists(*root_, "firmware"));
}

TEST_F(RegKey, UnreadableKeyIsNotAMissingOne) {
    // Permission bits do not stop the superuser, so the test is skipped for root.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
    fs::permissions(dir_ / "firmware/Glimmerbox", fs::perms::none);
    try {
        win::RegKey_t::Exists(*root_, "firmware\\Glimmerbox");
        ADD_FAILURE() << "an unreadable key answered";
    } catch (const win::RegError_t& e) {
        EXPECT_EQ(e.errorCode, uint32_t{EACCES});
    }
}

// The descriptor stays open while the key lives, even after a value holding a copy is gone, and
// closes once the key does. fcntl with F_GETFD returns -1 on a closed descriptor.
TEST_F(RegKey, HandleClosesWithItsLastKey) {
    int fd = -1;
    {
        const win::RegKey_t key(*root_, "firmware");
        fd = key.handle().descriptor();
        {
            const win::ConstRegValue_t<std::string> value(key, "Missing");  // holds a copy of the key
        }
        EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST(RegKeyMachine, DeviceMapOfThisMachineNamesDevicePaths) {
    const win::RegKey_t& machine = win::RegKey_t::LocalMachine();
    // LocalMachine returns the same object on every call.
    EXPECT_EQ(&machine, &win::RegKey_t::LocalMachine());
    EXPECT_EQ(machine.name(), "HKEY_LOCAL_MACHINE");
    if (!win::RegKey_t::Exists(machine, win::kSerialDeviceMapKey)) GTEST_SKIP() << "no ttys here";
    const win::RegKey_t map(machine, win::kSerialDeviceMapKey);
    // Every value present in the real map names the device path /dev/ followed by the value's
    // name.
    for (uint32_t i = 0; i < map.valueCount(); ++i) {
        const win::ConstRegValue_t<std::string> value(map, map.valueName(i));
        if (value.present()) {
            EXPECT_EQ(*value.value(), "/dev/" + map.valueName(i));
        }
    }
}

}  // namespace
