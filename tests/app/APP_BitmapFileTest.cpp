/*
 * These tests cover WriteBitmapFile and BitmapColours. WriteBitmapFile must put a 14-byte file
 * header, the information block and the pixel rows in one file. A failed save must leave the
 * earlier file whole, with no stray file beside it. BitmapColours must turn palette-indexed rows
 * into opaque pixels that agree with testing_support::ReadBitmap. Each fixture test works in a
 * directory of its own, named from the process id and the test name, and TearDown removes it.
 */
#include "app/APP_BitmapFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/resource.h>

#include "BitmapReader.h"
#include "app/APP_ScreenData.h"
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
    // Counts every entry in the test directory, files and directories alike, so a temporary left
    // beside the target shows up as a second entry.
    size_t FilesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(BitmapFile, HeaderPointsPastTheInformationBlock) {
    const Bytes info(48, 1), bits(12, 2);
    const auto path = dir_ / "screen.bmp";
    WriteBitmapFile(path.string(), info, bits);
    const Bytes file = ReadFile(path);
    // 14 header bytes, 48 information bytes and 12 pixel bytes make 74 bytes.
    ASSERT_EQ(file.size(), 14u + 48 + 12);
    // In the header, the total size 74 and the pixel offset 62 (14 + 48) are written
    // little-endian, and the four bytes between them are zero.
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
    // RLIMIT_FSIZE is cut to 100 bytes, far below the 4054 bytes of the new file. SIGXFSZ is
    // ignored for the moment, because by default the signal ends the process, whereas ignored it
    // lets the write fail and WriteBitmapFile throw.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(WriteBitmapFile(path.string(), Bytes(40, 9), Bytes(4000, 9)), win::FileError_t);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The earlier contents are still there byte for byte, and the single entry shows the partial
    // new file did not remain.
    EXPECT_EQ(ReadFile(path), earlier);
    EXPECT_EQ(FilesInDir(), 1u);

    // A later save replaces it whole.
    WriteBitmapFile(path.string(), Bytes(40, 3), Bytes(4000, 3));
    // 14 + 40 + 4000 = 4054 bytes.
    EXPECT_EQ(ReadFile(path).size(), 14u + 40 + 4000);
}

TEST_F(BitmapFile, TargetThatCannotBeReplacedLeavesNothingBehind) {
    // A non-empty directory stands where the file should go, so no file can replace it.
    fs::create_directories(dir_ / "screen.bmp" / "inside");
    EXPECT_THROW(WriteBitmapFile((dir_ / "screen.bmp").string(), Bytes(40), Bytes(4)), win::FileError_t);
    // The single entry is that directory itself.
    EXPECT_EQ(FilesInDir(), 1u);
    // A missing parent directory fails too.
    EXPECT_THROW(WriteBitmapFile((dir_ / "missing" / "screen.bmp").string(), Bytes(40), Bytes(4)), win::FileError_t);
}

// An information block: the header fields the colours depend on, then the palette.
Bytes Info(uint32_t width, uint32_t height, uint16_t bitCount, const std::vector<uint32_t>& palette) {
    Bytes info(40, 0);
    // Writes value little-endian into size bytes starting at at. It overwrites bytes in place and
    // never grows the block.
    const auto put = [&info](size_t at, uint32_t value, size_t size) {
        for (size_t i = 0; i < size; ++i) info[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, width, 4);
    put(8, height, 4);
    put(12, 1, 2);
    put(14, bitCount, 2);
    // The colour count is the palette's length, and the palette follows the 40 bytes, four
    // little-endian bytes per entry.
    put(32, static_cast<uint32_t>(palette.size()), 4);
    for (uint32_t entry : palette)
        for (int i = 0; i < 4; ++i) info.push_back(static_cast<uint8_t>(entry >> (8 * i)));
    return info;
}

// Every bit count, with widths that end a row on each bit of a byte, against a reader written
// apart from the program.
TEST(BitmapColours, MatchAnIndependentReaderForEveryBitCountAndWidth) {
    // The fixed seed makes every run draw the same palettes and pixels.
    std::mt19937 random(11);
    for (uint16_t bitCount : {1, 4, 8}) {
        std::vector<uint32_t> palette(size_t{1} << bitCount);
        // Palette values are kept to 24 bits, so the expected alpha comes only from BitmapColours.
        for (auto& entry : palette) entry = random() & 0xFFFFFFu;
        for (uint32_t width = 1; width <= 19; ++width) {
            for (uint32_t height : {1u, 3u}) {
                SCOPED_TRACE(::testing::Message() << bitCount << " bits, " << width << " x " << height);
                const Bytes info = Info(width, height, bitCount, palette);
                // Random bytes fill the padding after each row as well, so a reader that read into
                // the padding would disagree with the independent one.
                Bytes bits(BitmapRowBytes(bitCount, width) * height);
                for (auto& b : bits) b = static_cast<uint8_t>(random());
                const ColourImage image = BitmapColours(info, bits);
                const auto expected = testing_support::ReadBitmap(info, bits);
                ASSERT_EQ(image.width, width);
                ASSERT_EQ(image.height, height);
                ASSERT_EQ(image.pixels.size(), expected.pixels.size());
                for (size_t i = 0; i < image.pixels.size(); ++i) {
                    const auto& e = expected.pixels[i];
                    // Each pixel is expected as opaque 0xFF alpha with red, green and blue in the
                    // lower three bytes.
                    ASSERT_EQ(image.pixels[i], 0xFF000000u | uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue)
                        << "pixel " << i;
                }
            }
        }
    }
}

TEST(BitmapColours, ValuesPastThePaletteAreBlackAndEmptyBitmapsHaveNoPixels) {
    // Four colours in a 4-bit bitmap, as a 2-bit screen gives: 15 and 4 have no entry.
    const ColourImage four = BitmapColours(Info(4, 1, 4, {0x102030, 0x405060, 0x708090, 0xA0B0C0}), Bytes{0xF4, 0x21, 0, 0});
    EXPECT_EQ(four.pixels, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 0xFF708090u, 0xFF405060u}));
    // No rows: nothing to draw, however wide the rows would be.
    const ColourImage flat = BitmapColours(Info(0xFFFFFFFFu, 0, 8, std::vector<uint32_t>(256)), Bytes{});
    EXPECT_EQ(flat.height, 0u);
    EXPECT_TRUE(flat.pixels.empty());
    // Zero width with five rows gives no pixels either.
    EXPECT_TRUE(BitmapColours(Info(0, 5, 1, {0, 0xFFFFFF}), Bytes{}).pixels.empty());
}

}  // namespace
}  // namespace app
