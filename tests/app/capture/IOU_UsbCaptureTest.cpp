// Units attached by USB, listed and captured from, against simulated USB units.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../SamePicture.h"
#include "drv/DRV_FakeUsb.h"
#include "drv/DRV_SocketDevice.h"
#include "RecordingDialogs.h"
#include "SIM_UsbUnit.h"
#include "app/APP_ReceiveThread.h"
#include "iou/IOU_Exception.h"
#include "iou/IOU_Utilities.h"
#include "thr/THR_Event.h"

namespace {

// Each unit gets one description; adjust can change the config before the unit is built.
std::unique_ptr<sim::UsbUnit_t> Unit(uint32_t unitId, const std::string& description,
                                      std::function<void(sim::UsbUnitConfig&)> adjust = {}) {
    sim::UsbUnitConfig config;
    config.unitId = unitId;
    config.descriptions = {description};
    if (adjust) adjust(config);
    return std::make_unique<sim::UsbUnit_t>(config);
}

TEST(UsbUnits, ListedInUnitIdOrderWithoutTheSilentOnes) {
    auto high = Unit(900, "Trail 9 Software Version 2.50");
    auto silent = Unit(5, "Quiet Software Version 1.00", [](auto& c) { c.faults.silentSessionStart = true; });
    auto zero = Unit(0, "Trail 7 Software Version 2.50");
    // The paths are given as 900, 5, 0, yet the result runs by unit id, 0 before 900, and the unit
    // that stays silent at session start is missing from it.
    const auto units = iou::EnumerateUnits({high->path(), silent->path(), zero->path()});
    ASSERT_EQ(units.size(), 2u);
    auto it = units.begin();
    EXPECT_EQ(it->first, 0u);
    // The description "Trail 7 Software Version 2.50" is listed with unit id 0 as "Trail 7 (Unit
    // ID 0)".
    EXPECT_EQ(it->second.displayName, "Trail 7 (Unit ID 0)");
    EXPECT_EQ(it->second.devicePath, zero->path());
    ++it;
    EXPECT_EQ(it->first, 900u);
    EXPECT_EQ(it->second.productData.productId, 1500);
}

TEST(UsbUnits, AFutureDriverInterfaceEndsTheEnumeration) {
    auto fine = Unit(1, "Trail 7 Software Version 2.50");
    auto future = Unit(2, "Trail 9 Software Version 2.50", [](auto& c) { c.interfaceVersion = 2; });
    // The unit with interface version 2 makes the whole call throw, even though a usable unit
    // comes before it in the list.
    EXPECT_THROW(iou::EnumerateUnits({fine->path(), future->path()}), iou::FutureApi_t);
}

using testing_support::Dialogs;

// With the serial path and rate left empty and a device given, the worker captures over USB; the
// thread is joined at once, so calls is read without the mutex.
std::vector<std::string> CaptureOverUsb(const std::string& device, std::vector<uint8_t>& info,
                                        std::vector<uint8_t>& bits) {
    Dialogs dialogs;
    thr::Event_t cancel(true, false);
    app::ReceiveParams params{{}, {}, device, info, bits};
    app::ReceiveThread_t worker(cancel.handle(), dialogs, dialogs, dialogs, params);
    std::thread thread([&] { worker.run(); });
    thread.join();
    return dialogs.calls;
}

TEST(UsbCapture, GivesThePictureTheUnitShows) {
    auto unit = Unit(7, "Trail 7 Software Version 2.50");
    std::vector<uint8_t> info, bits;
    EXPECT_EQ(CaptureOverUsb(unit->path(), info, bits),
              (std::vector<std::string>{"disableCancel", "text 5803 Receiving bitmap...", "finish", "close"}));
    const auto& expected = unit->screen()->expected;
    EXPECT_TRUE(testing_support::SamePicture(info, bits, expected));
}

TEST(UsbCapture, SilentUnitGetsTheUsbText) {
    auto unit = Unit(7, "Trail 7 Software Version 2.50", [](auto& c) { c.faults.silentSessionStart = true; });
    std::vector<uint8_t> info, bits;
    EXPECT_EQ(CaptureOverUsb(unit->path(), info, bits),
              (std::vector<std::string>{std::string("show ") + app::kUsbNotRespondingText, "close"}));
    // Here the vectors start empty, so an empty info means the worker wrote nothing.
    EXPECT_TRUE(info.empty());
}

// The settings panel lists the units (asking each for its name) whenever one comes or goes; a
// capture of a unit that is being listed waits for the listing to let it go.
TEST(UsbCapture, ACaptureWhileThisProgramListsTheSameUnitSucceeds) {
    auto unit = Unit(7, "Trail 7 Software Version 2.50");
    struct Listing {
        std::atomic<bool> stop{false};
        std::atomic<int> listed{0};
        std::thread thread;
        // The destructor stops and joins the lister even when an assertion ends the test early.
        ~Listing() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } listing;
    listing.thread = std::thread([&] {
        while (!listing.stop) listing.listed += int(iou::EnumerateUnits({unit->path()}).size());
    });
    while (listing.listed == 0) std::this_thread::yield();
    // Three captures in a row, each of which must deliver the full picture while the listing goes
    // on.
    for (int capture = 0; capture < 3; ++capture) {
        SCOPED_TRACE(capture);
        std::vector<uint8_t> info, bits;
        EXPECT_EQ(CaptureOverUsb(unit->path(), info, bits),
                  (std::vector<std::string>{"disableCancel", "text 5803 Receiving bitmap...", "finish", "close"}));
        EXPECT_TRUE(testing_support::SamePicture(info, bits, unit->screen()->expected));
    }
}

// Another program has the unit: the user is told so, plainly, with no fatal report and no log.
TEST(UsbCapture, AUnitAnotherProgramHoldsGetsAPlainMessage) {
    auto unit = Unit(7, "Trail 7 Software Version 2.50");
    // otherProgram holds the unit; the wait, of up to ten seconds, lets the capture start only
    // once the unit records that connection.
    drv::SocketDevice_t otherProgram(unit->path());
    ASSERT_TRUE(unit->waitUntil([](const sim::UsbUnitRecord& r) { return r.connected; }, std::chrono::seconds(10)));
    std::vector<uint8_t> info, bits;
    EXPECT_EQ(CaptureOverUsb(unit->path(), info, bits),
              (std::vector<std::string>{"show The GPS unit " + unit->path() +
                                            " is being used by another program. Close that program and try again.",
                                        "close"}));
    // The capture fails with just the busy message and close, and nothing is written to info.
    EXPECT_TRUE(info.empty());
}

TEST(UsbCapture, ARealUnitClaimedElsewhereGetsTheSameMessage) {
    // A fake libusb unit whose claim fails with LIBUSB_ERROR_BUSY, found at bus 1, address 42.
    fake::Unit claimed;
    claimed.bus = 1;
    claimed.address = 42;
    claimed.claimResult = LIBUSB_ERROR_BUSY;
    fake::Usb_t usb;
    usb.units = {claimed};
    // Installs the fake backend for this scope, so the device path below, /dev/bus/usb/001/042,
    // names bus 1 and address 42.
    const drv::ScopedUsbBackend_t scoped(usb);
    std::vector<uint8_t> info, bits;
    EXPECT_EQ(CaptureOverUsb("/dev/bus/usb/001/042", info, bits),
              (std::vector<std::string>{
                  "show " + app::UnitBusyText("/dev/bus/usb/001/042"), "close"}));
    // Pins the exact wording, so a change to UnitBusyText shows up here and not only as a mismatch
    // in the call list.
    EXPECT_EQ(app::UnitBusyText("/dev/bus/usb/001/042"),
              "The GPS unit /dev/bus/usb/001/042 is being used by another program. Close that program and try "
              "again.");
}

}  // namespace
