// Assembly of the screen data records into the image buffer, the conversions of that buffer,
// and the device-independent bitmap built from it. Plain computation on bytes; everything in
// a record is untrusted and checked before use.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "app/APP_ScreenFormat.h"
#include "glo/GLO_Exception.h"

namespace app {

// Screen data that cannot be decoded: a header or record that does not fit its format.
class ScreenDataError_t : public glo::Exception_t {
public:
    using glo::Exception_t::Exception_t;
};

// Record types.
constexpr uint32_t kHeaderRecord = 0;
constexpr uint32_t kImageDataRecord = 1;
constexpr uint32_t kPaletteRecord = 2;

// The largest buffer a header may make the program allocate: the image buffer, a conversion's
// copy of it, the bitmap file and the colour image of a PNG each stay within it.
constexpr uint64_t kMaxImageBytes = 16u * 1024 * 1024;

struct ScreenHeader {
    uint8_t transposed = 0;
    uint8_t mirrored = 0;
    uint32_t bytesPerRow = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::array<uint8_t, 16> pixelMap{};

    friend bool operator==(const ScreenHeader&, const ScreenHeader&) = default;
};

// The largest buffers a header leads to, in bytes. Computed in 64 bits from 32-bit fields, so
// no product overflows.
struct ScreenAllocations {
    uint64_t image = 0;        // the image buffer, and a conversion's working copy
    uint64_t bitmapFile = 0;   // the bitmap file: header, information block and pixel rows
    uint64_t colourImage = 0;  // four bytes a pixel, for a PNG
};
ScreenAllocations ScreenAllocationsFor(const ScreenHeader& header, const ScreenFormat& format);

// Width in bytes of the record type field for a record layout.
uint32_t RecordTypeWidth(uint32_t recordLayout);

class ScreenAssembly_t {
public:
    // Starts a transfer from the first record, which must be a header. Creates the zeroed
    // image buffer and rewinds the palette cursor.
    ScreenAssembly_t(const ScreenFormat& format, std::span<const uint8_t> firstPayload);

    struct Added {
        bool complete = false;     // an image data record ended exactly at the buffer's end
        uint32_t dataLength = 0;   // body length of an image data record, else 0
    };
    Added addRecord(std::span<const uint8_t> payload);

    const ScreenFormat& format() const { return format_; }
    const ScreenHeader& header() const { return header_; }
    std::span<uint8_t> buffer() { return {buffer_.get(), bufferSize_}; }
    std::span<const uint8_t> buffer() const { return {buffer_.get(), bufferSize_}; }

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    ScreenFormat format_;
    ScreenHeader header_;
    std::unique_ptr<uint8_t[], Free> buffer_;
    size_t bufferSize_ = 0;
    uint32_t paletteCursor_ = 0;
};

// Rewrites the buffer in place by the format's conversion (0 to 5). A buffer too short for
// conversions 1, 2 or 3 is left unchanged.
void ConvertScreenBuffer(std::span<uint8_t> buffer, uint32_t conversion);

// The bitmap's bit count for a palette size.
uint16_t BitmapBitCount(uint8_t paletteBits);
// The bytes of one row of a bitmap's pixels: each row is padded to whole 32-bit words.
uint64_t BitmapRowBytes(uint64_t bitCount, uint64_t width);

struct Bitmap_t {
    std::vector<uint8_t> info;  // 40-byte information header and the palette
    std::vector<uint8_t> bits;  // pixel rows, bottom-up
};

Bitmap_t BuildBitmap(std::span<const uint8_t> buffer, const ScreenHeader& header,
                     const ScreenFormat& format);

}  // namespace app
