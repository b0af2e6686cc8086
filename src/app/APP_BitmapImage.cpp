/*
 * Turns a capture's information block and pixel rows into a Qt image, and into the bytes of a
 * picture file. BitmapColours decodes the pixels, and BitmapImage copies them into a QImage.
 * PictureFileBytes encodes that image as PNG in memory, or makes bitmap file bytes for any other
 * name. WritePicture can enlarge the capture first and always writes through WriteFileAtomically.
 */
#include "app/APP_BitmapImage.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include "app/APP_BitmapFile.h"
#include "glo/GLO_Exception.h"
#include "win/WIN_Error.h"

namespace app {

QImage BitmapImage(std::span<const uint8_t> info, std::span<const uint8_t> bits, const char* file, int32_t line,
                   uint64_t maxBytes) {
    const ColourImage colours = BitmapColours(info, bits, maxBytes);
    QImage image(static_cast<int>(colours.width), static_cast<int>(colours.height), QImage::Format_RGB32);
    // Qt answers a failed allocation, and a size it refuses, with a null image, whose rows must
    // not be written.
    if (image.isNull()) throw win::Error_t(file, line, colours.width == 0 || colours.height == 0 ? EINVAL : ENOMEM);
    // Each ColourImage row, top row first, goes into the scanline of the same index.
    for (uint32_t y = 0; y < colours.height; ++y)
        std::copy_n(colours.pixels.data() + size_t{y} * colours.width, colours.width,
                    reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(y))));
    return image;
}

std::vector<uint8_t> PictureFileBytes(const std::string& name, std::span<const uint8_t> info,
                                      std::span<const uint8_t> bits, uint64_t maxBytes) {
    // Case-insensitive, so "shot.PNG" becomes a PNG, while "shot.bmp" and "shot" become Windows
    // bitmaps.
    if (!QString::fromStdString(name).endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return BitmapFileBytes(info, bits);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // `maxBytes` reaches BitmapColours, so an oversized colour image is refused before it is
    // allocated.
    if (!BitmapImage(info, bits, GLO_WHERE, maxBytes).save(&buffer, "PNG"))
        throw std::runtime_error("the picture could not be encoded as PNG");
    return {png.begin(), png.end()};
}

void WritePicture(const std::string& path, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                  uint32_t scale) {
    if (scale == 1) {
        WriteFileAtomically(path, PictureFileBytes(path, info, bits));
        return;
    }
    const Bitmap_t scaled = ScaleBitmap(info, bits, scale);
    // ScaleBitmap has bounded the colour image too.
    WriteFileAtomically(path, PictureFileBytes(path, scaled.info, scaled.bits, kMaxScaledBytes));
}

}  // namespace app
