// What a simulated unit must send as the screen of frame N, made here from the picture and its
// frame marks rather than taken from the unit; and a reader for the screens the simulator
// program writes out.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "SIM_Picture.h"
#include "SIM_Screen.h"

namespace testing_support {

// The model's demo picture, with the marks of `frame` unless it stands still.
inline sim::ScreenTransfer ExpectedScreen(uint16_t model, uint32_t frame, bool still,
                                          const sim::EncodeOptions& options = {}) {
    const sim::Size size = sim::DisplaySize(model, options);
    sim::Picture picture = sim::DemoPicture(size.width, size.height);
    if (!still) sim::DrawFrameMarks(picture, frame);
    return sim::EncodeScreen(model, picture, options);
}

// A binary PPM of 8-bit samples; nothing for anything else.
inline std::optional<sim::Picture> ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint32_t width = 0, height = 0, maximum = 0;
    if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255) return std::nullopt;
    in.get();  // the one white-space character before the samples
    const std::string samples{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (samples.size() != std::size_t{width} * height * 3) return std::nullopt;
    sim::Picture picture = sim::MakePicture(width, height);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = {static_cast<uint8_t>(samples[3 * i]), static_cast<uint8_t>(samples[3 * i + 1]),
                             static_cast<uint8_t>(samples[3 * i + 2])};
    }
    return picture;
}

}  // namespace testing_support
