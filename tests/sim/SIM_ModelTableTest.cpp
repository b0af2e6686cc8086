// The simulator's description of each model's display, held against the program's screen format
// table entry by entry: each is written on its own, so a wrong entry in either shows here.
#include <gtest/gtest.h>

#include <string>

#include "SIM_Screen.h"
#include "app/APP_ScreenFormat.h"

namespace sim {
namespace {

std::vector<Rgb> ColoursOf(const app::Palette& palette) {
    std::vector<Rgb> colours;
    for (uint32_t entry : palette.entries)
        colours.push_back({static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry)});
    return colours;
}

TEST(ModelTable, SimulatorAndProgramAgreeOnEveryModel) {
    const auto& program = app::ScreenFormatTable::instance().entries();
    std::vector<uint16_t> programIds;
    for (const auto& [id, format] : program) programIds.push_back(id);
    EXPECT_EQ(ScreenModels(), programIds);

    for (const auto& [id, format] : program) {
        SCOPED_TRACE("product " + std::to_string(id));
        ModelDisplay simulated;
        ASSERT_NO_THROW(simulated = ModelDescription(id));
        EXPECT_EQ(simulated.recordLayout, format.recordLayout);
        EXPECT_EQ(simulated.paletteBits, format.paletteBits);
        EXPECT_EQ(simulated.palette, format.palette->name);
        EXPECT_EQ(simulated.conversion, format.conversion);
        EXPECT_EQ(ModelGeometry(id).bitsPerPixel, format.paletteBits);
        // The fixed palettes, colour by colour; the others start black and come from the unit.
        const std::vector<Rgb> fixed = FixedPaletteColours(simulated.palette);
        if (format.palette->writable)
            EXPECT_TRUE(fixed.empty());
        else
            EXPECT_EQ(fixed, ColoursOf(*format.palette));
    }
}

TEST(ModelTable, ProductWithoutAScreenIsRefused) {
    uint16_t unknown = 1;
    while (app::ScreenFormatTable::instance().lookup(unknown)) ++unknown;
    EXPECT_THROW(ModelDescription(unknown), std::invalid_argument);
}

}  // namespace
}  // namespace sim
