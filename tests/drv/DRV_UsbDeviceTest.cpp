// The libusb back end without hardware: libusb's calls played by a stand-in (DRV_FakeUsb.h).
#include "drv/DRV_UsbDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <tuple>

#include "DRV_FakeUsb.h"
#include "win/StackOverflow.h"
#include "drv/DRV_Discovery.h"
#include "drv/DRV_Exception.h"
#include "thr/THR_Event.h"
#include "win/WIN_Error.h"

namespace {

using fake::Bytes;
using namespace std::chrono_literals;

// Time-out for transfers that the fake unit answers, long enough that its thread always completes
// them first; the short figures 30 and 20 used later are for transfers meant to expire.
constexpr uint32_t kWait = 5000;
// The device under test sits at bus 3, address 7; the listing test expects this to appear as
// "/dev/bus/usb/003/007", each number padded to three digits.
constexpr drv::UsbAddress kAt{3, 7};

class UsbDeviceTest : public ::testing::Test {
protected:
    // Two units share bus 3: one at address 5 with vendor 0x1234 (the refusal cases show that
    // vendor is refused with ENODEV), then the target at kAt, which is why the tests reach it as
    // units[1].
    UsbDeviceTest() {
        fake::Unit other;
        other.bus = 3;
        other.address = 5;
        other.vendor = 0x1234;
        usb_.units = {other, unit()};
    }
    // The unit at kAt keeps every other field at fake::Unit's default, which the refusal cases
    // show to be an acceptable vendor, product and endpoint set, since changing any one of them
    // makes opening fail.
    static fake::Unit unit() {
        fake::Unit u;
        u.bus = kAt.bus;
        u.address = kAt.address;
        u.interfaceNumber = 2;
        return u;
    }
    // Every resource the back end took was given back.
    void expectAllReleased() {
        EXPECT_EQ(usb_.inits, usb_.exits);
        EXPECT_EQ(usb_.listsTaken, usb_.listsFreed);
        EXPECT_EQ(usb_.configsTaken, usb_.configsFreed);
        // A refused open of the target still counts in opens but leaves no handle to close, so it
        // is taken off before comparing with closes.
        EXPECT_EQ(usb_.opens - (usb_.units[1].openResult ? 1 : 0), usb_.closes);
        EXPECT_EQ(usb_.claims, usb_.releases);
        // No transfer may still be submitted once the test is done.
        EXPECT_EQ(usb_.inFlight(), 0);
    }

    // scoped_ is declared after usb_, so it is built after the fake it installs and destroyed
    // before it.
    fake::Usb_t usb_;
    drv::ScopedUsbBackend_t scoped_{usb_};
    // The event stays set once set: in the cancel test the write at the end still sees the cancel
    // raised for the read before it.
    thr::Event_t cancel_{true, false};
};

TEST_F(UsbDeviceTest, OpeningClaimsTheUnitAndReadsItsAnswers) {
    {
        drv::UsbDevice_t device(kAt);
        EXPECT_EQ(device.interfaceVersion(), 1u);
        EXPECT_EQ(device.bulkOutPacketSize(), 64u);  // the size bits of wMaxPacketSize only
        EXPECT_EQ(usb_.claims, 1);
        EXPECT_EQ(usb_.releases, 0);
    }
    // The release happens in the device's destructor, when the block is left.
    EXPECT_EQ(usb_.releases, 1);
    expectAllReleased();
}

TEST_F(UsbDeviceTest, OpeningRefusals) {
    const struct {
        const char* what;
        void (*arrange)(fake::Usb_t&);
        uint32_t code;
    } cases[] = {
        {"no unit at the address", [](fake::Usb_t& u) { u.units.pop_back(); }, ENOENT},
        {"not our vendor", [](fake::Usb_t& u) { u.units[1].vendor = 0x1234; }, ENODEV},
        {"not our product", [](fake::Usb_t& u) { u.units[1].product = 0x0001; }, ENODEV},
        {"no interrupt endpoint", [](fake::Usb_t& u) { u.units[1].endpoints.pop_back(); }, ENODEV},
        {"bulk in missing", [](fake::Usb_t& u) { u.units[1].endpoints.erase(u.units[1].endpoints.begin()); }, ENODEV},
        {"device node not ours to open", [](fake::Usb_t& u) { u.units[1].openResult = LIBUSB_ERROR_ACCESS; }, EACCES},
        {"another program holds it", [](fake::Usb_t& u) { u.units[1].claimResult = LIBUSB_ERROR_BUSY; }, EBUSY},
        {"unplugged while opening", [](fake::Usb_t& u) { u.units[1].claimResult = LIBUSB_ERROR_NO_DEVICE; }, ENODEV},
        {"device list unreadable", [](fake::Usb_t& u) { u.listFailure = LIBUSB_ERROR_NO_MEM; }, ENOMEM},
        {"no USB on the machine", [](fake::Usb_t& u) { u.initResult = LIBUSB_ERROR_OTHER; }, EIO},
    };
    // Each case builds its own fake, so the counters start from zero and one case's arrangement
    // cannot reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::Usb_t usb;
        // The decoy unit is copied from the fixture, and the target is made fresh so the
        // arrangement changes only this case's copy.
        usb.units = {usb_.units[0], unit()};
        c.arrange(usb);
        const drv::ScopedUsbBackend_t scoped(usb);
        try {
            drv::UsbDevice_t device(kAt);
            ADD_FAILURE() << "opened";
        } catch (const drv::Exception_t& e) {
            EXPECT_EQ(e.errorCode, c.code);
            // The message is the system text for the same error code, not text of the back end's
            // own.
            EXPECT_EQ(e.message, win::FormatErrorText(c.code));
            // Only a claim refused as busy means that someone else has the unit.
            EXPECT_EQ(dynamic_cast<const drv::UnitBusy_t*>(&e) != nullptr, c.code == EBUSY);
        }
        // Claims stay at zero in every case, the refused-claim cases included, so no release is
        // owed.
        EXPECT_EQ(usb.claims, 0);
        // A failed init is counted but never matched by an exit.
        EXPECT_EQ(usb.inits - (usb.initResult ? 1 : 0), usb.exits);
        EXPECT_EQ(usb.listsTaken, usb.listsFreed);
        EXPECT_EQ(usb.configsTaken, usb.configsFreed);
        // The size check is needed because the "no unit at the address" case removed units[1].
        EXPECT_EQ(usb.opens - (usb.units.size() > 1 && usb.units[1].openResult ? 1 : 0), usb.closes);
    }
}

// The device's event thread, which runs the completions, is a thread of ours: a stack overflow
// on it is reported as the process ends, not a death without a word.
TEST_F(UsbDeviceTest, AStackOverflowOnTheEventThreadIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers take the fault themselves";
#endif
    // The threadsafe style runs the death test in a freshly started process, so the child builds
    // its own device and event thread from scratch.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook runs on the device's event thread, and the expected text shows the overflow is
    // caught and reported as that thread's failure.
    EXPECT_DEATH(
        {
            usb_.onHandleEvents = [] { testing_support::OverflowTheStack(); };
            drv::UsbDevice_t device(kAt);
            std::this_thread::sleep_for(60s);  // the end comes from the event thread long before
        },
        "the USB events thread failed: Stack overflow at program address 0x[0-9A-F]+\\.");
}

TEST_F(UsbDeviceTest, TransfersGoToTheirEndpointsAndDeliverWhatCompleted) {
    drv::UsbDevice_t device(kAt);
    // This thread plays the unit. It waits for each submitted transfer in the order the main
    // thread issues them, checks its endpoint, type and length, then completes it.
    std::thread unit([&] {
        libusb_transfer* t = usb_.awaitSubmitted(0x81);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, LIBUSB_TRANSFER_TYPE_BULK);
        // The bulk read is submitted for the full 4096 the caller offered, which is also the
        // largest size accepted below.
        EXPECT_EQ(t->length, 4096);
        usb_.complete(t, LIBUSB_TRANSFER_COMPLETED, {1, 2, 3});
        t = usb_.awaitSubmitted(0x83);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, LIBUSB_TRANSFER_TYPE_INTERRUPT);
        EXPECT_EQ(t->length, 64);
        usb_.complete(t, LIBUSB_TRANSFER_COMPLETED, Bytes(64, 9));
        t = usb_.awaitSubmitted(0x02);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Bytes(t->buffer, t->buffer + t->length), (Bytes{4, 5}));
        usb_.complete(t, LIBUSB_TRANSFER_COMPLETED);
        t = usb_.awaitSubmitted(0x02);  // the zero-length write is a transfer of its own
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->length, 0);
        usb_.complete(t, LIBUSB_TRANSFER_COMPLETED);
        t = usb_.awaitSubmitted(0x02);
        ASSERT_NE(t, nullptr);
        // Only one of the two bytes is reported as sent, so the third writeBulk must raise EIO
        // rather than return Data.
        usb_.complete(t, LIBUSB_TRANSFER_COMPLETED, {}, 1);  // one byte of two taken
    });
    uint8_t buffer[4096];
    // count starts at 99, so a count that readBulk failed to set would show.
    std::size_t count = 99;
    EXPECT_EQ(device.readBulk(buffer, sizeof buffer, count, kWait, cancel_.handle()), drv::Result::Data);
    EXPECT_EQ(Bytes(buffer, buffer + count), (Bytes{1, 2, 3}));
    uint8_t interrupt[drv::kInterruptSize];
    // The cancel handle here is -1; the transfer completes, so only the data path is exercised.
    EXPECT_EQ(device.readInterrupt(interrupt, count, kWait, -1), drv::Result::Data);
    EXPECT_EQ(count, 64u);
    const uint8_t out[] = {4, 5};
    EXPECT_EQ(device.writeBulk(out, 2, kWait, cancel_.handle()), drv::Result::Data);
    // A zero-length write with no buffer is accepted and submitted as a transfer of its own.
    EXPECT_EQ(device.writeBulk(nullptr, 0, kWait, cancel_.handle()), drv::Result::Data);
    try {
        device.writeBulk(out, 2, kWait, cancel_.handle());
        ADD_FAILURE() << "a short write passed";
    } catch (const drv::Exception_t& e) {
        EXPECT_EQ(e.errorCode, uint32_t(EIO));
    }
    // The join comes before the count of submits is taken, so every transfer above is already
    // counted.
    unit.join();

    // Sizes no pipe takes are refused before anything is submitted.
    const int submitted = usb_.submits;
    // 4097 is one more than the 4096 bulk length seen above.
    std::vector<uint8_t> big(4097);
    // Reads of the wrong size are refused with EINVAL, while an oversized write gets EMSGSIZE.
    for (const auto& [what, call, code] :
         {std::tuple<const char*, std::function<void()>, int>{
              "bulk read of 0", [&] { device.readBulk(buffer, 0, count, kWait, -1); }, EINVAL},
          {"bulk read of 4097", [&] { device.readBulk(big.data(), big.size(), count, kWait, -1); }, EINVAL},
          {"write of 4097", [&] { device.writeBulk(big.data(), big.size(), kWait, -1); }, EMSGSIZE}}) {
        SCOPED_TRACE(what);
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const drv::Exception_t& e) {
            EXPECT_EQ(e.errorCode, uint32_t(code));
        }
    }
    // An unchanged count proves that every refusal happened before submission.
    EXPECT_EQ(usb_.submits, submitted);
}

TEST_F(UsbDeviceTest, AFailedTransferRaisesItsOwnError) {
    drv::UsbDevice_t device(kAt);
    const struct {
        libusb_transfer_status status;
        int code;
    } cases[] = {
        {LIBUSB_TRANSFER_STALL, EPIPE},       {LIBUSB_TRANSFER_NO_DEVICE, ENODEV},
        {LIBUSB_TRANSFER_OVERFLOW, EOVERFLOW}, {LIBUSB_TRANSFER_ERROR, EIO},
        {LIBUSB_TRANSFER_TIMED_OUT, ETIMEDOUT},
        // Cancelled by someone else, not by our time-out or cancel event.
        {LIBUSB_TRANSFER_CANCELLED, ECANCELED},
    };
    // Each status needs its own answering thread, because every readBulk submits one fresh
    // transfer to 0x81.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::thread unit([&] {
            libusb_transfer* t = usb_.awaitSubmitted(0x81);
            ASSERT_NE(t, nullptr);
            usb_.complete(t, c.status);
        });
        uint8_t buffer[16];
        std::size_t count = 0;
        try {
            device.readBulk(buffer, sizeof buffer, count, kWait, cancel_.handle());
            ADD_FAILURE() << "no error";
        } catch (const drv::Exception_t& e) {
            EXPECT_EQ(e.errorCode, uint32_t(c.code));
        }
        unit.join();
    }
    // This time the submit call itself fails, so no transfer ever reaches the unit, and no thread
    // is needed to answer it.
    usb_.submitResult = LIBUSB_ERROR_NO_DEVICE;
    uint8_t buffer[16];
    std::size_t count = 0;
    try {
        device.readBulk(buffer, sizeof buffer, count, kWait, cancel_.handle());
        ADD_FAILURE() << "submitted";
    } catch (const drv::Exception_t& e) {
        EXPECT_EQ(e.errorCode, uint32_t(ENODEV));
    }
    // A failed submit leaves nothing in flight.
    EXPECT_EQ(usb_.inFlight(), 0);
}

// A time-out or a cancel cancels the transfer, and returns only once libusb has let go of it
// (the stand-in runs its callbacks late): the buffer is the caller's again.
TEST_F(UsbDeviceTest, TimeOutAndCancelEndThePendingTransfer) {
    drv::UsbDevice_t device(kAt);
    uint8_t buffer[64];
    std::size_t count = 0;
    // Nobody answers, so the 30 time-out expires, one cancel is issued, and inFlight is back at
    // zero only because readBulk waited for the fake's late callback.
    EXPECT_EQ(device.readBulk(buffer, sizeof buffer, count, 30, cancel_.handle()), drv::Result::Timeout);
    EXPECT_EQ(usb_.cancels, 1);
    EXPECT_EQ(usb_.inFlight(), 0);

    // Setting the event only after the interrupt transfer is submitted makes the cancel arrive
    // while that transfer is pending.
    std::thread canceller([&] {
        ASSERT_NE(usb_.awaitSubmitted(0x83), nullptr);
        cancel_.set();
    });
    uint8_t interrupt[drv::kInterruptSize];
    // The infinite wait leaves the cancel event as the only way out.
    EXPECT_EQ(device.readInterrupt(interrupt, count, thr::kInfinite, cancel_.handle()), drv::Result::Cancelled);
    canceller.join();
    EXPECT_EQ(usb_.cancels, 2);
    EXPECT_EQ(usb_.inFlight(), 0);

    // A cancel already set wins: nothing is submitted.
    const int submitted = usb_.submits;
    const uint8_t out[] = {1};
    // The event from the read above is still set, so the write returns Cancelled at once.
    EXPECT_EQ(device.writeBulk(out, 1, kWait, cancel_.handle()), drv::Result::Cancelled);
    EXPECT_EQ(usb_.submits, submitted);
}

// The transfer completes while it is being cancelled: what it carried is not lost.
TEST_F(UsbDeviceTest, ATransferThatCompletesAsItIsCancelledKeepsItsData) {
    drv::UsbDevice_t device(kAt);
    // With this flag the fake completes a transfer carrying dataOnCancel when it is cancelled,
    // rather than reporting it cancelled.
    usb_.completesWhenCancelled = true;
    usb_.dataOnCancel = {7, 8, 9};
    uint8_t buffer[64];
    std::size_t count = 0;
    // The 20 time-out expires and the transfer is cancelled, but its completion wins, so the call
    // returns Data with the three bytes.
    EXPECT_EQ(device.readBulk(buffer, sizeof buffer, count, 20, cancel_.handle()), drv::Result::Data);
    EXPECT_EQ(Bytes(buffer, buffer + count), (Bytes{7, 8, 9}));

    std::thread canceller([&] {
        ASSERT_NE(usb_.awaitSubmitted(0x02), nullptr);
        cancel_.set();
    });
    const uint8_t out[] = {1, 2};
    // The cancel lands while the write is pending, yet the write completes and is reported as
    // Data.
    EXPECT_EQ(device.writeBulk(out, 2, thr::kInfinite, cancel_.handle()), drv::Result::Data);
    canceller.join();
    EXPECT_EQ(usb_.inFlight(), 0);
}

TEST_F(UsbDeviceTest, ListingShowsOurUnitsAndRaisesWhenTheListCannotBeRead) {
    fake::Unit second = unit();
    second.bus = 12;
    second.address = 101;
    // A second acceptable unit at bus 12, address 101 is expected as ".../012/101"; the decoy at
    // 3/5 is not listed.
    usb_.units.push_back(second);
    const auto paths = drv::AttachedDevicePaths();
    // Only the leading run of "/dev/bus/usb/" paths is compared; anything after the first other
    // entry is not checked.
    const std::vector<std::string> real(paths.begin(), std::find_if(paths.begin(), paths.end(), [](const auto& p) {
                                            return !p.starts_with("/dev/bus/usb/");
                                        }));
    EXPECT_EQ(real, (std::vector<std::string>{"/dev/bus/usb/003/007", "/dev/bus/usb/012/101"}));
    EXPECT_EQ(usb_.listsTaken, usb_.listsFreed);
    EXPECT_EQ(usb_.inits, usb_.exits);

    // A list that cannot be read raises EIO instead of passing as an empty list, and init is still
    // matched by an exit.
    usb_.listFailure = LIBUSB_ERROR_IO;
    try {
        drv::AttachedDevicePaths();
        ADD_FAILURE() << "an unreadable list passed as an empty one";
    } catch (const drv::Exception_t& e) {
        EXPECT_EQ(e.errorCode, uint32_t(EIO));
    }
    EXPECT_EQ(usb_.inits, usb_.exits);

    // A machine without USB simply has no real units.
    usb_.listFailure = 0;
    // A failed init is not an error for listing: no USB path comes back, and nothing is thrown.
    usb_.initResult = LIBUSB_ERROR_OTHER;
    for (const auto& path : drv::AttachedDevicePaths()) EXPECT_FALSE(path.starts_with("/dev/bus/usb/")) << path;
}

}  // namespace
