// A unit that another program holds: the link says so with its own exception, which names the
// unit, whatever kind of unit it is.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <thread>

#include "drv/DRV_FakeUsb.h"
#include "drv/DRV_SocketDevice.h"
#include "drv/DRV_SocketUnit.h"
#include "iou/IOU_Exception.h"
#include "iou/IOU_Utilities.h"
#include "iou/IOU_UsbLink.h"
#include "thr/THR_Event.h"
#include "win/WIN_Error.h"

namespace {

constexpr uint32_t kWait = 5000;

// The device path of the busy unit the link named, or what else happened.
std::string BusyUnitOf(const std::string& devicePath) {
    const thr::Event_t cancel(true, false);
    try {
        iou::UsbLink_t link(cancel.handle(), devicePath);
    } catch (const iou::UnitBusy_t& e) {
        EXPECT_STREQ(e.file, "IOU_UsbLink.cpp");
        EXPECT_EQ(e.message, win::FormatErrorText(EBUSY));
        return e.devicePath;
    } catch (const glo::Exception_t& e) {
        return std::string("other: ") + e.what();
    }
    return "opened";
}

TEST(UnitBusy, ASimulatedUnitAnotherProgramHolds) {
    std::string dir = std::filesystem::temp_directory_path().string() + "/gbbusy-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/unit.sock";
    {
        drv::SocketUnit_t unit(path, {});
        std::future<drv::Result> accepted = std::async(std::launch::async, [&] { return unit.accept(kWait, -1); });
        drv::SocketDevice_t otherProgram(path);
        ASSERT_EQ(accepted.get(), drv::Result::Data);
        thr::Event_t stop(true, false);
        std::thread serving([&] {
            std::vector<uint8_t> bytes;
            unit.receiveBulkOut(bytes, thr::kInfinite, stop.handle());
        });
        EXPECT_EQ(BusyUnitOf(path), path);
        // A listing leaves it out, as any unit it cannot ask.
        EXPECT_TRUE(iou::EnumerateUnits({path}).empty());
        stop.set();
        serving.join();
    }
    std::filesystem::remove_all(dir);
}

TEST(UnitBusy, ARealUnitWhoseInterfaceIsClaimedElsewhere) {
    fake::Unit unit;
    unit.bus = 2;
    unit.address = 17;
    unit.claimResult = LIBUSB_ERROR_BUSY;
    fake::Usb_t usb;
    usb.units = {unit};
    const drv::ScopedUsbBackend_t scoped(usb);
    EXPECT_EQ(BusyUnitOf("/dev/bus/usb/002/017"), "/dev/bus/usb/002/017");
}

}  // namespace
