/*
 * Tests that usbfs node paths parse into a bus and address, and that opening a well-formed path
 * with no unit behind it fails with an error code and a message.
 */
#include "drv/DRV_Device.h"

#include <gtest/gtest.h>

#include "drv/DRV_Exception.h"
#include "drv/DRV_UsbDevice.h"

namespace {

// From the rows: bus and address must each be exactly three digits in 1 to 255, directly under
// /dev/bus/usb/, with nothing after them. Zeros, 256, short fields, a trailing slash, a dash, a
// non-digit, a missing address, a relative path and a .. part are all refused.
TEST(UsbNodePath, GivesBusAndAddressOfUsbfsNodesOnly) {
    const struct {
        const char* path;
        int bus;  // -1: not a node path
        int address;
    } cases[] = {
        {"/dev/bus/usb/001/002", 1, 2},   {"/dev/bus/usb/255/127", 255, 127}, {"/dev/bus/usb/003/255", 3, 255},
        {"/dev/bus/usb/000/001", -1, 0},  {"/dev/bus/usb/001/000", -1, 0},   {"/dev/bus/usb/256/001", -1, 0},
        {"/dev/bus/usb/1/2", -1, 0},      {"/dev/bus/usb/001/002/", -1, 0},   {"/dev/bus/usb/001-002", -1, 0},
        {"/dev/bus/usb/0a1/002", -1, 0},  {"/dev/bus/usb/001", -1, 0},        {"dev/bus/usb/001/002", -1, 0},
        {"/dev/bus/usb/../usb/001", -1, 0}, {"", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto parsed = drv::ParseUsbNodePath(c.path);
        // A bus of -1 marks the rows that must not parse.
        ASSERT_EQ(parsed.has_value(), c.bus >= 0);
        if (parsed) {
            EXPECT_EQ(parsed->bus, c.bus);
            EXPECT_EQ(parsed->address, c.address);
        }
    }
}

// No Tolvan unit is attached where the tests run: a well-formed node path fails cleanly.
TEST(UsbDevice, ANodeWithoutOurUnitIsRefused) {
    // Both paths parse, so the refusal comes from opening, not from parsing.
    for (const char* path : {"/dev/bus/usb/001/001", "/dev/bus/usb/254/126"}) {
        SCOPED_TRACE(path);
        try {
            drv::Open(path);
            ADD_FAILURE() << "opened";
        } catch (const drv::Exception_t& e) {
            EXPECT_NE(e.errorCode, 0u);
            EXPECT_FALSE(e.message.empty());
        }
    }
}

}  // namespace
