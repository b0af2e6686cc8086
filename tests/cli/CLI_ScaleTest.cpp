// glimmerbox-capture --scale: the saved picture enlarged, each pixel of the screen a whole block,
// in the bit count and palette of the screen, as a bitmap, a PNG and every file of a series.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

#include "CaptureRun.h"
#include "app/APP_BitmapFile.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct BitmapOnDisk {
    std::vector<uint8_t> info, bits;
};

BitmapOnDisk ReadBmp(const fs::path& path) {
    const std::string file = ReadFile(path);
    BitmapOnDisk bitmap;
    if (file.size() < 14 + 40 || file.substr(0, 2) != "BM") return bitmap;
    const size_t offset = static_cast<uint8_t>(file[10]) | static_cast<uint8_t>(file[11]) << 8;
    bitmap.info.assign(file.begin() + 14, file.begin() + static_cast<std::ptrdiff_t>(offset));
    bitmap.bits.assign(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
    return bitmap;
}

// Every pixel of `large` is the pixel of `small` whose block it lies in.
::testing::AssertionResult BlocksOf(const app::ColourImage& small, const app::ColourImage& large, uint32_t scale) {
    if (small.width == 0 || large.width != small.width * scale || large.height != small.height * scale)
        return ::testing::AssertionFailure() << large.width << " x " << large.height << " is not " << scale
                                             << " times " << small.width << " x " << small.height;
    for (uint32_t y = 0; y < large.height; ++y)
        for (uint32_t x = 0; x < large.width; ++x)
            if (large.pixels[size_t{y} * large.width + x] != small.pixels[size_t{y / scale} * small.width + x / scale])
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    return ::testing::AssertionSuccess();
}

app::ColourImage Colours(const QImage& loaded) {
    const QImage image = loaded.convertToFormat(QImage::Format_RGB32);
    app::ColourImage colours{static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height()), {}};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.pixels.push_back(0xFF000000u | image.pixel(x, y));
    return colours;
}

TEST_F(CaptureProgram, ScaleEnlargesTheBitmapInItsOwnBitCountAndPalette) {
    struct Case {
        std::string model;
        uint16_t bitCount;  // of the bitmap
        uint32_t scale;
    };
    // Displays of odd widths, so that the padding of a row changes as it grows.
    const Case cases[] = {{"310", 1, 3}, {"530", 4, 3}, {"600", 8, 3}, {"310", 1, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + " at " + std::to_string(c.scale));
        const fs::path one = dir_ / "one.bmp", large = dir_ / "large.bmp";
        ASSERT_EQ(RunCapture({"--demo", "--model", c.model, "-q", "-o", one.string()}).status, 0);
        const Result result =
            RunCapture({"--demo", "--model", c.model, "--scale", std::to_string(c.scale), "-o", large.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("Saved " + large.string()), std::string::npos) << result.err;

        const BitmapOnDisk small = ReadBmp(one), enlarged = ReadBmp(large);
        ASSERT_EQ(enlarged.info.size(), small.info.size());
        EXPECT_EQ(enlarged.info[14] | enlarged.info[15] << 8, c.bitCount);
        // The palette as it was.
        EXPECT_TRUE(std::equal(small.info.begin() + 40, small.info.end(), enlarged.info.begin() + 40));
        EXPECT_TRUE(BlocksOf(app::BitmapColours(small.info, small.bits),
                             app::BitmapColours(enlarged.info, enlarged.bits, app::kMaxScaledBytes), c.scale));
    }
}

TEST_F(CaptureProgram, ScaleEnlargesAPngAndEveryScreenOfASeries) {
    const fs::path one = dir_ / "one.bmp";
    ASSERT_EQ(RunCapture({"--demo", "--model", "530", "-q", "-o", one.string()}).status, 0);
    const BitmapOnDisk small = ReadBmp(one);
    const app::ColourImage colours = app::BitmapColours(small.info, small.bits);

    const fs::path png = dir_ / "large.png";
    ASSERT_EQ(RunCapture({"--demo", "--model", "530", "-q", "--scale=2", "-o", png.string()}).status, 0);
    EXPECT_TRUE(BlocksOf(colours, Colours(QImage(QString::fromStdString(png.string()))), 2));

    // The screens of a series differ from one another; each is enlarged all the same.
    const Result series =
        RunCapture({"--demo", "--model", "530", "-q", "--count", "2", "--scale", "4", "-o", (dir_ / "s-%d.png").string()});
    ASSERT_EQ(series.status, 0) << series.err;
    for (const char* name : {"s-1.png", "s-2.png"}) {
        SCOPED_TRACE(name);
        const app::ColourImage large = Colours(QImage(QString::fromStdString((dir_ / name).string())));
        ASSERT_EQ(large.width, colours.width * 4);
        ASSERT_EQ(large.height, colours.height * 4);
        // Each 4 x 4 block is one colour: the screen itself, shrunk, enlarges back to the file.
        app::ColourImage shrunk{colours.width, colours.height, {}};
        for (uint32_t y = 0; y < shrunk.height; ++y)
            for (uint32_t x = 0; x < shrunk.width; ++x) shrunk.pixels.push_back(large.pixels[size_t{y} * 4 * large.width + x * 4]);
        EXPECT_TRUE(BlocksOf(shrunk, large, 4));
    }
}

}  // namespace
