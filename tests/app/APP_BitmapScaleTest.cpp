// Enlarged copies of a bitmap: each pixel a block of the same palette index, rows padded anew.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BitmapReader.h"
#include "app/APP_BitmapFile.h"

namespace app {
namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites size bytes little-endian at at. The caller must have made room for them.
void Put(Bytes& bytes, size_t at, uint32_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// An information block as the program builds it: 40 bytes, then a palette of 2^bitCount colours.
Bytes Info(uint32_t width, uint32_t height, uint16_t bitCount) {
    const uint32_t colours = 1u << bitCount;
    // The block holds 40 bytes plus 4 per colour. Entry i is 0x010203 times i, so no two entries
    // of a palette are alike.
    Bytes info(40 + 4 * size_t{colours}, 0);
    Put(info, 0, 40, 4);
    Put(info, 4, width, 4);
    Put(info, 8, height, 4);
    Put(info, 12, 1, 2);
    Put(info, 14, bitCount, 2);
    Put(info, 32, colours, 4);
    for (uint32_t i = 0; i < colours; ++i) Put(info, 40 + 4 * size_t{i}, 0x010203u * i, 4);
    return info;
}

// Pixel rows from palette indices (row-major, top row first), packed most significant bit first,
// bottom row first, padding zero: the layout written out here by hand, apart from the program.
Bytes Pack(uint32_t width, uint32_t height, uint16_t bitCount, const std::vector<uint8_t>& indices) {
    // A row's bits are rounded up to whole 32-bit words. For 5 pixels at 4 bits, 20 bits give (20
    // + 31) / 32 * 4 = 4 bytes.
    const size_t stride = (size_t{width} * bitCount + 31) / 32 * 4;
    Bytes bits(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t bit = size_t{x} * bitCount;
            // Top row y goes to stored row height - 1 - y, so the stored rows run bottom first.
            const size_t at = size_t{height - 1 - y} * stride + bit / 8;
            // The shift puts the index in the highest bits still free in its byte. At 4 bits, x =
            // 0 shifts by 4 and x = 1 by 0; at 1 bit, x = 3 shifts by 4.
            bits[at] |= static_cast<uint8_t>(indices[size_t{y} * width + x] << (8 - bitCount - bit % 8));
        }
    return bits;
}

TEST(ScaleBitmap, EveryPixelBecomesABlockAtEveryDepthWidthAndScale) {
    struct Case {
        uint16_t bitCount;
        std::vector<uint32_t> widths;  // ending a row on different bits of a byte and of a 32-bit word
    };
    const Case cases[] = {
        {1, {1, 5, 7, 8, 9, 31, 33}},
        {4, {1, 3, 7, 8, 9}},
        {8, {1, 3, 4, 5, 13}},
    };
    std::mt19937 random(5);
    for (const auto& c : cases)
        for (const uint32_t width : c.widths)
            for (const uint32_t height : {1u, 3u})
                for (const uint32_t scale : {1u, 2u, 3u, 5u, 8u}) {
                    SCOPED_TRACE(::testing::Message() << c.bitCount << " bits, " << width << " x " << height << " at "
                                                      << scale);
                    std::vector<uint8_t> indices(size_t{width} * height);
                    // Indices stay below 2^bitCount, so each one fits its field.
                    for (auto& index : indices) index = static_cast<uint8_t>(random() % (1u << c.bitCount));
                    const Bytes info = Info(width, height, c.bitCount);
                    const Bytes bits = Pack(width, height, c.bitCount, indices);

                    const Bitmap_t scaled = ScaleBitmap(info, bits, scale);

                    const uint32_t scaledWidth = width * scale, scaledHeight = height * scale;
                    std::vector<uint8_t> blocks(size_t{scaledWidth} * scaledHeight);
                    for (uint32_t y = 0; y < scaledHeight; ++y)
                        for (uint32_t x = 0; x < scaledWidth; ++x)
                            blocks[size_t{y} * scaledWidth + x] = indices[size_t{y / scale} * width + x / scale];
                    // Comparing packed bytes also checks that the new padding is zero.
                    ASSERT_EQ(scaled.bits, Pack(scaledWidth, scaledHeight, c.bitCount, blocks));
                    ASSERT_EQ(scaled.info, Info(scaledWidth, scaledHeight, c.bitCount));
                    // A scale of 1 must give back the input byte for byte, information block
                    // included.
                    if (scale == 1) {
                        EXPECT_EQ(scaled.info, info);
                        EXPECT_EQ(scaled.bits, bits);
                    }
                }
}

TEST(ScaleBitmap, AnImageSizeThatIsSetFollowsTheNewSize) {
    Bytes info = Info(5, 2, 4);
    const Bytes bits = Pack(5, 2, 4, std::vector<uint8_t>(10, 7));
    // Offset 20 is the information block's image-size field. A value set there must follow the
    // enlarged rows.
    Put(info, 20, static_cast<uint32_t>(bits.size()), 4);
    const Bitmap_t scaled = ScaleBitmap(info, bits, 3);
    EXPECT_EQ(testing_support::Le(scaled.info, 20, 4), scaled.bits.size());
    // 5 pixels at scale 3 make 15 pixels of 4 bits, which are 60 bits padded to 8 bytes; 2 rows at
    // scale 3 make 6 rows, so 48 bytes.
    EXPECT_EQ(scaled.bits.size(), 8u * 6);  // 15 pixels of 4 bits padded to 8 bytes, 6 rows
}

TEST(ScaleBitmap, RefusesWhatItCannotEnlargeWithAReason) {
    struct Case {
        std::string what;
        Bytes info, bits;
        uint32_t scale;
        std::string saying;
    };
    // Returns a changed copy, so each case starts from the unchanged block.
    const auto with = [](Bytes info, size_t at, uint32_t value, size_t size) {
        Put(info, at, value, size);
        return info;
    };
    const Bytes small = Info(3, 2, 8), smallBits = Pack(3, 2, 8, std::vector<uint8_t>(6, 1));
    // 2048 x 2048 one-bit pixels enlarged 8 times are 1 GiB as a colour image: the most there may be.
    const Bytes wide = Info(2048, 2049, 1), wideBits(256 * 2049, 0);
    const Case cases[] = {
        {"scale 0", small, smallBits, 0, "the scale must be 1 to 8, not 0"},
        {"scale 9", small, smallBits, 9, "not 9"},
        {"2 bits", with(small, 14, 2, 2), Bytes(8, 0), 2, "1, 4 or 8 bits"},
        {"24 bits", with(Info(3, 2, 8), 14, 24, 2), Bytes(24, 0), 2, "1, 4 or 8 bits"},
        {"compressed", with(small, 16, 1, 4), smallBits, 2, "uncompressed"},
        {"another header", with(small, 0, 108, 4), smallBits, 2, "bitmap"},
        {"short information", Bytes(small.begin(), small.begin() + 39), smallBits, 2, "bitmap"},
        {"palette short of its count", with(small, 32, 257, 4), smallBits, 2, "palette"},
        {"rows short of the size", small, Bytes(smallBits.begin(), smallBits.end() - 1), 2, "bitmap"},
        {"wider than a bitmap can say", Info(0x40000000, 0, 8), Bytes{}, 2, "1073741824 x 0 pixels cannot be enlarged 2 times"},
        {"past the limit", wide, wideBits, 8, "2048 x 2049 pixels cannot be enlarged 8 times: at 16384 x 16392"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ScaleBitmap(c.info, c.bits, c.scale);
            ADD_FAILURE() << "scaled";
        } catch (const ScaleError_t& e) {
            EXPECT_NE(std::string(e.what()).find(c.saying), std::string::npos) << e.what();
        }
    }
    // One row less is within it.
    const Bitmap_t largest = ScaleBitmap(Info(2048, 2048, 1), Bytes(256 * 2048, 0), 8);
    // 16384 x 16384 pixels at four bytes each is exactly kMaxScaledBytes, so reaching the limit is
    // allowed.
    EXPECT_EQ(4 * uint64_t{testing_support::Le(largest.info, 4, 4)} * testing_support::Le(largest.info, 8, 4),
              kMaxScaledBytes);
}

}  // namespace
}  // namespace app
