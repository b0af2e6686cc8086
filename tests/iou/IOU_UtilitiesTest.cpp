// Failures of the system's services reach the caller as the system errors they are.
#include "iou/IOU_Utilities.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../drv/DRV_FakeUsb.h"
#include "iou/IOU_Notifier.h"
#include "win/WIN_Error.h"

namespace {

TEST(EnumerateUnits, ADeviceListThatCannotBeReadIsASystemError) {
    fake::Usb_t usb;
    const drv::ScopedUsbBackend_t scoped(usb);
    usb.listFailure = LIBUSB_ERROR_NO_MEM;
    try {
        iou::EnumerateUnits();
        ADD_FAILURE() << "an unreadable list passed as an empty one";
    } catch (const win::Error_t& e) {
        EXPECT_STREQ(e.file, "IOU_Utilities.cpp");
        EXPECT_EQ(e.errorCode, uint32_t(ENOMEM));
    }
    // Without USB there is nothing to list, and that is no error.
    usb.listFailure = 0;
    usb.initResult = LIBUSB_ERROR_OTHER;
    EXPECT_NO_THROW(iou::EnumerateUnits());
}

// Out of descriptors, the system refuses a watch. One descriptor is left: the watch's stop
// event gets it, the watch itself does not.
TEST(RegisterDeviceNotification, ARefusedRegistrationIsASystemError) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens descriptors of its own while it checks the exception being
    // made, and with none left it reports its own failure instead.
    GTEST_SKIP() << "needs a process whose every descriptor is its own";
#endif
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::string raised = "none";
    uint32_t code = 0;
    try {
        iou::RegisterDeviceNotification([](uint32_t) {});
    } catch (const win::Error_t& e) {
        raised = e.file;
        code = e.errorCode;
    } catch (const std::exception& e) {
        raised = std::string("other: ") + e.what();
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(raised, "IOU_Notifier.cpp");
    EXPECT_EQ(code, uint32_t(EMFILE));
}

}  // namespace
