// The program's decoding against the simulated receiver's encoding, for every kind of screen.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "BitmapReader.h"
#include "SIM_Picture.h"
#include "SIM_Screen.h"
#include "app/APP_ScreenData.h"

namespace app {
namespace {

using Placement = sim::EncodeOptions::PalettePlacement;

// One product id for each distinct format in the table.
std::vector<uint16_t> OnePerFormat() {
    // Two ids share a format when layout, palette bits, palette pointer and conversion all match.
    // The palette is compared by address, not by content. insert's second is true only for the
    // first id of each combination, so ids keep the table's order.
    std::set<std::tuple<uint32_t, uint8_t, Palette*, uint32_t>> seen;
    std::vector<uint16_t> ids;
    for (const auto& [id, f] : ScreenFormatTable::instance().entries())
        if (seen.insert({f.recordLayout, f.paletteBits, f.palette, f.conversion}).second) ids.push_back(id);
    return ids;
}

testing_support::DecodedBitmap Capture(uint16_t model, const sim::ScreenTransfer& transfer) {
    const ScreenFormat format = *ScreenFormatTable::instance().lookup(model);
    // Record 0 is taken as the header, and the constructor throws if there is none.
    ScreenAssembly_t assembly(format, transfer.records.at(0));
    for (size_t i = 1; i < transfer.records.size(); ++i) {
        const bool complete = assembly.addRecord(transfer.records[i]).complete;
        // Only the last record may report the buffer complete, so no record before it is lost and
        // none is left over.
        EXPECT_EQ(complete, i + 1 == transfer.records.size()) << "record " << i;
    }
    ConvertScreenBuffer(assembly.buffer(), format.conversion);
    const Bitmap_t bitmap = BuildBitmap(assembly.buffer(), assembly.header(), format);
    return testing_support::ReadBitmap(bitmap.info, bitmap.bits);
}

void ExpectPicture(const testing_support::DecodedBitmap& got, const sim::Picture& expected) {
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    // Counts every wrong pixel but keeps the first one's index: wrong++ == 0 is true only the
    // first time.
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        const auto& e = expected.pixels[i];
        if (!(got.pixels[i] == testing_support::Colour{e.r, e.g, e.b}) && wrong++ == 0) first = i;
    }
    // Index to position, row-major: at width 1024, index 2050 is x 2, y 2.
    EXPECT_EQ(wrong, 0u) << "first wrong pixel at x " << first % got.width << ", y " << first / got.width;
}

TEST(ScreenRoundTrip, EveryFormatInEveryOrientation) {
    const auto models = OnePerFormat();
    // 12 formats × 2 transpositions × 2 mirrorings gives 48 round trips.
    ASSERT_EQ(models.size(), 12u);
    for (uint16_t model : models) {
        for (uint8_t transposed : {0, 1}) {
            for (uint8_t mirrored : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << "model " << model << " transposed " << int(transposed)
                                                  << " mirrored " << int(mirrored));
                sim::EncodeOptions options;
                options.transposed = transposed;
                options.mirrored = mirrored;
                // The picture is sized by DisplaySize with the same options the encoder gets, so
                // its size matches what the encoder produces.
                const auto size = sim::DisplaySize(model, options);
                const auto transfer = sim::EncodeScreen(model, sim::DemoPicture(size.width, size.height), options);
                ExpectPicture(Capture(model, transfer), transfer.expected);
            }
        }
    }
}

TEST(ScreenRoundTrip, RecordOrderChunkSizeAndPalettePlacementDoNotMatter) {
    struct Variant {
        size_t chunk;
        uint32_t seed;
        Placement placement;
        size_t paletteEntries;
        bool invertingMap;
    };
    const Variant variants[] = {
        {1, 0, Placement::BeforeData, 1, false},
        {240, 7, Placement::BetweenData, 5, true},
        {4093, 11, Placement::AfterData, 16, false},
        {1u << 20, 0, Placement::BetweenData, 64, true},
    };
    for (uint16_t model : OnePerFormat()) {
        for (const auto& v : variants) {
            SCOPED_TRACE(::testing::Message() << "model " << model << " chunk " << v.chunk << " seed " << v.seed);
            sim::EncodeOptions options;
            options.chunkSize = v.chunk;
            options.shuffleSeed = v.seed;
            options.palettePlacement = v.placement;
            options.paletteEntriesPerRecord = v.paletteEntries;
            // The inverting pixel map is requested only for layout 2 formats; for every other
            // format the variant runs without it.
            options.invertingPixelMap = v.invertingMap && ScreenFormatTable::instance().lookup(model)->recordLayout == 2;
            const auto size = sim::DisplaySize(model, options);
            const auto transfer = sim::EncodeScreen(model, sim::DemoPicture(size.width, size.height), options);
            ExpectPicture(Capture(model, transfer), transfer.expected);
        }
    }
}

}  // namespace
}  // namespace app
