// A capture as a Qt image: a bitmap Qt makes no image of is refused, never written into.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "app/APP_BitmapFile.h"
#include "app/APP_BitmapImage.h"
#include "app/APP_ScreenData.h"
#include "win/WIN_Error.h"

namespace app {
namespace {

// A two-colour bitmap of that size, every pixel colour 0.
struct Bitmap {
    std::vector<uint8_t> info = std::vector<uint8_t>(40 + 2 * 4, 0);
    std::vector<uint8_t> bits;

    Bitmap(uint32_t width, uint32_t height) {
        const auto put = [this](size_t at, uint32_t value) { std::memcpy(info.data() + at, &value, sizeof value); };
        put(0, 40);
        put(4, width);
        put(8, height);
        info[12] = 1;  // planes
        info[14] = 1;  // bits a pixel
        put(32, 2);    // colours
        put(44, 0xFFFFFF);
        bits.assign(BitmapRowBytes(1, width) * height, 0);
    }
};

TEST(BitmapImage, ABitmapQtMakesNoImageOfRaisesAtTheCallersPlace) {
    // Qt makes no image without pixels; a failed allocation gives the same null image.
    struct Case {
        const char* name;
        uint32_t width, height;
    };
    const Case cases[] = {{"no columns", 0, 3}, {"no rows", 3, 0}};
    QTemporaryDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap bitmap(c.width, c.height);
        try {
            BitmapImage(bitmap.info, bitmap.bits, "MainDialog", 198);
            ADD_FAILURE() << "no error";
        } catch (const win::Error_t& e) {
            EXPECT_STREQ(e.file, "MainDialog");
            EXPECT_EQ(e.line, 198);
            EXPECT_EQ(e.errorCode, static_cast<uint32_t>(EINVAL));
        }
        // The terminal program's PNG: refused alike, and no file is left.
        const QString png = folder.filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(c.name)));
        EXPECT_THROW(WritePicture(png.toStdString(), bitmap.info, bitmap.bits), win::Error_t);
        EXPECT_FALSE(QFile::exists(png));
    }
    const Bitmap fine(3, 2);
    EXPECT_EQ(BitmapImage(fine.info, fine.bits, "MainDialog", 198).size(), QSize(3, 2));
}

// A large screen enlarged 8 times makes a colour image far past what one screen may: the PNG is
// written all the same, its pixels the blocks of the screen's.
TEST(WritePicture, APngEnlargedPastTheScreensOwnLimit) {
    Bitmap bitmap(320, 480);
    bitmap.bits[0] = 0x80;  // bottom left pixel: colour 1, white
    ASSERT_GT(4 * uint64_t{320 * 8} * (480 * 8), kMaxImageBytes);
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("large.png"));
    WritePicture(png.toStdString(), bitmap.info, bitmap.bits, 8);
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(320 * 8, 480 * 8));
    for (const QPoint white : {QPoint(0, 480 * 8 - 8), QPoint(7, 480 * 8 - 1)})
        EXPECT_EQ(image.pixel(white), qRgb(255, 255, 255));
    for (const QPoint black : {QPoint(8, 480 * 8 - 1), QPoint(0, 480 * 8 - 9), QPoint(0, 0)})
        EXPECT_EQ(image.pixel(black), qRgb(0, 0, 0));
}

}  // namespace
}  // namespace app
