/*
 * Builds the table that gives each product id its screen format, and holds the six palettes those
 * formats point at. Each palette is a function-local static, so it is made on first call and every
 * format naming it shares the one object. The constructor expands a list of runs into one entry
 * per id; lookup returns a copy of the entry, whose palette pointer still refers to the shared
 * palette.
 */
#include "app/APP_ScreenFormat.h"

namespace app {
namespace {

Palette MakeFixed(const char* name, std::initializer_list<uint32_t> entries) {
    return Palette{name, false, entries};
}

// A run of product ids sharing one format: first, first + step, ...
struct FormatRun {
    uint16_t first;
    uint16_t count;
    uint16_t step;
    uint32_t recordLayout;
    uint8_t paletteBits;
    // A function rather than a palette pointer, because the address of a function-local static is
    // not a constant expression; calling it in the constructor also creates the palette.
    Palette& (*palette)();
    uint32_t conversion;
};

}  // namespace

Palette& MonoPalette() {
    static Palette palette = MakeFixed("MonoPalette", {PaletteEntry(255, 255, 255), PaletteEntry(0, 0, 0)});
    return palette;
}

Palette& GrayPalette() {
    static Palette palette = MakeFixed("GrayPalette",
        {PaletteEntry(255, 255, 255), PaletteEntry(192, 192, 192), PaletteEntry(128, 128, 128),
         PaletteEntry(0, 0, 0)});
    return palette;
}

Palette& StandardPalette16() {
    static Palette palette = MakeFixed("StandardPalette16",
        {PaletteEntry(0, 0, 0),       PaletteEntry(128, 0, 0),     PaletteEntry(0, 128, 0),
         PaletteEntry(128, 128, 0),   PaletteEntry(0, 0, 128),     PaletteEntry(128, 0, 128),
         PaletteEntry(0, 128, 128),   PaletteEntry(192, 192, 192), PaletteEntry(128, 128, 128),
         PaletteEntry(255, 0, 0),     PaletteEntry(0, 255, 0),     PaletteEntry(255, 255, 0),
         PaletteEntry(0, 0, 255),     PaletteEntry(255, 0, 255),   PaletteEntry(0, 255, 255),
         PaletteEntry(255, 255, 255)});
    return palette;
}

Palette& AlternatePalette16() {
    static Palette palette = MakeFixed("AlternatePalette16",
        {PaletteEntry(128, 128, 128), PaletteEntry(0, 0, 0),       PaletteEntry(0, 0, 128),
         PaletteEntry(0, 0, 255),     PaletteEntry(0, 128, 0),     PaletteEntry(0, 255, 0),
         PaletteEntry(0, 128, 128),   PaletteEntry(0, 255, 255),   PaletteEntry(128, 0, 0),
         PaletteEntry(255, 0, 0),     PaletteEntry(128, 128, 255), PaletteEntry(128, 255, 128),
         PaletteEntry(255, 128, 0),   PaletteEntry(255, 255, 0),   PaletteEntry(192, 192, 192),
         PaletteEntry(255, 255, 255)});
    return palette;
}

Palette& DevicePalette16() {
    // Starts as 16 zero entries and is marked writable; as one static object, whatever is written
    // to it stays for every later screen of every format that names it.
    static Palette palette{"DevicePalette16", true, std::vector<uint32_t>(16, 0)};
    return palette;
}

Palette& DevicePalette256() {
    static Palette palette{"DevicePalette256", true, std::vector<uint32_t>(256, 0)};
    return palette;
}

// Built on the first call; every later call returns the same table.
const ScreenFormatTable& ScreenFormatTable::instance() {
    static const ScreenFormatTable table;
    return table;
}

ScreenFormatTable::ScreenFormatTable() {
    static constexpr FormatRun kRuns[] = {
        {1024, 39, 3, 2, 4, StandardPalette16, 0},
        {200, 22, 5, 0, 1, MonoPalette, 4},
        {400, 16, 5, 0, 2, GrayPalette, 0},
        {1500, 10, 11, 3, 8, DevicePalette256, 0},
        {1700, 3, 11, 3, 4, DevicePalette16, 0},
        {1800, 2, 11, 3, 4, DevicePalette16, 3},
        {1200, 2, 7, 2, 4, StandardPalette16, 5},
        {600, 2, 7, 0, 4, AlternatePalette16, 0},
        {1900, 1, 1, 3, 4, DevicePalette16, 2},
        {520, 1, 1, 1, 2, GrayPalette, 1},
        {530, 1, 1, 1, 2, GrayPalette, 0},
        {310, 1, 1, 0, 1, MonoPalette, 0},
    };
    for (const auto& run : kRuns) {
        for (uint16_t i = 0; i < run.count; ++i) {
            // Computed in int and narrowed to 16 bits; the first run, for example, gives 1024,
            // 1027, ... up to 1024 + 38 * 3 = 1138.
            const auto id = static_cast<uint16_t>(run.first + i * run.step);
            const bool added =
                formats_.emplace(id, ScreenFormat{run.recordLayout, run.paletteBits, &run.palette(),
                                                  run.conversion})
                    .second;
            // Fails on an id that two runs both produce, so runs must not overlap; without it
            // emplace would silently keep the first format.
            glo::Check(added, GLO_WHERE);
        }
    }
}

glo::Optional_t<ScreenFormat> ScreenFormatTable::lookup(uint16_t productId) const {
    const auto found = formats_.find(productId);
    // An id that no run produces means the unit has no screen format.
    if (found == formats_.end()) return {};
    return found->second;
}

}  // namespace app
