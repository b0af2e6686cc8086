#include "app/APP_BitmapFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

#include "win/WIN_Error.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class BitmapFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gbtest-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    size_t FilesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(BitmapFile, HeaderPointsPastTheInformationBlock) {
    const Bytes info(48, 1), bits(12, 2);
    const auto path = dir_ / "screen.bmp";
    WriteBitmapFile(path.string(), info, bits);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 14u + 48 + 12);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 14),
              (Bytes{'B', 'M', 74, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0}));
    EXPECT_EQ(Bytes(file.begin() + 14, file.begin() + 62), info);
    EXPECT_EQ(Bytes(file.begin() + 62, file.end()), bits);
    EXPECT_EQ(FilesInDir(), 1u);  // no temporary left behind
}

TEST_F(BitmapFile, FailedSaveKeepsTheEarlierFile) {
    const auto path = dir_ / "screen.bmp";
    WriteBitmapFile(path.string(), Bytes(40, 7), Bytes(8, 7));
    const Bytes earlier = ReadFile(path);

    // The disk "fills up" part way through the new file.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(WriteBitmapFile(path.string(), Bytes(40, 9), Bytes(4000, 9)), win::FileError_t);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadFile(path), earlier);
    EXPECT_EQ(FilesInDir(), 1u);

    // A later save replaces it whole.
    WriteBitmapFile(path.string(), Bytes(40, 3), Bytes(4000, 3));
    EXPECT_EQ(ReadFile(path).size(), 14u + 40 + 4000);
}

TEST_F(BitmapFile, TargetThatCannotBeReplacedLeavesNothingBehind) {
    fs::create_directories(dir_ / "screen.bmp" / "inside");
    EXPECT_THROW(WriteBitmapFile((dir_ / "screen.bmp").string(), Bytes(40), Bytes(4)), win::FileError_t);
    EXPECT_EQ(FilesInDir(), 1u);
    EXPECT_THROW(WriteBitmapFile((dir_ / "missing" / "screen.bmp").string(), Bytes(40), Bytes(4)), win::FileError_t);
}

}  // namespace
}  // namespace app
