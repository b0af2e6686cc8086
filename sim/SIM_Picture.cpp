/*
 * Builds and edits the plain RGB pictures the simulator feeds in and compares against. A picture
 * is first allocated with one fill colour, then painted either as a test card or with a moving
 * square and a six-digit frame counter, and can be resampled to another size. Painting writes
 * half-open rectangles through FillRect, or single pixels through Picture::at, which indexes the
 * row-major pixel vector. Nothing keeps state between calls, so the same size and frame number
 * always give the same pixels.
 */
#include "SIM_Picture.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace sim {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Fills the half-open rectangle [x0, x1) by [y0, y1). Only the far edges are clipped to the
// picture; a start at or past the clipped end draws nothing, so callers may pass rectangles that
// overhang the right or bottom edge.
void FillRect(Picture& picture, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb colour) {
    x1 = std::min(x1, picture.width);
    y1 = std::min(y1, picture.height);
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) picture.at(x, y) = colour;
    }
}

// Fully saturated hue, position 0 to 1535 around the colour wheel.
Rgb Hue(uint32_t position) {
    // position / 256 picks one of six sextants, wrapping past 1535, and position % 256 ramps one
    // channel up or down within it; for example, 300 falls in sextant 1 with rise 44, giving {211,
    // 255, 0}.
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

// Digits 0 to 9 on a 3 x 5 grid, one row of three bits per entry, top row first.
constexpr std::array<std::array<uint8_t, 5>, 10> kDigits = {{{7, 5, 5, 5, 7},
                                                            {2, 6, 2, 2, 7},
                                                            {7, 1, 7, 4, 7},
                                                            {7, 1, 3, 1, 7},
                                                            {5, 5, 7, 1, 1},
                                                            {7, 4, 7, 1, 7},
                                                            {7, 4, 7, 5, 7},
                                                            {7, 1, 2, 2, 2},
                                                            {7, 5, 7, 5, 7},
                                                            {7, 5, 7, 1, 7}}};

}  // namespace

void DrawFrameMarks(Picture& picture, uint32_t frame) {
    const uint32_t shorter = std::min(picture.width, picture.height);
    // From 16 pixels up, side is never more than the width, so width - side below cannot wrap.
    if (shorter < 16) return;

    // The square: its position runs over a path there and back, so it never jumps.
    const uint32_t side = std::max<uint32_t>(8, shorter / 8);
    // step is at least 1 because side is at least 8, so the division by step is safe.
    const uint32_t step = side / 8;
    const uint32_t travel = (picture.width - side) / step;  // positions along the band
    if (travel > 0) {
        // A triangle wave over 2 * travel frames. With a 320 x 240 picture, side is 30, step 3 and
        // travel 96, so frame 100 gives phase 100, position 92 and x 276. Position never exceeds
        // travel, so the square's right edge stays inside the width.
        const uint32_t phase = frame % (2 * travel);
        const uint32_t position = phase < travel ? phase : 2 * travel - phase;
        const uint32_t x = position * step;
        const uint32_t y = (picture.height - side) / 2;
        FillRect(picture, x, y, x + side, y + side, kBlack);
    }

    // The number: six digits, each cell `scale` pixels, a cell of white around them.
    const std::string digits = [frame] {
        // Only the last six decimal digits show, left-padded with zeros: 1234567 prints as 234567
        // and 42 as 000042.
        std::string text = std::to_string(frame % 1000000);
        return std::string(6 - text.size(), '0') + text;
    }();
    // Each glyph takes four cells across (three lit plus a gap) after one leading cell, and seven
    // rows (five lit plus a margin above and below). At 240 pixels tall, scale is 4, giving a 100
    // x 28 box.
    const uint32_t scale = std::max<uint32_t>(1, shorter / 60);
    const uint32_t boxWidth = (static_cast<uint32_t>(digits.size()) * 4 + 1) * scale;
    const uint32_t boxHeight = 7 * scale;
    // If the box plus a one-pixel gap on each side does not fit, the counter is skipped, but the
    // square already drawn stays.
    if (boxWidth + 2 > picture.width || boxHeight + 2 > picture.height) return;
    const uint32_t left = picture.width - boxWidth - 1;
    const uint32_t top = picture.height - boxHeight - 1;
    FillRect(picture, left, top, left + boxWidth, top + boxHeight, kWhite);
    for (size_t i = 0; i < digits.size(); ++i) {
        const auto& glyph = kDigits[static_cast<size_t>(digits[i] - '0')];
        const uint32_t x0 = left + (static_cast<uint32_t>(i) * 4 + 1) * scale;
        for (uint32_t row = 0; row < 5; ++row) {
            for (uint32_t column = 0; column < 3; ++column) {
                // The value 4 in a row entry is the leftmost column and 1 the rightmost.
                if (!(glyph[row] & (4 >> column))) continue;
                const uint32_t x = x0 + column * scale;
                // row + 1 leaves the margin cell above the glyph.
                const uint32_t y = top + (row + 1) * scale;
                FillRect(picture, x, y, x + scale, y + scale, kBlack);
            }
        }
    }
}

// The pixel count is widened to size_t before multiplying, so large sizes do not wrap in 32 bits.
Picture MakePicture(uint32_t width, uint32_t height, Rgb fill) {
    return Picture{width, height, std::vector<Rgb>(size_t{width} * height, fill)};
}

Picture DemoPicture(uint32_t width, uint32_t height) {
    Picture picture = MakePicture(width, height, kWhite);
    const uint32_t shorter = std::min(width, height);
    // Pictures too small to hold any interior inside the border, zero-sized ones included, come
    // out all black; returning here also keeps the subtractions below from wrapping.
    const uint32_t border = shorter >= 64 ? 2 : 1;
    if (shorter <= 2 * border) {
        FillRect(picture, 0, 0, width, height, kBlack);
        return picture;
    }
    // Top, bottom, left and right strips, each border pixels thick.
    FillRect(picture, 0, 0, width, border, kBlack);
    FillRect(picture, 0, height - border, width, height, kBlack);
    FillRect(picture, 0, 0, border, height, kBlack);
    FillRect(picture, width - border, 0, width, height, kBlack);

    const uint32_t left = border;
    const uint32_t top = border;
    const uint32_t innerWidth = width - 2 * border;
    const uint32_t innerHeight = height - 2 * border;
    // Five eighths of the inner height are colour bars and the next three sixteenths a grey ramp;
    // the rest, including any rounding left over, is a hue ramp.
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
                // along is below innerWidth, so the index runs 0 to 7; on a 316-pixel interior,
                // along 40 gives 320 / 316 = 1, the second bar.
                colour = kBars[along * kBars.size() / innerWidth];
            } else if (y < greyEnd) {
                // Dividing by innerWidth - 1 makes the last column exactly 255; the max keeps a
                // one-pixel interior from dividing by zero.
                const auto level =
                    static_cast<uint8_t>(along * 255 / std::max<uint32_t>(1, innerWidth - 1));
                colour = {level, level, level};
            } else {
                // along * 1536 / innerWidth stays below 1536, so the ramp crosses the wheel once.
                colour = Hue(static_cast<uint32_t>(along * 1536 / innerWidth));
            }
            picture.at(x, y) = colour;
        }
    }

    // The F sits on a 7 x 7 grid of cells in a white box in the top-left corner.
    const uint32_t innerShorter = std::min(innerWidth, innerHeight);
    // A third of the shorter inner side, at least 7, but never more than the interior. With
    // innerShorter 236, box is 78 and cell 11, so the F sits in a 77-pixel square. Interiors
    // narrower than 7 give cell 0 and no F.
    const uint32_t box = std::min(innerShorter, std::max<uint32_t>(7, innerShorter / 3));
    const uint32_t cell = box / 7;
    if (cell > 0) {
        FillRect(picture, left, top, left + 7 * cell, top + 7 * cell, kWhite);
        auto cells = [&](uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1) {
            FillRect(picture, left + c0 * cell, top + r0 * cell, left + c1 * cell, top + r1 * cell,
                     kBlack);
        };
        // Cell ranges are half-open: the stem is column 2, rows 1 to 5; the bars run along row 1
        // to column 4 and along row 3 to column 3.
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
    // The result is allocated first, so an empty source still yields a picture of the requested
    // size, all black.
    if (source.width == 0 || source.height == 0) return result;
    for (uint32_t y = 0; y < height; ++y) {
        // Samples at pixel centres: sy = (2y + 1) * source.height / (2 * height), always below
        // source.height. Shrinking 240 rows to 100, row 0 reads source row 1 and row 99 reads row
        // 238. The 64-bit arithmetic keeps the products from overflowing.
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
