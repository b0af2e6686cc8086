// A captured bitmap as a Qt image, at its own pixel size, for showing, copying and PNG files.
#pragma once

#include <cstdint>
#include <span>

#include <QImage>

namespace app {

// The information block and pixel rows of a capture; a bitmap that cannot be read raises as
// app::BitmapColours does.
QImage BitmapImage(std::span<const uint8_t> info, std::span<const uint8_t> bits);

}  // namespace app
