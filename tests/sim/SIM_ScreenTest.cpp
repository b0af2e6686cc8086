// Self-checks of the simulated receiver's screen records, decoded here by a small reference reader
// written from the record and conversion rules, independent of the program's own decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "SIM_Picture.h"
#include "SIM_Screen.h"
#include "app/APP_ScreenFormat.h"

namespace {

using sim::EncodeOptions;
using sim::Picture;
using sim::Rgb;
using sim::ScreenTransfer;
using Placement = sim::EncodeOptions::PalettePlacement;

app::ScreenFormat FormatOf(uint16_t productId) {
    return *app::ScreenFormatTable::instance().lookup(productId);
}

// Gives the width in bytes of the type field at the start of every record for each record layout:
// layout 0 uses 2 bytes, layout 1 uses 1, and layouts 2 and 3 use 4. map::at throws for any other
// layout, which fails the calling test.
size_t TypeWidth(uint32_t recordLayout) {
    static const std::map<uint32_t, size_t> kWidths = {{0, 2}, {1, 1}, {2, 4}, {3, 4}};
    return kWidths.at(recordLayout);
}

// Reads an unsigned little-endian value, least significant byte first, so {0x34, 0x12} at width 2
// gives 0x1234. vector::at throws when the record is shorter than offset + width, so a truncated
// record fails the test instead of reading past it.
uint32_t Read(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t{bytes.at(offset + i)} << (8 * i);
    return value;
}

// A writable palette is one the unit sends in type 2 records. A fixed palette never appears on the
// line, and the reader takes its colours from the format table instead.
bool IsDevice(const app::ScreenFormat& format) {
    return format.palette->writable;
}

// One product id per kind of model.
std::vector<uint16_t> OnePerKind() {
    // The tuple holds the four properties that change how records are laid out and decoded. insert
    // reports true only for a combination not seen before, so the first id met in the table's
    // iteration order stands for all models that share it.
    std::set<std::tuple<uint32_t, uint8_t, std::string, uint32_t>> seen;
    std::vector<uint16_t> ids;
    for (const auto& [id, format] : app::ScreenFormatTable::instance().entries()) {
        if (seen.insert({format.recordLayout, format.paletteBits, format.palette->name,
                         format.conversion})
                .second) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Holds the orientation and geometry fields of the header record. pixelMap starts as 16 zeros and
// is overwritten only for layouts 2 and 3, and Show applies it only for layout 2.
struct Header {
    uint32_t transposed = 0, mirrored = 0, bytesPerRow = 0, bitsPerPixel = 0, columns = 0, rows = 0;
    std::vector<uint8_t> pixelMap = std::vector<uint8_t>(16, 0);
};

// What a reader of the records ends up holding.
struct Received {
    // buffer is sized rows × bytesPerRow from the header, and each type 1 record is copied into it
    // at the offset it carries.
    Header header;
    std::vector<uint8_t> buffer;
    std::vector<Rgb> written;  // palette entries in arrival order
    size_t completedAt = 0;    // index of the record that completed the image; 0 if none did
};

Received Receive(const ScreenTransfer& transfer, const app::ScreenFormat& format) {
    // The header record starts with a type field of 0. Its body is 16 bytes of 2-byte fields for
    // layouts 0 and 1, and 36 bytes for layouts 2 and 3: two flag bytes, two spare bytes, four
    // 4-byte fields, then the 16-byte pixel map from body offset 20 to the end.
    const size_t t = TypeWidth(format.recordLayout);
    Received got;
    const auto& first = transfer.records.at(0);
    EXPECT_EQ(Read(first, 0, t), 0u);
    Header& h = got.header;
    if (format.recordLayout <= 1) {
        EXPECT_EQ(first.size(), t + 16);
        h.transposed = first.at(t + 0);
        h.mirrored = first.at(t + 2);
        h.bytesPerRow = Read(first, t + 8, 2);
        h.bitsPerPixel = Read(first, t + 10, 2);
        h.columns = Read(first, t + 12, 2);
        h.rows = Read(first, t + 14, 2);
    } else {
        EXPECT_EQ(first.size(), t + 36);
        h.transposed = first.at(t + 0);
        h.mirrored = first.at(t + 1);
        h.bytesPerRow = Read(first, t + 4, 4);
        h.bitsPerPixel = Read(first, t + 8, 4);
        h.columns = Read(first, t + 12, 4);
        h.rows = Read(first, t + 16, 4);
        h.pixelMap.assign(first.begin() + static_cast<std::ptrdiff_t>(t + 20), first.end());
    }
    // Widening rows to size_t before multiplying keeps a large geometry from wrapping in 32-bit
    // arithmetic.
    got.buffer.assign(size_t{h.rows} * h.bytesPerRow, 0);
    for (size_t i = 1; i < transfer.records.size(); ++i) {
        const auto& record = transfer.records[i];
        // Each later record is a type field, a 4-byte field, and a body. For data records the
        // 4-byte field is the byte offset into the buffer.
        const uint32_t type = Read(record, 0, t);
        const uint32_t field = Read(record, t, 4);
        const auto body = record.begin() + static_cast<std::ptrdiff_t>(t + 4);
        const size_t length = record.size() - t - 4;
        if (type == 1) {
            EXPECT_LE(field + length, got.buffer.size());
            std::copy(body, record.end(), got.buffer.begin() + field);
            // The record whose body ends exactly at the buffer's end completes the image, and
            // nothing after it is read. CheckRoundTrip therefore requires that record to be the
            // last one sent.
            if (field + length == got.buffer.size()) {
                got.completedAt = i;
                break;
            }
        } else if (type == 2) {
            EXPECT_EQ(length % 3, 0u);
            // Each palette entry takes three bytes, read in reverse. The third byte of a triple
            // becomes the Rgb's first component, and the first byte becomes its last. A trailing
            // partial triple is skipped by the e + 2 < length bound.
            for (size_t e = 0; e + 2 < length; e += 3) {
                got.written.push_back({body[static_cast<std::ptrdiff_t>(e + 2)],
                                       body[static_cast<std::ptrdiff_t>(e + 1)],
                                       body[static_cast<std::ptrdiff_t>(e)]});
            }
        } else {
            ADD_FAILURE() << "record " << i << " has type " << type;
        }
    }
    return got;
}

// Mirrors the bit order within one byte: bit 0 moves to bit 7 and so on, so 0x01 becomes 0x80 and
// 0x06 becomes 0x60.
uint8_t ReverseBits(uint8_t value) {
    uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (value & (1 << bit)) result = static_cast<uint8_t>(result | (0x80 >> bit));
    }
    return result;
}

// Turns the received buffer into display memory by the format's conversion rule. out starts all
// zero, so any byte a case does not write stays 0.
void Convert(uint32_t conversion, std::vector<uint8_t>& buffer) {
    const size_t length = buffer.size();
    std::vector<uint8_t> out(length, 0);
    switch (conversion) {
        case 0: return;
        // De-interleaves the bytes: even-indexed bytes fill the first half and odd-indexed bytes
        // the second, so {a, b, c, d} becomes {a, c, b, d}.
        case 1:
            for (size_t i = 0; i < length / 2; ++i) {
                out[i] = buffer[2 * i];
                out[length / 2 + i] = buffer[2 * i + 1];
            }
            break;
        // Keeps everything except the last 28 bytes, which are cleared. The geometry test requires
        // such buffers to hold at least 28 bytes.
        case 2:
            out = buffer;
            std::fill(out.end() - 28, out.end(), uint8_t{0});
            break;
        // Reads 204-byte rows 19 to 252 (234 rows) and keeps bytes 42 to 201 (160 bytes) of each.
        // Each kept row lands after 44 zero bytes, with its nibbles swapped (0x12 becomes 0x21).
        // Output stops at the buffer's length, and the rows after the last picture row stay zero.
        case 3: {
            size_t position = 0;
            for (size_t row = 19; row <= 252; ++row) {
                position += 44;
                for (size_t byte = 42; byte <= 201 && position < length; ++byte) {
                    const uint8_t value = buffer[row * 204 + byte];
                    out[position++] = static_cast<uint8_t>((value << 4) | (value >> 4));
                }
            }
            break;
        }
        case 4:
            for (size_t i = 0; i < length; ++i) out[i] = ReverseBits(buffer[i]);
            break;
        // Reverses the byte order and the bits within each byte together, which reverses the bit
        // order of the whole buffer.
        case 5:
            for (size_t i = 0; i < length; ++i) out[i] = ReverseBits(buffer[length - 1 - i]);
            break;
        // FAIL records a fatal failure and returns from this void function, so the buffer is left
        // unchanged.
        default: FAIL() << "conversion " << conversion;
    }
    buffer = out;
}

// Unpacks each packed palette entry: bits 16–23 go to the first component, bits 8–15 to the
// second, bits 0–7 to the third. So 0x102030 gives {0x10, 0x20, 0x30}.
std::vector<Rgb> ColoursOf(const app::Palette& palette) {
    std::vector<Rgb> colours;
    for (const uint32_t entry : palette.entries) {
        colours.push_back({static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
                           static_cast<uint8_t>(entry)});
    }
    return colours;
}

Picture Show(const std::vector<uint8_t>& buffer, const Header& h, const app::ScreenFormat& format,
             const std::vector<Rgb>& palette) {
    // A transposed display swaps the picture's width and height. The fill colour {1, 2, 3} marks
    // any pixel that no memory position is drawn to.
    const uint32_t width = h.transposed ? h.rows : h.columns;
    const uint32_t height = h.transposed ? h.columns : h.rows;
    Picture picture = sim::MakePicture(width, height, {1, 2, 3});
    for (uint32_t r = 0; r < h.rows; ++r) {
        for (uint32_t c = 0; c < h.columns; ++c) {
            // Pixels are packed from the least significant bit of each byte. At 4 bits per pixel,
            // column 3 starts at bit 12, so it is byte 1 shifted right by 4 and masked with 0xF.
            const uint32_t bit = c * h.bitsPerPixel;
            uint32_t v = (buffer.at(r * h.bytesPerRow + bit / 8) >> (bit % 8)) &
                         ((1u << h.bitsPerPixel) - 1);
            if (format.recordLayout == 2) v = h.pixelMap.at(v);
            uint32_t x = 0, y = 0;
            // Each of the four flag combinations maps a memory (row, column) to a display (x, y).
            // Flags other than 0 and 1 match no branch and leave x and y at 0. The final write
            // also flips y, so for 4 columns by 3 rows with no flags set, memory row 0, column 0
            // lands at picture (3, 2).
            if (h.transposed == 0 && h.mirrored == 0) {
                x = h.columns - 1 - c;
                y = r;
            }
            if (h.transposed == 0 && h.mirrored == 1) {
                x = c;
                y = h.rows - 1 - r;
            }
            if (h.transposed == 1 && h.mirrored == 0) {
                x = r;
                y = c;
            }
            if (h.transposed == 1 && h.mirrored == 1) {
                x = h.rows - 1 - r;
                y = h.columns - 1 - c;
            }
            picture.at(x, height - 1 - y) = palette.at(v);
        }
    }
    return picture;
}

// Reads a transfer back and checks it shows what the simulator says it shows.
void CheckRoundTrip(uint16_t productId, const Picture& source, const EncodeOptions& options) {
    // The reader must reproduce, from the records alone, the simulator's display memory, palette
    // and expected picture, and the size that DisplaySize predicts.
    const app::ScreenFormat format = FormatOf(productId);
    const ScreenTransfer transfer = sim::EncodeScreen(productId, source, options);
    const Received got = Receive(transfer, format);
    // This also catches a transfer in which no record reached the buffer's end (completedAt 0) and
    // one with records left over after completion.
    ASSERT_EQ(got.completedAt, transfer.records.size() - 1)
        << "the last record must complete the image";

    std::vector<uint8_t> buffer = got.buffer;
    // Converting the received buffer must give exactly the simulator's display memory.
    Convert(format.conversion, buffer);
    EXPECT_EQ(buffer, transfer.displayMemory);

    // A palette of paletteBits bits has 2^paletteBits entries; at 8 bits that is 256.
    const size_t paletteSize = size_t{1} << format.paletteBits;
    // A device palette must arrive entry for entry, in order. A fixed palette must never be sent,
    // and the simulator must use the table's colours.
    if (IsDevice(format)) {
        ASSERT_EQ(got.written.size(), paletteSize);
        EXPECT_EQ(got.written, transfer.palette);
    } else {
        EXPECT_TRUE(got.written.empty());
        EXPECT_EQ(transfer.palette, ColoursOf(*format.palette));
    }
    const Picture shown = Show(buffer, got.header, format, transfer.palette);
    EXPECT_EQ(shown.width, transfer.expected.width);
    EXPECT_EQ(shown.height, transfer.expected.height);
    EXPECT_TRUE(shown == transfer.expected);
    EXPECT_EQ(sim::DisplaySize(productId, options), (sim::Size{shown.width, shown.height}));
}

TEST(SimScreen, EveryModelHasADisplayTheProgramCanRead) {
    // The simulator must offer exactly as many models as the format table lists. Each model's
    // geometry must then fit what the records and Convert can express.
    const auto models = sim::ScreenModels();
    ASSERT_EQ(models.size(), app::ScreenFormatTable::instance().entries().size());
    for (const uint16_t id : models) {
        SCOPED_TRACE(id);
        const app::ScreenFormat format = FormatOf(id);
        const sim::ScreenGeometry g = sim::ModelGeometry(id);
        const size_t length = size_t{g.rows} * g.bytesPerRow;
        EXPECT_EQ(g.bitsPerPixel, format.paletteBits);
        // Columns × bitsPerPixel bits must fit in one row of bytesPerRow bytes.
        EXPECT_LE(size_t{g.columns} * g.bitsPerPixel, size_t{8} * g.bytesPerRow);
        EXPECT_GT(g.columns, 0u);
        EXPECT_GT(g.rows, 0u);
        EXPECT_LT(length, size_t{1} << 24);
        EXPECT_LE(g.transposed, 1);
        EXPECT_LE(g.mirrored, 1);
        EXPECT_LE(g.firstColumn + g.contentColumns, g.columns);
        EXPECT_LE(g.firstRow + g.contentRows, g.rows);
        // Layouts 0 and 1 carry the geometry in 2-byte header fields, so each value has to stay
        // below 65536.
        if (format.recordLayout <= 1) {
            EXPECT_LT(std::max({g.columns, g.rows, g.bytesPerRow}), 65536u);
        }
        // Conversion 1 needs a length divisible by 4, and conversion 2 needs at least the 28 bytes
        // it clears. Conversion 3 pins the whole geometry to the fixed rows and byte ranges
        // hard-coded in Convert. Every other conversion shows the full display as content.
        switch (format.conversion) {
            case 1: EXPECT_EQ(length % 4, 0u); break;
            case 2: EXPECT_GE(length, 28u); break;
            case 3:
                // 234 rows of 44 blank bytes and 160 picture bytes, then blank rows.
                EXPECT_EQ(g.rows, 256u);
                EXPECT_EQ(g.bytesPerRow, 204u);
                EXPECT_EQ(g.columns, 408u);
                EXPECT_EQ(g.firstColumn, 88u);
                EXPECT_EQ(g.contentColumns, 320u);
                EXPECT_EQ(g.firstRow, 0u);
                EXPECT_EQ(g.contentRows, 234u);
                break;
            default:
                EXPECT_EQ(g.firstColumn, 0u);
                EXPECT_EQ(g.firstRow, 0u);
                EXPECT_EQ(g.contentColumns, g.columns);
                EXPECT_EQ(g.contentRows, g.rows);
        }
    }
}

TEST(SimScreen, HeaderFieldsSitWhereTheirFormPutsThem) {
    for (const uint16_t id : OnePerKind()) {
        SCOPED_TRACE(id);
        const app::ScreenFormat format = FormatOf(id);
        const sim::ScreenGeometry g = sim::ModelGeometry(id);
        const size_t t = TypeWidth(format.recordLayout);
        // Encodes with transposed 1 and mirrored 0 and rebuilds the header byte by byte. This
        // catches a field placed at the wrong offset or width, and the test runs with and without
        // the inverting pixel map.
        for (const bool inverting : {false, true}) {
            EncodeOptions options;
            options.transposed = 1;
            options.mirrored = 0;
            options.invertingPixelMap = inverting;
            const auto header =
                sim::EncodeScreen(id, sim::DemoPicture(8, 8), options).records.at(0);
            std::vector<uint8_t> want(t, 0);
            auto put = [&](uint32_t value, size_t width) {
                for (size_t i = 0; i < width; ++i)
                    want.push_back(static_cast<uint8_t>(value >> (8 * i)));
            };
            // Layouts 0 and 1 have eight 2-byte fields: transposed, mirrored, two zero fields,
            // then bytesPerRow, bitsPerPixel, columns and rows.
            if (format.recordLayout <= 1) {
                for (const uint32_t v :
                     {1u, 0u, 0u, 0u, g.bytesPerRow, g.bitsPerPixel, g.columns, g.rows}) {
                    put(v, 2);
                }
            } else {
                // Layouts 2 and 3 have the two flag bytes, two zero bytes, and four 4-byte
                // geometry fields. Then come 16 map bytes: for layout 2 these are 0..15, or 15..0
                // when inverting; for layout 3 they are all zero either way.
                want.insert(want.end(), {1, 0, 0, 0});
                for (const uint32_t v : {g.bytesPerRow, g.bitsPerPixel, g.columns, g.rows})
                    put(v, 4);
                for (uint8_t v = 0; v < 16; ++v) {
                    const bool used = format.recordLayout == 2;
                    want.push_back(!used ? 0 : inverting ? static_cast<uint8_t>(15 - v) : v);
                }
            }
            EXPECT_EQ(header, want);
        }
    }
}

TEST(SimScreen, DataRecordsCoverTheBufferOnceAndTheLastEndsIt) {
    struct Case {
        size_t chunkSize;
        uint32_t seed;
    };
    // The cases are a typical chunk, single-byte chunks, an odd size, a shuffled order with seed
    // 7, and a chunk larger than any buffer, which yields one data record.
    const Case kCases[] = {{240, 0}, {1, 0}, {97, 0}, {64, 7}, {1000000, 0}};
    for (const uint16_t id : OnePerKind()) {
        const app::ScreenFormat format = FormatOf(id);
        const sim::ScreenGeometry g = sim::ModelGeometry(id);
        const size_t length = size_t{g.rows} * g.bytesPerRow;
        const size_t t = TypeWidth(format.recordLayout);
        for (const Case& c : kCases) {
            // One-byte chunks over buffers above 20000 bytes are skipped, which keeps the record
            // count manageable.
            if (c.chunkSize == 1 && length > 20000) continue;
            SCOPED_TRACE(testing::Message()
                         << id << " chunk " << c.chunkSize << " seed " << c.seed);
            EncodeOptions options;
            options.chunkSize = c.chunkSize;
            options.shuffleSeed = c.seed;
            const auto records = sim::EncodeScreen(id, sim::DemoPicture(50, 40), options).records;
            std::vector<int> covered(length, 0);
            size_t reachingEnd = 0;
            std::vector<uint32_t> offsets;
            for (size_t i = 1; i < records.size(); ++i) {
                if (Read(records[i], 0, t) != 1) continue;
                const uint32_t offset = Read(records[i], t, 4);
                const size_t body = records[i].size() - t - 4;
                ASSERT_GT(body, 0u);
                ASSERT_LE(body, c.chunkSize);
                ASSERT_LE(offset + body, length);
                for (size_t b = offset; b < offset + body; ++b) ++covered[b];
                if (offset + body == length) reachingEnd = i;
                offsets.push_back(offset);
            }
            // Exactly `length` bytes counted once means no gaps and no overlaps, since each
            // covered byte adds at least 1.
            EXPECT_EQ(std::count(covered.begin(), covered.end(), 1),
                      static_cast<std::ptrdiff_t>(length));
            // Even when shuffled, the record that reaches the end must come last, because Receive
            // stops reading there.
            EXPECT_EQ(reachingEnd, records.size() - 1);
            // Seed 0 must keep the offsets ascending. Seed 7 must actually reorder them.
            EXPECT_EQ(std::is_sorted(offsets.begin(), offsets.end()), c.seed == 0);
        }
    }
}

TEST(SimScreen, ShuffleDependsOnlyOnTheSeed) {
    const uint16_t id = OnePerKind().front();
    EncodeOptions options;
    options.shuffleSeed = 12345;
    const Picture demo = sim::DemoPicture(60, 60);
    const auto once = sim::EncodeScreen(id, demo, options).records;
    EXPECT_EQ(sim::EncodeScreen(id, demo, options).records, once);
    options.shuffleSeed = 54321;
    EXPECT_NE(sim::EncodeScreen(id, demo, options).records, once);
}

// Every pixel unlike its neighbours, so that no region of the display is one plain colour.
Picture Noise(uint32_t width, uint32_t height) {
    // Each pixel's colour comes from three bytes of a hash that mixes x, y and x × y. Neighbouring
    // pixels therefore differ, and a pixel read from the wrong place shows as a mismatch.
    Picture picture = sim::MakePicture(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t hash = (x * 2654435761u) ^ (y * 40503u + x * y);
            picture.at(x, y) = {static_cast<uint8_t>(hash >> 8), static_cast<uint8_t>(hash >> 16),
                                static_cast<uint8_t>(hash >> 24)};
        }
    }
    return picture;
}

TEST(SimScreen, EveryModelShowsWhatItSends) {
    for (const uint16_t id : sim::ScreenModels()) {
        SCOPED_TRACE(id);
        // The demo picture tests orientation, and the noise picture, at sizes unrelated to any
        // display, tests scaling and colour mapping.
        CheckRoundTrip(id, sim::DemoPicture(200, 150), {});
        CheckRoundTrip(id, Noise(77, 91), {});
    }
}

TEST(SimScreen, OptionsChangeTheRecordsButNotTheAgreement) {
    // There are seven variants: the three palette placements (each with 5 entries per record,
    // 100-byte chunks and seed 3), plus all four orientation combinations with the inverting pixel
    // map.
    std::vector<EncodeOptions> variants;
    for (const Placement placement :
         {Placement::BeforeData, Placement::BetweenData, Placement::AfterData}) {
        EncodeOptions options;
        options.palettePlacement = placement;
        options.paletteEntriesPerRecord = 5;
        options.chunkSize = 100;
        options.shuffleSeed = 3;
        variants.push_back(options);
    }
    for (uint8_t transposed = 0; transposed <= 1; ++transposed) {
        for (uint8_t mirrored = 0; mirrored <= 1; ++mirrored) {
            EncodeOptions options;
            options.transposed = transposed;
            options.mirrored = mirrored;
            options.invertingPixelMap = true;
            variants.push_back(options);
        }
    }
    for (const uint16_t id : OnePerKind()) {
        for (size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(testing::Message() << id << " variant " << v);
            CheckRoundTrip(id, sim::DemoPicture(90, 130), variants[v]);
        }
    }
}

// A picture drawn in the palette's own colours comes out unchanged, upright, whatever the
// orientation, and anything around it is palette colour 0.
TEST(SimScreen, PictureStaysUprightInEveryOrientation) {
    // The source is sized to the content area, with width and height swapped when transposed. It
    // uses only palette colours, so encoding cannot change any pixel, and up to 16 of them are
    // used.
    for (const uint16_t id : OnePerKind()) {
        const app::ScreenFormat format = FormatOf(id);
        const sim::ScreenGeometry g = sim::ModelGeometry(id);
        const size_t colours = std::min<size_t>(size_t{1} << format.paletteBits, 16);
        for (uint8_t transposed = 0; transposed <= 1; ++transposed) {
            for (uint8_t mirrored = 0; mirrored <= 1; ++mirrored) {
                SCOPED_TRACE(testing::Message()
                             << id << " t" << int{transposed} << " m" << int{mirrored});
                EncodeOptions options;
                options.transposed = transposed;
                options.mirrored = mirrored;
                const uint32_t w = transposed ? g.contentRows : g.contentColumns;
                const uint32_t h = transposed ? g.contentColumns : g.contentRows;
                // For a device palette the test supplies four distinct colours. The index runs
                // modulo min(colours, 4), so a 1-bit palette uses only the first two.
                const std::vector<Rgb> palette = IsDevice(format)
                                                     ? std::vector<Rgb>{{200, 10, 10},
                                                                        {10, 200, 10},
                                                                        {10, 10, 200},
                                                                        {250, 250, 250}}
                                                     : ColoursOf(*format.palette);
                Picture source = sim::MakePicture(w, h);
                for (uint32_t y = 0; y < h; ++y) {
                    for (uint32_t x = 0; x < w; ++x) {
                        const uint32_t hash = (x * 2654435761u) ^ (y * 40503u + x * y);
                        source.at(x, y) = palette[(hash >> 7) % std::min(colours, palette.size())];
                    }
                }
                const ScreenTransfer transfer = sim::EncodeScreen(id, source, options);
                const Picture& shown = transfer.expected;
                // These checks also guard the unsigned subtractions in the search bounds below.
                ASSERT_GE(shown.width, w);
                ASSERT_GE(shown.height, h);
                // Where the picture sits depends on the orientation; find it.
                const size_t tolerated = format.conversion == 2 ? 28 * 8 / g.bitsPerPixel : 0;
                bool found = false;
                for (uint32_t dy = 0; dy <= shown.height - h && !found; ++dy) {
                    for (uint32_t dx = 0; dx <= shown.width - w && !found; ++dx) {
                        size_t wrong = 0;
                        for (uint32_t y = 0; y < h && wrong <= tolerated; ++y) {
                            for (uint32_t x = 0; x < w && wrong <= tolerated; ++x) {
                                if (!(shown.at(dx + x, dy + y) == source.at(x, y))) {
                                    ++wrong;
                                    // Any mismatch other than colour 0 disqualifies this offset at
                                    // once by pushing the count past the tolerance.
                                    if (!(shown.at(dx + x, dy + y) == transfer.palette[0]))
                                        wrong = tolerated + 1;
                                }
                            }
                        }
                        if (wrong > tolerated) continue;
                        found = true;
                        // Once the picture is found, every pixel outside it must be palette colour
                        // 0.
                        size_t strays = 0;
                        for (uint32_t y = 0; y < shown.height; ++y) {
                            for (uint32_t x = 0; x < shown.width; ++x) {
                                const bool inside = x >= dx && x < dx + w && y >= dy && y < dy + h;
                                if (!inside && !(shown.at(x, y) == transfer.palette[0])) ++strays;
                            }
                        }
                        EXPECT_EQ(strays, 0u);
                    }
                }
                EXPECT_TRUE(found);
            }
        }
    }
}

TEST(SimScreen, BytesTheProgramDropsCarryLeftovers) {
    for (const uint16_t id : OnePerKind()) {
        SCOPED_TRACE(id);
        const app::ScreenFormat format = FormatOf(id);
        const sim::ScreenGeometry g = sim::ModelGeometry(id);
        const ScreenTransfer transfer = sim::EncodeScreen(id, sim::MakePicture(10, 10), {});
        const Received got = Receive(transfer, format);
        const auto& sent = got.buffer;
        // As sent, the 28 bytes that conversion 2 clears must be non-zero. The round trip compares
        // against display memory, where they are zero, so a reader that kept them would fail
        // there.
        if (format.conversion == 2) {
            for (size_t i = sent.size() - 28; i < sent.size(); ++i) EXPECT_NE(sent[i], 0) << i;
        }
        if (format.conversion == 3) {
            // Rows 0, 18, 253 and 255 lie outside rows 19–252, and bytes 41 and 202 sit just
            // outside bytes 42–201. These are the bytes conversion 3 discards, so each must carry
            // something.
            for (const size_t row : {0, 18, 253, 255}) EXPECT_NE(sent[row * 204], 0) << row;
            for (size_t row = 19; row <= 252; ++row) {
                EXPECT_NE(sent[row * 204 + 41], 0) << row;
                EXPECT_NE(sent[row * 204 + 202], 0) << row;
            }
        }
        // Spare bits at a row's end are never zero throughout.
        const size_t usedBits = size_t{g.columns} * g.bitsPerPixel;
        // This checks only the last byte of display-memory row 0. If that byte is partly used,
        // only its unused high bits are tested. With 2 bits per pixel, 201 columns and 51-byte
        // rows, 402 bits are used, byte 50 is the last, and the mask is 0xFF << 2 = 0xFC.
        if (usedBits < size_t{8} * g.bytesPerRow) {
            const size_t last = g.bytesPerRow - 1;
            const uint8_t spare =
                usedBits / 8 == last ? static_cast<uint8_t>(0xFF << (usedBits % 8)) : 0xFF;
            EXPECT_NE(transfer.displayMemory[last] & spare, 0);
        }
    }
}

TEST(SimScreen, PaletteRecordsGoWhereAskedAndBeforeTheLastData) {
    uint16_t device = 0;
    for (const uint16_t id : OnePerKind()) {
        // Picks the last 8-bit device palette in OnePerKind order, which has 256 entries to spread
        // over palette records.
        if (IsDevice(FormatOf(id)) && FormatOf(id).paletteBits == 8) device = id;
    }
    ASSERT_NE(device, 0);
    const size_t t = TypeWidth(FormatOf(device).recordLayout);
    struct Case {
        Placement placement;
        size_t perRecord;
        size_t chunkSize;
    };
    // The cases cover every placement, entry counts below, at and above the 256 total,
    // single-entry records, one data record for the whole buffer, and a 76800-byte chunk.
    const Case kCases[] = {
        {Placement::BeforeData, 16, 240},      {Placement::BetweenData, 16, 240},
        {Placement::AfterData, 16, 240},       {Placement::BetweenData, 7, 240},
        {Placement::BetweenData, 300, 240},    {Placement::AfterData, 1, 1000000},
        {Placement::BetweenData, 16, 1000000}, {Placement::BetweenData, 16, 76800},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.placement) << " " << c.perRecord << " " << c.chunkSize);
        EncodeOptions options;
        options.palettePlacement = c.placement;
        options.paletteEntriesPerRecord = c.perRecord;
        options.chunkSize = c.chunkSize;
        const ScreenTransfer transfer =
            sim::EncodeScreen(device, sim::DemoPicture(120, 90), options);
        std::string kinds;  // one letter per record after the header
        size_t entries = 0;
        for (size_t i = 1; i < transfer.records.size(); ++i) {
            const auto& record = transfer.records[i];
            const uint32_t type = Read(record, 0, t);
            // Any record that is not type 1 is counted as a palette record.
            kinds += type == 1 ? 'D' : 'P';
            if (type == 2) {
                // Palette records carry 0 in the 4-byte field.
                EXPECT_EQ(Read(record, t, 4), 0u);
                const size_t count = (record.size() - t - 4) / 3;
                EXPECT_GE(count, 1u);
                EXPECT_LE(count, c.perRecord);
                entries += count;
            }
        }
        EXPECT_EQ(entries, 256u);
        ASSERT_EQ(kinds.back(), 'D');
        const size_t firstPalette = kinds.find('P');
        const size_t lastPalette = kinds.rfind('P');
        const size_t dataCount = static_cast<size_t>(std::count(kinds.begin(), kinds.end(), 'D'));
        switch (c.placement) {
            // Before data means all palette records come first and form one block, with the first
            // data record right after the last of them.
            case Placement::BeforeData:
                EXPECT_EQ(firstPalette, 0u);
                EXPECT_EQ(kinds.find('D'), lastPalette + 1);
                break;
            // After data means palette records start once every data record but the final one has
            // been sent, and they end just before that final record.
            case Placement::AfterData:
                EXPECT_EQ(lastPalette, kinds.size() - 2);
                EXPECT_EQ(firstPalette, dataCount - 1);
                break;
            case Placement::BetweenData:
                // Between data requires at least one data record before the first palette record,
                // unless there is only one data record. Palette records may never come last.
                if (dataCount >= 2) {
                    EXPECT_GT(firstPalette, 0u);
                }
                EXPECT_LT(lastPalette, kinds.size() - 1);
                break;
        }
    }
}

TEST(SimScreen, OrientationFlagsTheProgramMustRefuseAreSentAsGiven) {
    for (const uint16_t id : OnePerKind()) {
        SCOPED_TRACE(id);
        const size_t t = TypeWidth(FormatOf(id).recordLayout);
        // The mirrored flag is byte 1 of the header body in the 4-byte layouts and the second
        // 2-byte field, at byte 2, otherwise. The value 2 must pass through unchanged, while the
        // simulator predicts an empty picture and a 0 × 0 display.
        const bool wide = FormatOf(id).recordLayout >= 2;
        EncodeOptions options;
        options.mirrored = 2;
        const ScreenTransfer transfer = sim::EncodeScreen(id, sim::DemoPicture(40, 40), options);
        EXPECT_EQ(transfer.records.at(0).at(t + (wide ? 1 : 2)), 2);
        EXPECT_EQ(transfer.expected.width, 0u);
        EXPECT_TRUE(transfer.expected.pixels.empty());
        EXPECT_EQ(sim::DisplaySize(id, options), (sim::Size{0, 0}));
    }
}

TEST(SimScreen, RefusesWhatItCannotSend) {
    const uint16_t id = sim::ScreenModels().front();
    const Picture demo = sim::DemoPicture(10, 10);
    EncodeOptions noChunk;
    noChunk.chunkSize = 0;
    EncodeOptions noEntries;
    noEntries.paletteEntriesPerRecord = 0;
    Picture broken = demo;
    broken.pixels.pop_back();
    // Counts up from 0 to the first id absent from the format table.
    uint16_t unknown = 0;
    while (app::ScreenFormatTable::instance().lookup(unknown)) ++unknown;
    // The refused inputs are a zero chunk size, zero palette entries per record, a picture one
    // pixel short of width × height, and an unknown product id.
    EXPECT_THROW(sim::EncodeScreen(id, demo, noChunk), std::invalid_argument);
    EXPECT_THROW(sim::EncodeScreen(id, demo, noEntries), std::invalid_argument);
    EXPECT_THROW(sim::EncodeScreen(id, broken, {}), std::invalid_argument);
    EXPECT_THROW(sim::EncodeScreen(unknown, demo, {}), std::invalid_argument);
    EXPECT_THROW(sim::ModelGeometry(unknown), std::invalid_argument);
}

TEST(SimScreen, DemoPictureShowsAnyFlipOrTurn) {
    const Picture demo = sim::DemoPicture(96, 96);
    ASSERT_EQ(demo.pixels.size(), 96u * 96u);
    EXPECT_TRUE(demo == sim::DemoPicture(96, 96));
    // n is the last index of the 96-pixel side. Each mapping below gives the source pixel for (x,
    // y) under one of the seven non-identity flips and turns.
    const uint32_t n = 95;
    // The seven other symmetries of a square, as (x, y) -> source (x, y).
    const std::vector<std::pair<uint32_t, uint32_t> (*)(uint32_t, uint32_t)> kMoves = {
        [](uint32_t x, uint32_t y) {
            return std::pair{n - x, y};
        },
        [](uint32_t x, uint32_t y) {
            return std::pair{x, n - y};
        },
        [](uint32_t x, uint32_t y) {
            return std::pair{n - x, n - y};
        },
        [](uint32_t x, uint32_t y) {
            return std::pair{y, x};
        },
        [](uint32_t x, uint32_t y) {
            return std::pair{n - y, x};
        },
        [](uint32_t x, uint32_t y) {
            return std::pair{y, n - x};
        },
        [](uint32_t x, uint32_t y) {
            return std::pair{n - y, n - x};
        },
    };
    for (size_t m = 0; m < kMoves.size(); ++m) {
        // The demo passes a symmetry only if at least one pixel differs from its mapped source, so
        // the picture looks different under every wrong orientation.
        bool differs = false;
        for (uint32_t y = 0; y <= n && !differs; ++y) {
            for (uint32_t x = 0; x <= n && !differs; ++x) {
                const auto [sx, sy] = kMoves[m](x, y);
                differs = !(demo.at(x, y) == demo.at(sx, sy));
            }
        }
        EXPECT_TRUE(differs) << m;
    }
    // Degenerate and odd sizes, including 0 × 0, must still give exactly w × h pixels.
    for (const auto& [w, h] :
         std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 1}, {3, 2}, {7, 300}}) {
        const Picture small = sim::DemoPicture(w, h);
        EXPECT_EQ(small.pixels.size(), size_t{w} * h);
    }
}

}  // namespace
