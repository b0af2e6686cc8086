// Units attached by USB, listed and captured from, against simulated USB units.
#include <gtest/gtest.h>

#include <thread>

#include "../SamePicture.h"
#include "RecordingDialogs.h"
#include "SIM_UsbUnit.h"
#include "app/APP_ReceiveThread.h"
#include "iou/IOU_Exception.h"
#include "iou/IOU_Utilities.h"
#include "thr/THR_Event.h"

namespace {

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
    const auto units = iou::EnumerateUnits({high->path(), silent->path(), zero->path()});
    ASSERT_EQ(units.size(), 2u);
    auto it = units.begin();
    EXPECT_EQ(it->first, 0u);
    EXPECT_EQ(it->second.displayName, "Trail 7 (Unit ID 0)");
    EXPECT_EQ(it->second.devicePath, zero->path());
    ++it;
    EXPECT_EQ(it->first, 900u);
    EXPECT_EQ(it->second.productData.productId, 1500);
}

TEST(UsbUnits, AFutureDriverInterfaceEndsTheEnumeration) {
    auto fine = Unit(1, "Trail 7 Software Version 2.50");
    auto future = Unit(2, "Trail 9 Software Version 2.50", [](auto& c) { c.interfaceVersion = 2; });
    EXPECT_THROW(iou::EnumerateUnits({fine->path(), future->path()}), iou::FutureApi_t);
}

using testing_support::Dialogs;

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
    EXPECT_TRUE(info.empty());
}

}  // namespace
