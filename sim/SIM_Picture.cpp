#include "SIM_Picture.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace sim {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

void FillRect(Picture& picture, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb colour) {
    x1 = std::min(x1, picture.width);
    y1 = std::min(y1, picture.height);
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) picture.at(x, y) = colour;
    }
}

// Fully saturated hue, position 0 to 1535 around the colour wheel.
Rgb Hue(uint32_t position) {
    const auto rise = static_cast<uint8_t>(position % 256);
    const auto fall = static_cast<uint8_t>(255 - rise);
    switch (position / 256 % 6) {
        case 0: return {255, rise, 0};
        case 1: return {fall, 255, 0};
        case 2: return {0, 255, rise};
        case 3: return {0, fall, 255};
        case 4: return {rise, 0, 255};
        default: return {255, 0, fall};
    }
}

}  // namespace

Picture MakePicture(uint32_t width, uint32_t height, Rgb fill) {
    return Picture{width, height, std::vector<Rgb>(size_t{width} * height, fill)};
}

Picture DemoPicture(uint32_t width, uint32_t height) {
    Picture picture = MakePicture(width, height, kWhite);
    const uint32_t shorter = std::min(width, height);
    const uint32_t border = shorter >= 64 ? 2 : 1;
    if (shorter <= 2 * border) {
        FillRect(picture, 0, 0, width, height, kBlack);
        return picture;
    }
    FillRect(picture, 0, 0, width, border, kBlack);
    FillRect(picture, 0, height - border, width, height, kBlack);
    FillRect(picture, 0, 0, border, height, kBlack);
    FillRect(picture, width - border, 0, width, height, kBlack);

    const uint32_t left = border;
    const uint32_t top = border;
    const uint32_t innerWidth = width - 2 * border;
    const uint32_t innerHeight = height - 2 * border;
    const uint32_t barsEnd = top + innerHeight * 5 / 8;
    const uint32_t greyEnd = barsEnd + innerHeight * 3 / 16;
    static constexpr std::array<Rgb, 8> kBars = {{{255, 255, 255},
                                                  {255, 255, 0},
                                                  {0, 255, 255},
                                                  {0, 255, 0},
                                                  {255, 0, 255},
                                                  {255, 0, 0},
                                                  {0, 0, 255},
                                                  {0, 0, 0}}};
    for (uint32_t y = top; y < top + innerHeight; ++y) {
        for (uint32_t x = left; x < left + innerWidth; ++x) {
            const uint64_t along = x - left;
            Rgb colour;
            if (y < barsEnd) {
                colour = kBars[along * kBars.size() / innerWidth];
            } else if (y < greyEnd) {
                const auto level =
                    static_cast<uint8_t>(along * 255 / std::max<uint32_t>(1, innerWidth - 1));
                colour = {level, level, level};
            } else {
                colour = Hue(static_cast<uint32_t>(along * 1536 / innerWidth));
            }
            picture.at(x, y) = colour;
        }
    }

    // The F sits on a 7 x 7 grid of cells in a white box in the top-left corner.
    const uint32_t innerShorter = std::min(innerWidth, innerHeight);
    const uint32_t box = std::min(innerShorter, std::max<uint32_t>(7, innerShorter / 3));
    const uint32_t cell = box / 7;
    if (cell > 0) {
        FillRect(picture, left, top, left + 7 * cell, top + 7 * cell, kWhite);
        auto cells = [&](uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1) {
            FillRect(picture, left + c0 * cell, top + r0 * cell, left + c1 * cell, top + r1 * cell,
                     kBlack);
        };
        cells(2, 1, 3, 6);  // stem
        cells(2, 1, 5, 2);  // top bar
        cells(2, 3, 4, 4);  // middle bar
    }
    return picture;
}

Picture Resize(const Picture& source, uint32_t width, uint32_t height) {
    if (source.pixels.size() != size_t{source.width} * source.height) {
        throw std::invalid_argument("picture size does not match its pixels");
    }
    Picture result = MakePicture(width, height);
    if (source.width == 0 || source.height == 0) return result;
    for (uint32_t y = 0; y < height; ++y) {
        const auto sy =
            static_cast<uint32_t>((2 * uint64_t{y} + 1) * source.height / (2 * uint64_t{height}));
        for (uint32_t x = 0; x < width; ++x) {
            const auto sx =
                static_cast<uint32_t>((2 * uint64_t{x} + 1) * source.width / (2 * uint64_t{width}));
            result.at(x, y) = source.at(sx, sy);
        }
    }
    return result;
}

}  // namespace sim
