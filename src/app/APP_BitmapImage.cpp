#include "app/APP_BitmapImage.h"

#include <algorithm>

#include "app/APP_BitmapFile.h"

namespace app {

QImage BitmapImage(std::span<const uint8_t> info, std::span<const uint8_t> bits) {
    const ColourImage colours = BitmapColours(info, bits);
    QImage image(static_cast<int>(colours.width), static_cast<int>(colours.height), QImage::Format_RGB32);
    for (uint32_t y = 0; y < colours.height; ++y)
        std::copy_n(colours.pixels.data() + size_t{y} * colours.width, colours.width,
                    reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(y))));
    return image;
}

}  // namespace app
