// The error log stays the user's own, whoever got to the shared temporary directory first.
#include "err/ERR_LogStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SavedEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A user id taken to differ from the test runner's; giving a folder to it needs the rights to
// chown.
constexpr uid_t kOtherUser = 4242;

class LogStream : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("gb-log-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // XDG_STATE_HOME points at state and TMPDIR at tmp, so each test can see which of the two
        // the log chose.
        fs::create_directories(root_ / "state");
        // A stand-in for /tmp: everyone may write it.
        fs::create_directories(root_ / "tmp");
        // Writable by all, with the sticky bit set, like the system's shared temporary directory.
        fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The program's folder, made first by another user, open to all as a trap would be.
    void plant(const fs::path& folder) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::all);
        // GTEST_SKIP here returns only from plant, which is why each test checks IsSkipped before
        // going on.
        if (::chown(folder.c_str(), kOtherUser, kOtherUser) != 0) GTEST_SKIP() << "cannot give a folder to another user here";
    }

    static std::string Contents(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    const testing_support::SavedEnvironment environment_{"TMPDIR", "XDG_STATE_HOME"};
    fs::path root_;
};

TEST_F(LogStream, AFolderPlantedInTheSharedTemporaryDirectoryIsNeverUsed) {
    plant(root_ / "tmp" / "Glimmerbox");
    if (IsSkipped()) return;
    {
        err::BasicLogStream_t log("Glimmerbox");
        ASSERT_TRUE(log.good());
        // The planted folder in tmp is passed over for the state folder.
        EXPECT_EQ(log.path(), (root_ / "state" / "Glimmerbox" / "Glimmerbox.log").string());
        log.write("report\n");
    }
    EXPECT_EQ(Contents(root_ / "state" / "Glimmerbox" / "Glimmerbox.log"), "report\n");
    EXPECT_TRUE(fs::is_empty(root_ / "tmp" / "Glimmerbox"));
    struct stat info {};
    ASSERT_EQ(::stat((root_ / "state" / "Glimmerbox").c_str(), &info), 0);
    // The folder the stream made is 0700 and owned by the effective user.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(LogStream, AFolderOfAnotherOwnerInTheStateDirectoryIsRefused) {
    plant(root_ / "state" / "Glimmerbox");
    if (IsSkipped()) return;
    // A folder owned by someone else under the state directory makes the stream fail, not fall
    // back elsewhere.
    err::BasicLogStream_t log("Glimmerbox");
    EXPECT_FALSE(log.good());
    // Writing to a failed stream is still allowed, but it leaves the folder empty.
    log.write("report\n");
    EXPECT_TRUE(fs::is_empty(root_ / "state" / "Glimmerbox"));
}

}  // namespace
