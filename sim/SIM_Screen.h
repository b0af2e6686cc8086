// The screen side of a simulated receiver: its display memory for each model, and the screen data
// records (the payloads of packets of id 69) that carry it to the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "SIM_Picture.h"

namespace sim {

// How a model keeps its display memory, as the program sees it once the model's conversion has
// been applied. The memory is `rows` x `bytesPerRow` bytes; pixels are packed from the least
// significant bit up.
struct ScreenGeometry {
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t bytesPerRow = 0;
    uint32_t bitsPerPixel = 0;
    uint8_t transposed = 0;
    uint8_t mirrored = 0;
    // The part of the memory that shows the picture; the rest stays palette index 0.
    uint32_t firstColumn = 0;
    uint32_t contentColumns = 0;
    uint32_t firstRow = 0;
    uint32_t contentRows = 0;

    friend bool operator==(const ScreenGeometry&, const ScreenGeometry&) = default;
};

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

struct EncodeOptions {
    size_t chunkSize = 240;  // image bytes per data record
    // 0: data records in order. Otherwise they come in an order shuffled from this seed, but the
    // record that ends at the buffer's end always comes last, because it ends the transfer.
    uint32_t shuffleSeed = 0;
    enum class PalettePlacement { BeforeData, BetweenData, AfterData };
    // AfterData still puts the palette before the completing data record.
    PalettePlacement palettePlacement = PalettePlacement::BeforeData;
    size_t paletteEntriesPerRecord = 16;
    // Override the model's orientation flags; values other than 0 and 1 are sent as they are.
    std::optional<uint8_t> transposed;
    std::optional<uint8_t> mirrored;
    // Record layout 2 only: send the pixel map 15..0 and store every value inverted.
    bool invertingPixelMap = false;
    // Sent instead of the model's screen, as they are: a unit that lies about its display. The
    // transfer then expects no picture.
    std::optional<std::vector<std::vector<uint8_t>>> records;
};

struct ScreenTransfer {
    std::vector<std::vector<uint8_t>>
        records;  // payloads of the id-69 packets in order; first = header
    // The picture the program must show: width x height after orientation, top row first. Empty
    // when an orientation flag is neither 0 nor 1, since the program must refuse such a header.
    Picture expected;
    // The palette the program ends up with: the model's fixed one, or the colours sent.
    std::vector<Rgb> palette;
    // The buffer as the program holds it after the model's conversion.
    std::vector<uint8_t> displayMemory;
};

// How a model sends its screen: the width of the record type field and the header form
// (recordLayout 0 to 3), the palette it shows with (2^paletteBits entries, by name), and the
// conversion the program applies to what it received.
struct ModelDisplay {
    uint32_t recordLayout = 0;
    uint8_t paletteBits = 0;
    std::string_view palette;
    uint32_t conversion = 0;

    friend bool operator==(const ModelDisplay&, const ModelDisplay&) = default;
};

// Every product id that has a screen format, ascending.
std::vector<uint16_t> ScreenModels();

// Throws std::invalid_argument for a product without a screen.
ModelDisplay ModelDescription(uint16_t productId);

// The colours of a fixed palette by name; empty for the palettes the unit sends itself.
std::vector<Rgb> FixedPaletteColours(std::string_view name);

// The model's display memory layout. Throws std::invalid_argument for a product without a screen.
ScreenGeometry ModelGeometry(uint16_t productId);

// The size of the picture the program shows for this model, with the options' orientation.
Size DisplaySize(uint16_t productId, const EncodeOptions& options = {});

// Fits `source` to the model's display (nearest neighbour), reduces it to the model's palette and
// cuts the display memory, as the receiver sends it, into screen data records.
// Throws std::invalid_argument for an unknown product, a malformed picture or a zero chunk size.
ScreenTransfer EncodeScreen(uint16_t productId, const Picture& source,
                            const EncodeOptions& options = {});

}  // namespace sim
