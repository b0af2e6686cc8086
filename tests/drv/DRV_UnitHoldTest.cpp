// One unit, one holder: inside this program an opening waits for the part that holds the unit to
// let it go; a unit that another program holds is reported as busy, not as a failure.
#include "drv/DRV_Device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "DRV_FakeUsb.h"
#include "drv/DRV_Exception.h"
#include "drv/DRV_SocketDevice.h"
#include "drv/DRV_SocketUnit.h"
#include "win/WIN_Error.h"

namespace {

constexpr uint32_t kWait = 5000;  // far longer than anything here should take

// What an opening raised: "none", "busy" (drv::UnitBusy_t) or "other".
template <typename F>
std::string RaisedBy(F&& call) {
    try {
        call();
    } catch (const drv::UnitBusy_t& e) {
        EXPECT_EQ(e.errorCode, uint32_t(EBUSY));
        EXPECT_EQ(e.message, win::FormatErrorText(EBUSY));
        return "busy";
    } catch (const drv::Exception_t& e) {
        return "other: " + e.message;
    }
    return "none";
}

class SocketHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/gbhold-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        unit_ = std::make_unique<drv::SocketUnit_t>(path(), drv::UnitAnswers{});
    }
    void TearDown() override {
        unit_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::string path() const { return dir_ + "/unit.sock"; }

    // Opens the unit while this thread plays its accepting end.
    std::unique_ptr<drv::Device_t> open() {
        std::future<drv::Result> accepted = std::async(std::launch::async, [&] { return unit_->accept(kWait, -1); });
        std::unique_ptr<drv::Device_t> device = drv::Open(path());
        EXPECT_EQ(accepted.get(), drv::Result::Data);
        return device;
    }

    std::string dir_;
    std::unique_ptr<drv::SocketUnit_t> unit_;
};

TEST_F(SocketHoldTest, AnOpeningWaitsForTheHolderInThisProgramToLetGo) {
    std::unique_ptr<drv::Device_t> first = open();
    std::atomic<bool> started{false}, released{false}, openedAfterRelease{false};
    std::unique_ptr<drv::Device_t> second;
    std::thread opener([&] {
        started = true;
        second = drv::Open(path());
        openedAfterRelease = released.load();
    });
    while (!started) std::this_thread::yield();
    released = true;
    first.reset();
    std::vector<uint8_t> bytes;
    EXPECT_EQ(unit_->receiveBulkOut(bytes, kWait, -1), drv::SocketUnit_t::Received::Closed);
    EXPECT_EQ(unit_->accept(kWait, -1), drv::Result::Data);
    opener.join();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(openedAfterRelease);
}

// Past the wait the unit is busy, under whatever spelling of its path.
TEST_F(SocketHoldTest, AHolderInThisProgramThatDoesNotLetGoMakesTheUnitBusy) {
    const std::unique_ptr<drv::Device_t> held = open();
    for (const std::string& spelling : {path(), dir_ + "/./unit.sock"}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(RaisedBy([&] { drv::Open(spelling); }), "busy");
    }
}

// Another program's connection is not in this program's holds: the unit itself says busy.
TEST_F(SocketHoldTest, AUnitAnotherProgramHoldsIsBusy) {
    std::future<drv::Result> accepted = std::async(std::launch::async, [&] { return unit_->accept(kWait, -1); });
    drv::SocketDevice_t otherProgram(path());
    ASSERT_EQ(accepted.get(), drv::Result::Data);
    thr::Event_t stop(true, false);
    std::thread serving([&] {
        std::vector<uint8_t> bytes;
        unit_->receiveBulkOut(bytes, thr::kInfinite, stop.handle());
    });
    EXPECT_EQ(RaisedBy([&] { drv::Open(path()); }), "busy");
    stop.set();
    serving.join();
}

class UsbHoldTest : public ::testing::Test {
protected:
    UsbHoldTest() {
        fake::Unit unit;
        unit.bus = 4;
        unit.address = 9;
        usb_.units = {unit};
    }
    static constexpr const char* kNode = "/dev/bus/usb/004/009";

    fake::Usb_t usb_;
    drv::ScopedUsbBackend_t scoped_{usb_};
};

TEST_F(UsbHoldTest, AnInterfaceClaimedElsewhereIsBusy) {
    usb_.units[0].claimResult = LIBUSB_ERROR_BUSY;
    EXPECT_EQ(RaisedBy([&] { drv::Open(kNode); }), "busy");
    usb_.units[0].claimResult = 0;
    EXPECT_EQ(RaisedBy([&] { drv::Open(kNode); }), "none");
    EXPECT_EQ(usb_.claims, usb_.releases);
}

// A part of the program that opens the unit again and again (a listing refreshed on every
// notice) does not keep out an opening that is waiting: they take turns.
TEST_F(UsbHoldTest, OpeningsTakeTheUnitInTurn) {
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::string listingFailure;
    std::thread listing([&] {
        while (!stop) {
            try {
                const auto device = drv::Open(kNode);
                ++rounds;
            } catch (const drv::Exception_t& e) {
                listingFailure = e.message;
                return;
            }
        }
    });
    while (rounds == 0) std::this_thread::yield();
    for (int capture = 0; capture < 3; ++capture) EXPECT_EQ(RaisedBy([&] { drv::Open(kNode); }), "none");
    stop = true;
    listing.join();
    EXPECT_EQ(listingFailure, "");
    EXPECT_EQ(usb_.claims, usb_.releases);
}

}  // namespace
