// The ".bmp" file: a 14-byte file header, the information block and the pixel rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace app {

std::vector<uint8_t> BitmapFileBytes(std::span<const uint8_t> info, std::span<const uint8_t> bits);

// Writes the bytes to a file next to the target and renames it into place only once every byte
// is on disk, so a failed save leaves an earlier file of that name intact.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

// The bitmap as 0xAARRGGBB colours, top row first.
struct ColourImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
};
ColourImage BitmapColours(std::span<const uint8_t> info, std::span<const uint8_t> bits);

// Writes the file next to its target and renames it into place only when every byte is on
// disk, so a failed save leaves an earlier file of that name intact.
void WriteBitmapFile(const std::string& path, std::span<const uint8_t> info,
                     std::span<const uint8_t> bits);

}  // namespace app
