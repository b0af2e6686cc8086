// Reads a bitmap (information block and pixel rows) back as colours, top row first, the way a
// viewer draws it. Written apart from the bitmap builder so that the two check each other.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace testing_support {

struct Colour {
    uint8_t red, green, blue;
    friend bool operator==(const Colour&, const Colour&) = default;
};

struct DecodedBitmap {
    uint32_t width = 0, height = 0, bitCount = 0, coloursUsed = 0;
    std::vector<Colour> pixels;  // row-major, top row first
    Colour at(uint32_t x, uint32_t y) const { return pixels.at(size_t{y} * width + x); }
};

inline uint32_t Le(std::span<const uint8_t> b, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint32_t{b[at + i]} << (8 * i);
    return v;
}

inline DecodedBitmap ReadBitmap(std::span<const uint8_t> info, std::span<const uint8_t> bits) {
    DecodedBitmap out;
    if (info.size() < 40 || Le(info, 0, 4) != 40) throw std::runtime_error("bad information header");
    out.width = Le(info, 4, 4);
    out.height = Le(info, 8, 4);
    out.bitCount = Le(info, 14, 2);
    out.coloursUsed = Le(info, 32, 4);
    if (info.size() != 40 + 4 * size_t{out.coloursUsed}) throw std::runtime_error("bad palette size");
    const size_t stride = ((size_t{out.width} * out.bitCount + 31) / 32) * 4;
    if (bits.size() != stride * out.height) throw std::runtime_error("bad pixel size");
    out.pixels.reserve(size_t{out.width} * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        const size_t row = size_t{out.height - 1 - y} * stride;  // bottom-up rows
        for (uint32_t x = 0; x < out.width; ++x) {
            const size_t bit = size_t{x} * out.bitCount;
            const unsigned shift = 8 - out.bitCount - static_cast<unsigned>(bit % 8);
            const unsigned index = (bits[row + bit / 8] >> shift) & ((1u << out.bitCount) - 1);
            if (index >= out.coloursUsed) throw std::runtime_error("pixel outside the palette");
            const size_t p = 40 + 4 * size_t{index};
            out.pixels.push_back(Colour{info[p + 2], info[p + 1], info[p]});
        }
    }
    return out;
}

}  // namespace testing_support
