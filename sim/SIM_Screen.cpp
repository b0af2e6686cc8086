/*
 * Simulates a receiver sending its screen. For a product id, it looks up a fixed table of display
 * models and fits a source picture to that model's stored pixel grid. It then chooses a palette,
 * packs palette indices into display memory, and undoes the program's memory conversion to get the
 * bytes a receiver sends. Those bytes are cut into a header, data and palette records. Alongside
 * the records, EncodeScreen returns the picture the program is expected to show, built from the
 * same array of indices that filled memory. Options can override the orientation, shuffle data
 * records, resize records, move palette records or supply the records outright.
 */
#include "SIM_Screen.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <stdexcept>
#include <string_view>
#include <unordered_map>


namespace sim {
namespace {

// One kind of receiver: how its records and palette are described, the layout of its stored pixel
// grid, and the product ids that share them.
struct Model {
    ModelDisplay display;
    ScreenGeometry geometry;
    std::vector<uint16_t> productIds;
};

// Geometry with no offset and content spanning all columns and rows of the stored grid.
constexpr ScreenGeometry Whole(uint32_t columns, uint32_t rows, uint32_t bytesPerRow,
                               uint32_t bitsPerPixel, uint8_t transposed, uint8_t mirrored) {
    return {columns, rows, bytesPerRow, bitsPerPixel, transposed, mirrored, 0, columns, 0, rows};
}

// The receivers whose screen can be fetched, one display per kind of model, as the protocol
// describes them; the program keeps a table of its own. Some rows end in spare bits, which a
// receiver leaves as whatever its memory held; the program must not show them.
const Model kModels[] = {
    {{2, 4, "StandardPalette16", 0},
     Whole(160, 240, 80, 4, 0, 1),
     {1024, 1027, 1030, 1033, 1036, 1039, 1042, 1045, 1048, 1051, 1054, 1057, 1060,
      1063, 1066, 1069, 1072, 1075, 1078, 1081, 1084, 1087, 1090, 1093, 1096, 1099,
      1102, 1105, 1108, 1111, 1114, 1117, 1120, 1123, 1126, 1129, 1132, 1135, 1138}},
    {{0, 1, "MonoPalette", 4},
     Whole(100, 160, 13, 1, 1, 0),
     {200, 205, 210, 215, 220, 225, 230, 235, 240, 245, 250,
      255, 260, 265, 270, 275, 280, 285, 290, 295, 300, 305}},
    {{0, 2, "GrayPalette", 0},
     Whole(150, 100, 38, 2, 0, 0),
     {400, 405, 410, 415, 420, 425, 430, 435, 440, 445, 450, 455, 460, 465, 470, 475}},
    {{3, 8, "DevicePalette256", 0},
     Whole(480, 320, 480, 8, 1, 1),
     {1500, 1511, 1522, 1533, 1544, 1555, 1566, 1577, 1588, 1599}},
    {{3, 4, "DevicePalette16", 0}, Whole(176, 220, 88, 4, 0, 1), {1700, 1711, 1722}},
    // The frame buffer is 256 rows of 204 bytes; the program keeps rows 19 to 252, bytes 42 to
    // 201 of it, moved to the top of its buffer behind 44 blank bytes a row.
    {{3, 4, "DevicePalette16", 3}, {408, 256, 204, 4, 0, 1, 88, 320, 0, 234}, {1800, 1811}},
    {{2, 4, "StandardPalette16", 5}, Whole(158, 200, 80, 4, 0, 0), {1200, 1207}},
    {{0, 4, "AlternatePalette16", 0}, Whole(120, 180, 60, 4, 1, 0), {600, 607}},
    {{3, 4, "DevicePalette16", 2}, Whole(220, 176, 110, 4, 0, 1), {1900}},
    {{1, 2, "GrayPalette", 1}, Whole(160, 120, 40, 2, 1, 1), {520}},
    {{1, 2, "GrayPalette", 0}, Whole(122, 90, 32, 2, 0, 0), {530}},
    {{0, 1, "MonoPalette", 0}, Whole(84, 48, 12, 1, 0, 1), {310}},
};

// The frame buffer shape that conversion 3 requires, 256 rows of 204 bytes, as the cropped model's
// geometry gives.
constexpr uint32_t kCropRows = 256;
constexpr uint32_t kCropBytesPerRow = 204;
// For conversion 2, the number of bytes at the end of memory that the program zeroes and the
// receiver sends as junk.
constexpr size_t kZeroedTail = 28;

// Colours of the named fixed palettes, listed in palette-index order. Unknown names, including
// both device palettes, give an empty list that lives for the whole run.
const std::vector<Rgb>& FixedPalette(std::string_view name) {
    static const std::map<std::string_view, std::vector<Rgb>> kPalettes = {
        {"MonoPalette", {{255, 255, 255}, {0, 0, 0}}},
        {"GrayPalette", {{255, 255, 255}, {192, 192, 192}, {128, 128, 128}, {0, 0, 0}}},
        {"StandardPalette16",
         {{0, 0, 0},
          {128, 0, 0},
          {0, 128, 0},
          {128, 128, 0},
          {0, 0, 128},
          {128, 0, 128},
          {0, 128, 128},
          {192, 192, 192},
          {128, 128, 128},
          {255, 0, 0},
          {0, 255, 0},
          {255, 255, 0},
          {0, 0, 255},
          {255, 0, 255},
          {0, 255, 255},
          {255, 255, 255}}},
        {"AlternatePalette16",
         {{128, 128, 128},
          {0, 0, 0},
          {0, 0, 128},
          {0, 0, 255},
          {0, 128, 0},
          {0, 255, 0},
          {0, 128, 128},
          {0, 255, 255},
          {128, 0, 0},
          {255, 0, 0},
          {128, 128, 255},
          {128, 255, 128},
          {255, 128, 0},
          {255, 255, 0},
          {192, 192, 192},
          {255, 255, 255}}},
    };
    static const std::vector<Rgb> kNone;
    const auto found = kPalettes.find(name);
    return found == kPalettes.end() ? kNone : found->second;
}

bool IsDevicePalette(std::string_view name) {
    return name == "DevicePalette16" || name == "DevicePalette256";
}

// Linear search returning the first model listing the id; an unlisted id throws
// std::invalid_argument, so each lookup by product id below throws on an unknown product.
const Model& FindModel(uint16_t productId) {
    for (const Model& model : kModels)
        for (uint16_t id : model.productIds)
            if (id == productId) return model;
    throw std::invalid_argument("no screen on product " + std::to_string(productId));
}

// Filler for bytes the program throws away; never zero, so that a byte that should have been
// dropped shows up.
uint8_t Junk(size_t position) {
    // Multiplies the position, keeps the top byte of the 32-bit product and sets bits 0 and 7,
    // which makes the result non-zero; the same position always gives the same byte.
    return static_cast<uint8_t>(((static_cast<uint32_t>(position) * 2654435761u) >> 24) | 0x81);
}

// Mirrors the bit order, bit 0 going to bit 7: 0x01 becomes 0x80 and 0x06 becomes 0x60.
uint8_t ReverseBits(uint8_t value) {
    uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        result = static_cast<uint8_t>((result << 1) | ((value >> bit) & 1));
    }
    return result;
}

// 0xAB becomes 0xBA; the cast drops the bits shifted past bit 7.
uint8_t SwapNibbles(uint8_t value) {
    return static_cast<uint8_t>((value << 4) | (value >> 4));
}

// Where the program puts stored column c of stored row r: x from the left, y from the bottom.
void Place(uint32_t c, uint32_t r, uint32_t columns, uint32_t rows, uint8_t transposed,
           uint8_t mirrored, uint32_t& x, uint32_t& y) {
    // Unmirrored, stored column 0 lands at the right edge and stored row 0 at the bottom;
    // mirrored, column 0 is at the left and row 0 at the top. Transposed swaps the roles so that
    // rows run along x. With 160 columns and 240 rows, mirrored and untransposed, c 0 and r 0 give
    // x 0, y 239: the top-left corner.
    if (!transposed) {
        x = mirrored ? c : columns - 1 - c;
        y = mirrored ? rows - 1 - r : r;
    } else {
        x = mirrored ? rows - 1 - r : r;
        y = mirrored ? columns - 1 - c : c;
    }
}

// Packs a colour into 24 bits for map keys; BuildDevicePalette unpacks keys with the same shifts.
uint32_t Key(Rgb colour) {
    return (uint32_t{colour.r} << 16) | (uint32_t{colour.g} << 8) | colour.b;
}

// Squared RGB distance, at most 3 * 255 * 255 = 195075, so int does not overflow.
uint32_t Distance(Rgb a, Rgb b) {
    const int dr = a.r - b.r;
    const int dg = a.g - b.g;
    const int db = a.b - b.b;
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

struct ColourCount {
    Rgb colour;
    uint64_t count;
};

uint8_t Channel(Rgb colour, int channel) {
    return channel == 0 ? colour.r : channel == 1 ? colour.g : colour.b;
}

// The receiver's own colours for a picture: every colour it uses when they fit, otherwise a
// median cut of them. Spare entries get a grey ramp, so that none of them is left black.
std::vector<Rgb> BuildDevicePalette(const Picture& picture, size_t size) {
    // std::map keeps the distinct colours in ascending key order, which fixes the tie order for
    // the stable sorts below.
    std::map<uint32_t, uint64_t> counts;
    for (const Rgb& pixel : picture.pixels) ++counts[Key(pixel)];
    std::vector<ColourCount> colours;
    colours.reserve(counts.size());
    for (const auto& [key, count] : counts) {
        colours.push_back({{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
                            static_cast<uint8_t>(key)},
                           count});
    }

    std::vector<Rgb> palette;
    // When every distinct colour fits, the most-used come first, and ties keep key order.
    if (colours.size() <= size) {
        std::stable_sort(
            colours.begin(), colours.end(),
            [](const ColourCount& a, const ColourCount& b) { return a.count > b.count; });
        for (const auto& entry : colours) palette.push_back(entry.colour);
    } else {
        struct Box {
            size_t begin, end;
        };
        // Median cut: each box is a range of indices into colours, and the boxes together cover
        // the list, so splitting a box reorders only its own range.
        std::vector<Box> boxes = {{0, colours.size()}};
        // Returns the largest channel spread in the box and sets channel to that channel; ties go
        // to the lower channel, red before green before blue.
        auto widest = [&](const Box& box, int& channel) {
            int best = -1;
            for (int ch = 0; ch < 3; ++ch) {
                uint8_t low = 255, high = 0;
                for (size_t i = box.begin; i < box.end; ++i) {
                    low = std::min(low, Channel(colours[i].colour, ch));
                    high = std::max(high, Channel(colours[i].colour, ch));
                }
                if (high - low > best) {
                    best = high - low;
                    channel = ch;
                }
            }
            return best;
        };
        // Each pass splits the box with the widest spread, the earliest on ties, until there are
        // size boxes. With more distinct colours than boxes, some box always holds two or more
        // colours to split.
        while (boxes.size() < size) {
            size_t chosen = boxes.size();
            int chosenChannel = 0;
            int chosenRange = 0;
            for (size_t i = 0; i < boxes.size(); ++i) {
                int channel = 0;
                const int range = widest(boxes[i], channel);
                if (range > chosenRange) {
                    chosen = i;
                    chosenRange = range;
                    chosenChannel = channel;
                }
            }
            if (chosen == boxes.size()) break;  // every box holds a single colour
            const Box box = boxes[chosen];
            const auto first = colours.begin() + static_cast<std::ptrdiff_t>(box.begin);
            const auto last = colours.begin() + static_cast<std::ptrdiff_t>(box.end);
            std::stable_sort(first, last, [&](const ColourCount& a, const ColourCount& b) {
                return Channel(a.colour, chosenChannel) < Channel(b.colour, chosenChannel);
            });
            uint64_t total = 0;
            for (auto it = first; it != last; ++it) total += it->count;
            uint64_t running = 0;
            // Splits at the count-weighted median without leaving either half empty. For counts 1,
            // 1 and 10 (total 12), half is never reached before the last colour, so the split
            // falls after the second colour, giving boxes of two colours and one.
            size_t split = box.begin + 1;
            for (size_t i = box.begin; i + 1 < box.end; ++i) {
                running += colours[i].count;
                split = i + 1;
                if (2 * running >= total) break;
            }
            boxes[chosen] = {box.begin, split};
            boxes.push_back({split, box.end});
        }
        for (const Box& box : boxes) {
            uint64_t sum[3] = {0, 0, 0};
            uint64_t total = 0;
            for (size_t i = box.begin; i < box.end; ++i) {
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += Channel(colours[i].colour, ch) * colours[i].count;
                total += colours[i].count;
            }
            // Each entry is its box's count-weighted mean, rounded to nearest; total is never zero
            // because every box holds at least one colour.
            auto mean = [&](int ch) { return static_cast<uint8_t>((sum[ch] + total / 2) / total); };
            palette.push_back({mean(0), mean(1), mean(2)});
        }
    }
    // Pads with greys falling from 255 but never reaching 0; with 16 entries and 5 colours, entry
    // 5 is 176 and entry 15 is 16.
    for (size_t i = palette.size(); i < size; ++i) {
        const auto level = static_cast<uint8_t>(255 - i * 255 / size);
        palette.push_back({level, level, level});
    }
    return palette;
}

// Maps a colour to the index of the nearest palette entry, the lowest index on ties, and remembers
// the answer per colour. It holds a reference, so the palette must outlive it.
class NearestColour {
public:
    explicit NearestColour(const std::vector<Rgb>& palette) : palette_(palette) {}

    uint8_t operator()(Rgb colour) {
        // try_emplace inserts a placeholder only for a colour not seen before; added tells whether
        // the search must run.
        const auto [found, added] = cache_.try_emplace(Key(colour), 0);
        if (added) {
            size_t best = 0;
            for (size_t i = 1; i < palette_.size(); ++i) {
                if (Distance(colour, palette_[i]) < Distance(colour, palette_[best])) best = i;
            }
            found->second = static_cast<uint8_t>(best);
        }
        return found->second;
    }

private:
    const std::vector<Rgb>& palette_;
    std::unordered_map<uint32_t, uint8_t> cache_;
};

// The receiver sends its memory before the program's conversion; this undoes that conversion.
std::vector<uint8_t> AsSent(uint32_t conversion, const std::vector<uint8_t>& memory) {
    const size_t length = memory.size();
    std::vector<uint8_t> sent(length);
    switch (conversion) {
        case 0: return memory;
        // Conversion 1: the program's memory holds the even sent bytes in its first half and the
        // odd ones in its second. For memory m0 to m7, the receiver sends m0 m4 m1 m5 m2 m6 m3 m7.
        case 1:
            if (length % 4 != 0)
                throw std::logic_error("interleaved memory must be a multiple of 4");
            for (size_t i = 0; i < length / 2; ++i) {
                sent[2 * i] = memory[i];
                sent[2 * i + 1] = memory[length / 2 + i];
            }
            return sent;
        // Conversion 2: the receiver sends its last bytes as junk, and the program zeroes them, so
        // memory already ends in zeros.
        case 2:
            if (length < kZeroedTail) throw std::logic_error("memory shorter than its status tail");
            sent = memory;
            for (size_t i = length - kZeroedTail; i < length; ++i) sent[i] = Junk(i);
            return sent;
        // Conversion 3: sent rows 19 to 252, bytes 42 to 201, come from memory rows 0 to 233,
        // bytes 44 to 203, with nibbles swapped; everything else is junk. For example, sent row 19
        // byte 42 is SwapNibbles(memory[44]).
        case 3:
            if (length != size_t{kCropRows} * kCropBytesPerRow) {
                throw std::logic_error("cropped memory must be 256 rows of 204 bytes");
            }
            for (size_t i = 0; i < length; ++i) sent[i] = Junk(i);
            for (size_t row = 19; row <= 252; ++row) {
                for (size_t byte = 42; byte <= 201; ++byte) {
                    sent[row * kCropBytesPerRow + byte] =
                        SwapNibbles(memory[(row - 19) * kCropBytesPerRow + 44 + (byte - 42)]);
                }
            }
            return sent;
        // Conversion 4 reverses the bits within each byte; conversion 5 also reverses the byte
        // order, turning the whole buffer around bit by bit.
        case 4:
            for (size_t i = 0; i < length; ++i) sent[i] = ReverseBits(memory[i]);
            return sent;
        case 5:
            for (size_t i = 0; i < length; ++i) sent[i] = ReverseBits(memory[length - 1 - i]);
            return sent;
        default: throw std::logic_error("unknown conversion " + std::to_string(conversion));
    }
}

// Width in bytes of a record's type field: 2 for layout 0, 1 for layout 1, and 4 for any other.
size_t TypeWidth(uint32_t recordLayout) {
    return recordLayout == 0 ? 2 : recordLayout == 1 ? 1 : 4;
}

// Appends the low width bytes of value, least significant first.
void PutNumber(std::vector<uint8_t>& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Layouts 0 and 1 give the type field and eight 2-byte values, 18 and 17 bytes in all. Any other
// layout gives four flag bytes, four 4-byte values and the 16-byte pixel map, 40 bytes. Transposed
// and mirrored go in as passed, including values above 1.
std::vector<uint8_t> HeaderRecord(uint32_t recordLayout, const ScreenGeometry& geometry,
                                  uint8_t transposed, uint8_t mirrored,
                                  const std::array<uint8_t, 16>& pixelMap) {
    std::vector<uint8_t> record;
    PutNumber(record, 0, TypeWidth(recordLayout));
    if (recordLayout <= 1) {
        for (const uint32_t value :
             {uint32_t{transposed}, uint32_t{mirrored}, 0u, 0u, geometry.bytesPerRow,
              geometry.bitsPerPixel, geometry.columns, geometry.rows}) {
            PutNumber(record, value, 2);
        }
    } else {
        record.insert(record.end(), {transposed, mirrored, 0, 0});
        for (const uint32_t value :
             {geometry.bytesPerRow, geometry.bitsPerPixel, geometry.columns, geometry.rows}) {
            PutNumber(record, value, 4);
        }
        record.insert(record.end(), pixelMap.begin(), pixelMap.end());
    }
    return record;
}

// The type, then a 4-byte field; data records put their byte offset there, and palette records put
// 0.
std::vector<uint8_t> RecordStart(uint32_t recordLayout, uint32_t type, uint32_t field) {
    std::vector<uint8_t> record;
    PutNumber(record, type, TypeWidth(recordLayout));
    PutNumber(record, field, 4);
    return record;
}

}  // namespace

// Every product id that has a screen, sorted ascending.
std::vector<uint16_t> ScreenModels() {
    std::vector<uint16_t> ids;
    for (const Model& model : kModels) ids.insert(ids.end(), model.productIds.begin(), model.productIds.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

ModelDisplay ModelDescription(uint16_t productId) { return FindModel(productId).display; }

// Returns a copy, which is empty for an unknown or device palette name.
std::vector<Rgb> FixedPaletteColours(std::string_view name) { return FixedPalette(name); }

ScreenGeometry ModelGeometry(uint16_t productId) {
    return FindModel(productId).geometry;
}

// The size of the picture the program shows, after option overrides. An orientation value above 1
// gives a default Size, matching EncodeScreen leaving expected unfilled.
Size DisplaySize(uint16_t productId, const EncodeOptions& options) {
    const ScreenGeometry geometry = ModelGeometry(productId);
    const uint8_t transposed = options.transposed.value_or(geometry.transposed);
    const uint8_t mirrored = options.mirrored.value_or(geometry.mirrored);
    if (transposed > 1 || mirrored > 1) return {};
    return transposed ? Size{geometry.rows, geometry.columns}
                      : Size{geometry.columns, geometry.rows};
}

ScreenTransfer EncodeScreen(uint16_t productId, const Picture& source,
                            const EncodeOptions& options) {
    if (source.pixels.size() != size_t{source.width} * source.height) {
        throw std::invalid_argument("picture size does not match its pixels");
    }
    // A zero chunk size would keep the data loop below from ever advancing.
    if (options.chunkSize == 0 || options.paletteEntriesPerRecord == 0) {
        throw std::invalid_argument("records must carry at least one byte and one palette entry");
    }
    // The product is looked up before the records override, so an unknown id throws even then.
    const Model& model = FindModel(productId);
    // Given records are returned untouched, with no palette, memory or expected picture.
    if (options.records) {
        ScreenTransfer told;
        told.records = *options.records;
        return told;
    }
    const ScreenGeometry& geometry = model.geometry;
    const uint8_t transposed = options.transposed.value_or(geometry.transposed);
    const uint8_t mirrored = options.mirrored.value_or(geometry.mirrored);
    const bool orientable = transposed <= 1 && mirrored <= 1;
    // A header the program must refuse still carries a whole picture, laid out as usual.
    const uint8_t layoutTransposed = orientable ? transposed : geometry.transposed;
    const uint8_t layoutMirrored = orientable ? mirrored : geometry.mirrored;

    // Content is sized upright: when transposed, contentRows becomes the width.
    const Size content = layoutTransposed ? Size{geometry.contentRows, geometry.contentColumns}
                                          : Size{geometry.contentColumns, geometry.contentRows};
    const Picture fitted = Resize(source, content.width, content.height);

    ScreenTransfer transfer;
    const bool device = IsDevicePalette(model.display.palette);
    // Device models get a palette fitted to this picture, with 1 << paletteBits entries; every
    // other model uses its fixed table.
    transfer.palette = device ? BuildDevicePalette(fitted, size_t{1} << model.display.paletteBits)
                              : FixedPalette(model.display.palette);

    // Only layout 2 headers carry a pixel map, which the program applies to each stored value;
    // unmap is its inverse, used to store raw values that map back to the wanted index.
    const bool mapped = model.display.recordLayout == 2;
    std::array<uint8_t, 16> pixelMap{};  // all zero where the program ignores it
    std::array<uint8_t, 16> unmap{};
    if (mapped) {
        for (uint8_t v = 0; v < 16; ++v) {
            pixelMap[v] = static_cast<uint8_t>(options.invertingPixelMap ? 15 - v : v);
            unmap[pixelMap[v]] = v;
        }
    }
    // Padding takes the index that a zero raw value maps to, so blank bits in memory stay zero;
    // with the inverting map, blank is 15, stored as 0.
    const uint8_t blank = mapped ? pixelMap[0] : 0;

    // The palette index the program must end up with for every stored pixel.
    const uint32_t columns = geometry.columns;
    const uint32_t rows = geometry.rows;
    std::vector<uint8_t> shown(size_t{rows} * columns, blank);
    NearestColour nearest(transfer.palette);
    // Content pixel (c, r) sits at firstColumn + c, firstRow + r in the stored grid. Place gives
    // its spot in the upright content, and y is flipped because Place counts from the bottom.
    for (uint32_t r = 0; r < geometry.contentRows; ++r) {
        for (uint32_t c = 0; c < geometry.contentColumns; ++c) {
            uint32_t x = 0;
            uint32_t y = 0;
            Place(c, r, geometry.contentColumns, geometry.contentRows, layoutTransposed,
                  layoutMirrored, x, y);
            shown[size_t{geometry.firstRow + r} * columns + geometry.firstColumn + c] =
                nearest(fitted.at(x, content.height - 1 - y));
        }
    }

    const size_t length = size_t{rows} * geometry.bytesPerRow;
    const uint32_t bits = geometry.bitsPerPixel;
    auto byteOf = [&](uint32_t r, uint32_t c) {
        return size_t{r} * geometry.bytesPerRow + size_t{c} * bits / 8;
    };
    if (model.display.conversion == 2) {
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < columns; ++c) {
                // A pixel whose byte falls in the zeroed tail must show as blank, since the
                // program clears those bytes.
                if (byteOf(r, c) + kZeroedTail >= length) shown[size_t{r} * columns + c] = blank;
            }
        }
    }

    std::vector<uint8_t>& memory = transfer.displayMemory;
    memory.assign(length, 0);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const uint8_t index = shown[size_t{r} * columns + c];
            const uint8_t raw = mapped ? unmap[index] : index;
            // Pixels pack from the least significant bits up: with 4 bits, even columns fill the
            // low nibble; with 2 bits, column 5 lands in byte 1 at shift 2.
            memory[byteOf(r, c)] |= static_cast<uint8_t>(raw << (size_t{c} * bits % 8));
        }
        // Spare bits at the end of a row hold leftovers.
        if (model.display.conversion != 3) {
            // Only bits past the last pixel get junk; 100 one-bit columns in 13-byte rows give
            // byte 12 junk from bit 4 up, mask 0xF0. Conversion 3 skips this, as AsSent fills
            // everything outside its kept window with junk.
            const size_t usedBits = size_t{columns} * bits;
            for (size_t byte = usedBits / 8; byte < geometry.bytesPerRow; ++byte) {
                const size_t firstSpare = byte == usedBits / 8 ? usedBits % 8 : 0;
                const auto spare = static_cast<uint8_t>(0xFF << firstSpare);
                const size_t at = size_t{r} * geometry.bytesPerRow + byte;
                memory[at] = static_cast<uint8_t>(memory[at] | (Junk(at) & spare));
            }
        }
    }
    // Memory now matches the program's after it zeroes the tail; AsSent puts junk back into the
    // sent copy.
    if (model.display.conversion == 2) std::fill(memory.end() - kZeroedTail, memory.end(), uint8_t{0});
    const std::vector<uint8_t> sent = AsSent(model.display.conversion, memory);

    // expected covers the whole stored grid, padding included, in the requested orientation,
    // coloured from the same indices that filled memory.
    if (orientable) {
        const Size size = transposed ? Size{rows, columns} : Size{columns, rows};
        transfer.expected = MakePicture(size.width, size.height);
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < columns; ++c) {
                uint32_t x = 0;
                uint32_t y = 0;
                Place(c, r, columns, rows, transposed, mirrored, x, y);
                transfer.expected.at(x, size.height - 1 - y) =
                    transfer.palette[shown[size_t{r} * columns + c]];
            }
        }
    }

    // Records: the header, then data and palette records as the options arrange them.
    std::vector<std::vector<uint8_t>> data;
    // Consecutive chunks of the sent bytes, each tagged with its offset; 19200 bytes in 4096-byte
    // chunks make five records, the last holding 2816 bytes.
    for (size_t offset = 0; offset < length; offset += options.chunkSize) {
        const size_t end = std::min(length, offset + options.chunkSize);
        auto record = RecordStart(model.display.recordLayout, 1, static_cast<uint32_t>(offset));
        record.insert(record.end(), sent.begin() + static_cast<std::ptrdiff_t>(offset),
                      sent.begin() + static_cast<std::ptrdiff_t>(end));
        data.push_back(std::move(record));
    }
    // A seed of 0 keeps the order; the loop starts at size - 2, so the last data record never
    // moves.
    if (options.shuffleSeed != 0 && data.size() > 2) {
        // Fisher-Yates on the generator's raw output, so the order is the same on every platform.
        std::mt19937 random(options.shuffleSeed);
        for (size_t i = data.size() - 2; i > 0; --i) {
            std::swap(data[i], data[random() % (i + 1)]);
        }
    }

    std::vector<std::vector<uint8_t>> palette;
    // Palette records go out only for device palettes, each entry as three bytes in blue, green,
    // red order; 256 entries at 100 per record make records of 100, 100 and 56.
    if (device) {
        for (size_t first = 0; first < transfer.palette.size();
             first += options.paletteEntriesPerRecord) {
            const size_t end =
                std::min(transfer.palette.size(), first + options.paletteEntriesPerRecord);
            auto record = RecordStart(model.display.recordLayout, 2, 0);
            for (size_t i = first; i < end; ++i) {
                record.insert(record.end(), {transfer.palette[i].b, transfer.palette[i].g,
                                             transfer.palette[i].r});
            }
            palette.push_back(std::move(record));
        }
    }
    // Palette record i goes after this many data records.
    auto dataBefore = [&](size_t i) -> size_t {
        const size_t count = data.size();
        switch (options.palettePlacement) {
            case EncodeOptions::PalettePlacement::BeforeData: return 0;
            case EncodeOptions::PalettePlacement::BetweenData:
                // Puts every palette record after the first data record and before the last; with
                // 5 data records and 3 palette records, they follow data records 1, 2 and 3.
                return count < 2 ? 0 : 1 + i * (count - 1) / palette.size();
            // After all but the final data record.
            case EncodeOptions::PalettePlacement::AfterData: return count - 1;
        }
        return 0;
    };

    transfer.records.push_back(
        HeaderRecord(model.display.recordLayout, geometry, transposed, mirrored, pixelMap));
    size_t nextPalette = 0;
    // The header goes first. Then, at each count of data records already sent, every palette
    // record due at that count goes out before the next data record; the pass at data.size()
    // flushes those due after all data.
    for (size_t sentData = 0; sentData <= data.size(); ++sentData) {
        while (nextPalette < palette.size() && dataBefore(nextPalette) == sentData) {
            transfer.records.push_back(std::move(palette[nextPalette++]));
        }
        if (sentData < data.size()) transfer.records.push_back(std::move(data[sentData]));
    }
    return transfer;
}

}  // namespace sim
