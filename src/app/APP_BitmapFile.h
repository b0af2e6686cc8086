// The ".bmp" file: a 14-byte file header, the information block and the pixel rows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/APP_ScreenData.h"
#include "glo/GLO_Exception.h"

namespace app {

std::vector<uint8_t> BitmapFileBytes(std::span<const uint8_t> info, std::span<const uint8_t> bits);

// Writes the bytes to a file next to the target and renames it into place only once every byte
// is on disk, so a failed save leaves an earlier file of that name intact.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

// Writes the bytes to a new file in the directory under a temporary name, on disk before `place`
// is called with that name to give the file its own; the directory is synced after. Whatever
// fails, the temporary file goes.
void WriteThenPlace(const std::string& directory, std::span<const uint8_t> bytes,
                    const std::function<void(const std::string& temporary)>& place);

// The bitmap as 0xAARRGGBB colours, top row first.
struct ColourImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
};
// A colour image of more than `maxBytes` raises glo::OutOfRange_t before it is allocated.
ColourImage BitmapColours(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                          uint64_t maxBytes = kMaxImageBytes);

// Enlarged copies: every pixel becomes a block of scale x scale pixels of the same palette index.
constexpr uint32_t kMaxScale = 8;
// Every screen the program accepts fits this at the largest scale, as its bitmap file and as the
// colour image of a PNG alike; only a bitmap made some other way can need more.
constexpr uint64_t kMaxScaledBytes = kMaxImageBytes * kMaxScale * kMaxScale;

// A picture that cannot be enlarged; the text says why, for the user.
class ScaleError_t : public glo::Exception_t {
public:
    using glo::Exception_t::Exception_t;
};

// The bitmap `scale` times larger, with the bit count and palette it has. Width, height and the
// image size field (where it is set) follow the new size; rows are padded to whole 32-bit words.
// A scale other than 1 to kMaxScale, a bitmap of another kind than the program makes (1, 4 or 8
// bits, the palette of its colours-used count), or a result larger than kMaxScaledBytes raises
// ScaleError_t before anything large is allocated.
Bitmap_t ScaleBitmap(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t scale);

// Writes the file next to its target and renames it into place only when every byte is on
// disk, so a failed save leaves an earlier file of that name intact.
void WriteBitmapFile(const std::string& path, std::span<const uint8_t> info,
                     std::span<const uint8_t> bits);

}  // namespace app
