// Per-model layout of the screen data a receiver sends, and the six palettes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "glo/GLO_Optional.h"

namespace app {

// An array of 32-bit palette entries, each blue + 256 * green + 65536 * red.
struct Palette {
    std::string name;
    bool writable;  // filled by the receiver's palette records; the others never change
    std::vector<uint32_t> entries;
};

// The six palettes, shared by every format that names them; they live as long as the program.
Palette& MonoPalette();
Palette& GrayPalette();
Palette& StandardPalette16();
Palette& AlternatePalette16();
Palette& DevicePalette16();
Palette& DevicePalette256();

constexpr uint32_t PaletteEntry(uint8_t red, uint8_t green, uint8_t blue) {
    return blue + 256u * green + 65536u * red;
}

struct ScreenFormat {
    uint32_t recordLayout;  // 0 to 3: width of the record type field and the header form
    uint8_t paletteBits;    // 1, 2, 4 or 8
    Palette* palette;
    uint32_t conversion;    // 0 to 5, applied to the image buffer after the last record

    friend bool operator==(const ScreenFormat&, const ScreenFormat&) = default;
};

class ScreenFormatTable {
public:
    static const ScreenFormatTable& instance();

    // The unit's format, or absent when the unit cannot send its screen.
    glo::Optional_t<ScreenFormat> lookup(uint16_t productId) const;

    // Every entry, ascending by product id.
    const std::map<uint16_t, ScreenFormat>& entries() const { return formats_; }

private:
    ScreenFormatTable();
    std::map<uint16_t, ScreenFormat> formats_;
};

}  // namespace app
