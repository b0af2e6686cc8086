// A plain RGB picture, the simulator's input and the picture the program is expected to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgb> pixels;  // row-major, top row first

    const Rgb& at(uint32_t x, uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
    Rgb& at(uint32_t x, uint32_t y) { return pixels[std::size_t{y} * width + x]; }

    friend bool operator==(const Picture&, const Picture&) = default;
};

// A blank picture of the given size, every pixel `fill`.
Picture MakePicture(uint32_t width, uint32_t height, Rgb fill = {});

// A deterministic test card: a border, colour bars, a grey ramp and a hue ramp, with an "F" in
// the top-left corner. The F has no symmetry, so a mirrored or rotated decode shows at a glance.
Picture DemoPicture(uint32_t width, uint32_t height);

// Marks a picture as frame `frame` of a moving sequence: a black square that travels along a
// band across the middle (a step of an eighth of its size per frame, back and forth), and the
// frame number in black digits on a white box in the bottom-right corner. Consecutive frames
// always differ, also after reduction to a two-colour palette. Too small a picture is left as
// it is.
void DrawFrameMarks(Picture& picture, uint32_t frame);

// Nearest-neighbour resize. An empty source gives a black picture; a source whose pixel count
// does not match its size throws std::invalid_argument.
Picture Resize(const Picture& source, uint32_t width, uint32_t height);

}  // namespace sim
