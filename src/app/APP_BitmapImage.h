// A captured bitmap as a Qt image, at its own pixel size, for showing, copying and PNG files;
// and the picture file, in the format its name asks for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <QImage>

#include "app/APP_ScreenData.h"

namespace app {

// The information block and pixel rows of a capture; a bitmap that cannot be read raises as
// app::BitmapColours does. An image Qt cannot make (its memory cannot be had, or the bitmap has
// no pixels to make one of) raises win::Error_t with the caller's file and line. An image of more
// than `maxBytes` is refused before it is made.
QImage BitmapImage(std::span<const uint8_t> info, std::span<const uint8_t> bits, const char* file, int32_t line,
                   uint64_t maxBytes = kMaxImageBytes);

// The bytes of the picture's file, in the format the name's ending asks for: ".png" (in any
// case) a PNG of the same pixels, any other a Windows bitmap.
std::vector<uint8_t> PictureFileBytes(const std::string& name, std::span<const uint8_t> info,
                                      std::span<const uint8_t> bits, uint64_t maxBytes = kMaxImageBytes);

// Saves the capture: a name ending in ".png" (in any case) gets a PNG of the same pixels, any
// other a Windows bitmap. Either is written next to its target and renamed into place only when
// complete, so a failed save leaves an earlier file of that name intact. A scale above 1 writes the
// picture that many times larger, each pixel a block (app::ScaleBitmap, whose ScaleError_t it
// raises); at 1 the file is the capture's own bytes.
void WritePicture(const std::string& path, std::span<const uint8_t> info, std::span<const uint8_t> bits,
                  uint32_t scale = 1);

}  // namespace app
