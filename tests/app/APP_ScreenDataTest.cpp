/*
 * These tests cover the path from a unit's records to a bitmap. ScreenFormatTable gives each unit
 * id its record layout, palette and conversion. ScreenAssembly_t takes the header record first,
 * sizes a buffer from it, then fills the buffer from image records and rewrites shared palettes
 * from palette records. ConvertScreenBuffer rewrites the finished buffer according to the format's
 * conversion. BuildBitmap turns the buffer and header into an information block and bottom-up
 * rows. The helpers write records byte by byte in both layouts, so the tests fix the wire form
 * independently of the code under test.
 */
#include "app/APP_ScreenData.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "BitmapReader.h"

namespace app {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::Colour;
using testing_support::ReadBitmap;

// Appends little-endian, unlike an in-place writer: the record grows field by field.
void PutLe(Bytes& out, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct HeaderFields {
    uint32_t transposed = 0, mirrored = 0, bytesPerRow = 0, bitsPerPixel = 0, columns = 0, rows = 0;
    std::array<uint8_t, 16> pixelMap{};
};

// A header record in the form the record layout asks for.
Bytes HeaderRecord(uint32_t layout, const HeaderFields& h) {
    Bytes out;
    // How wide the type field is depends on the layout.
    PutLe(out, kHeaderRecord, RecordTypeWidth(layout));
    // Layouts 0 and 1 write every field as 16 bits with no pixel map. Later layouts write the two
    // flags and two zero bytes as single bytes, the sizes as 32 bits, then the 16-byte pixel map.
    if (layout < 2) {
        for (uint32_t v : {h.transposed, h.mirrored, 0u, 0u, h.bytesPerRow, h.bitsPerPixel, h.columns, h.rows})
            PutLe(out, v, 2);
    } else {
        for (uint32_t v : {h.transposed, h.mirrored, 0u, 0u}) PutLe(out, v, 1);
        for (uint32_t v : {h.bytesPerRow, h.bitsPerPixel, h.columns, h.rows}) PutLe(out, v, 4);
        out.insert(out.end(), h.pixelMap.begin(), h.pixelMap.end());
    }
    return out;
}

Bytes Record(uint32_t layout, uint32_t type, uint32_t offset, const Bytes& body) {
    Bytes out;
    PutLe(out, type, RecordTypeWidth(layout));
    // Every non-header record carries a 4-byte offset before its body.
    PutLe(out, offset, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// These match combinations that the table test below expects to find.
const ScreenFormat kMono{0, 1, &MonoPalette(), 4};
const ScreenFormat kGray{0, 2, &GrayPalette(), 0};
const ScreenFormat kStandardMapped{2, 4, &StandardPalette16(), 0};
const ScreenFormat kDevice16{3, 4, &DevicePalette16(), 0};
const ScreenFormat kDevice256{3, 8, &DevicePalette256(), 0};

TEST(ScreenFormatTable, HoldsEveryCombinationWithItsCount) {
    using Combination = std::tuple<uint32_t, uint8_t, std::string, uint32_t>;
    // The counts add up to 100, the number of entries checked at the end.
    const std::map<Combination, int> expected = {
        {{2, 4, "StandardPalette16", 0}, 39}, {{0, 1, "MonoPalette", 4}, 22},
        {{0, 2, "GrayPalette", 0}, 16},       {{3, 8, "DevicePalette256", 0}, 10},
        {{3, 4, "DevicePalette16", 0}, 3},    {{3, 4, "DevicePalette16", 3}, 2},
        {{2, 4, "StandardPalette16", 5}, 2},  {{0, 4, "AlternatePalette16", 0}, 2},
        {{3, 4, "DevicePalette16", 2}, 1},    {{1, 2, "GrayPalette", 1}, 1},
        {{1, 2, "GrayPalette", 0}, 1},        {{0, 1, "MonoPalette", 0}, 1},
    };
    std::map<Combination, int> found;
    for (const auto& [id, format] : ScreenFormatTable::instance().entries()) {
        ++found[{format.recordLayout, format.paletteBits, format.palette->name, format.conversion}];
        // Every palette holds exactly 2^paletteBits entries.
        EXPECT_EQ(format.palette->entries.size(), size_t{1} << format.paletteBits) << id;
        EXPECT_TRUE(ScreenFormatTable::instance().lookup(id).present());
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(ScreenFormatTable::instance().entries().size(), 100u);
}

TEST(ScreenFormatTable, UnknownUnitHasNoFormat) {
    uint16_t unknown = 0;
    while (ScreenFormatTable::instance().entries().count(unknown)) ++unknown;
    EXPECT_FALSE(ScreenFormatTable::instance().lookup(unknown).present());
}

TEST(ScreenHeader, DecodesBothFormsAndZeroFillsShortHeaders) {
    // 80 columns at 4 bits are 320 bits, which fills the 40-byte row exactly.
    HeaderFields h{1, 1, 40, 4, 80, 30, {}};
    for (uint8_t i = 0; i < 16; ++i) h.pixelMap[i] = static_cast<uint8_t>(15 - i);
    const ScreenHeader wide = ScreenAssembly_t(kStandardMapped, HeaderRecord(2, h)).header();
    EXPECT_EQ(wide, (ScreenHeader{1, 1, 40, 4, 80, 30, h.pixelMap}));

    // Layout 3 carries a pixel map but does not use it.
    const ScreenHeader unmapped = ScreenAssembly_t(kDevice16, HeaderRecord(3, h)).header();
    EXPECT_EQ(unmapped.pixelMap, (std::array<uint8_t, 16>{}));

    // Compact form: the flags are the low bytes of 16-bit fields.
    HeaderFields c{0x0101, 0x0200, 2, 1, 16, 3, {}};
    const ScreenHeader compact = ScreenAssembly_t(kMono, HeaderRecord(0, c)).header();
    EXPECT_EQ(compact, (ScreenHeader{1, 0, 2, 1, 16, 3, {}}));

    // Cut after bytesPerRow and bitsPerPixel: columns and rows read as zero.
    Bytes shortened = HeaderRecord(0, HeaderFields{0, 0, 2, 1, 16, 3, {}});
    // Keeps the type field and the first six 16-bit fields, so the record ends just after
    // bitsPerPixel.
    shortened.resize(2 + 12);
    const ScreenAssembly_t cut(kMono, shortened);
    EXPECT_EQ(cut.header(), (ScreenHeader{0, 0, 2, 1, 0, 0, {}}));
    // Zero rows means a buffer of zero bytes.
    EXPECT_TRUE(cut.buffer().empty());
}

TEST(ScreenAssembly, FirstRecordMustBeAHeader) {
    try {
        // Image data with no header before it fails a glo::Assert_t check; the test pins where
        // that check reports from and its empty message.
        ScreenAssembly_t(kGray, Record(0, kImageDataRecord, 0, {}));
        FAIL();
    } catch (const glo::Assert_t& e) {
        EXPECT_STREQ(e.file, "ReceiveThread");
        EXPECT_EQ(e.line, 161);
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(ScreenAssembly, FillsByOffsetAndCompletesAtTheExactEnd) {
    ScreenAssembly_t assembly(kGray, HeaderRecord(0, HeaderFields{0, 0, 4, 2, 16, 3, {}}));
    // 16 columns at 2 bits make 4 bytes a row, and 3 rows make 12 bytes.
    ASSERT_EQ(assembly.buffer().size(), 12u);

    EXPECT_FALSE(assembly.addRecord(Record(0, 9, 0, {1, 2, 3})).complete);  // unknown type: ignored
    EXPECT_FALSE(assembly.addRecord(HeaderRecord(0, HeaderFields{})).complete);  // second header: ignored
    auto added = assembly.addRecord(Record(0, kImageDataRecord, 4, {7, 7, 7}));
    EXPECT_FALSE(added.complete);
    // The body fills bytes 4 to 6; dataLength reports the 3 bytes taken.
    EXPECT_EQ(added.dataLength, 3u);
    // Ends at the last byte although bytes 0 to 3 never came: they stay zero.
    added = assembly.addRecord(Record(0, kImageDataRecord, 8, {9, 9, 9, 9}));
    EXPECT_TRUE(added.complete);
    EXPECT_EQ(Bytes(assembly.buffer().begin(), assembly.buffer().end()), (Bytes{0, 0, 0, 0, 7, 7, 7, 0, 9, 9, 9, 9}));
}

TEST(ScreenAssembly, PaletteRecordsContinueAtTheCursorAcrossRecords) {
    const Bytes header = HeaderRecord(3, HeaderFields{0, 0, 2, 4, 4, 1, {}});
    for (int transfer = 0; transfer < 2; ++transfer) {  // a new transfer starts again at entry 0
        ScreenAssembly_t assembly(kDevice16, header);
        // Palette records ignore their offset field. Each one continues from where the last one
        // stopped, three bytes to an entry, and the image record between them does not move that
        // position.
        assembly.addRecord(Record(3, kPaletteRecord, 0, {1, 2, 3}));
        assembly.addRecord(Record(3, kImageDataRecord, 0, {0x10}));
        assembly.addRecord(Record(3, kPaletteRecord, 0, {4, 5, 6, 7, 8, 9}));
        const uint8_t bias = static_cast<uint8_t>(transfer * 100);
        assembly.addRecord(Record(3, kPaletteRecord, 0, {bias, bias, bias}));
        // The bytes 1, 2, 3 give PaletteEntry(3, 2, 1). DevicePalette16 is shared state, so this
        // rewrite outlasts the assembly.
        EXPECT_EQ(DevicePalette16().entries[0], PaletteEntry(3, 2, 1));
        EXPECT_EQ(DevicePalette16().entries[1], PaletteEntry(6, 5, 4));
        EXPECT_EQ(DevicePalette16().entries[2], PaletteEntry(9, 8, 7));
        // On the second pass, entry 3 takes the new bias. A fresh assembly therefore starts again
        // at entry 0 and overwrites what the first pass left.
        EXPECT_EQ(DevicePalette16().entries[3], PaletteEntry(bias, bias, bias));
    }
}

TEST(ScreenAssembly, FixedPalettesNeverChange) {
    const auto before = StandardPalette16().entries;
    ScreenAssembly_t assembly(kStandardMapped, HeaderRecord(2, HeaderFields{0, 0, 2, 4, 4, 1, {}}));
    assembly.addRecord(Record(2, kPaletteRecord, 0, {1, 2, 3}));
    // Under this format, a palette record leaves StandardPalette16 unchanged.
    EXPECT_EQ(StandardPalette16().entries, before);
}

struct BadInput {
    const char* name;
    ScreenFormat format;
    Bytes header;
    Bytes record;  // empty: the header alone is bad
};

TEST(ScreenAssembly, RejectsDataThatDoesNotFit) {
    std::array<uint8_t, 16> outsideMap{};
    outsideMap[3] = 16;
    const Bytes gray = HeaderRecord(0, HeaderFields{0, 0, 4, 2, 16, 3, {}});
    const Bytes device = HeaderRecord(3, HeaderFields{0, 0, 8, 4, 16, 1, {}});
    const BadInput cases[] = {
        {"over 16 MiB", kDevice256, HeaderRecord(3, HeaderFields{0, 0, 65536, 8, 100, 257, {}}), {}},
        {"u32 size overflow", kDevice256, HeaderRecord(3, HeaderFields{0, 0, 0xFFFFFFFF, 8, 1, 0xFFFFFFFF, {}}), {}},
        {"columns wider than a row", kGray, HeaderRecord(0, HeaderFields{0, 0, 4, 2, 17, 3, {}}), {}},
        {"bits per pixel not the format's", kGray, HeaderRecord(0, HeaderFields{0, 0, 4, 4, 8, 3, {}}), {}},
        {"pixel map outside the palette", kStandardMapped, HeaderRecord(2, HeaderFields{0, 0, 2, 4, 4, 1, outsideMap}), {}},
        {"type field cut short", kGray, gray, Bytes{1}},
        {"offset cut short", kGray, gray, Bytes{1, 0, 0, 0, 0}},
        {"data past the end", kGray, gray, Record(0, kImageDataRecord, 10, {1, 2, 3})},
        {"data offset near 4 GiB", kGray, gray, Record(0, kImageDataRecord, 0xFFFFFFFF, {1})},
        {"palette body not whole entries", kDevice16, device, Record(3, kPaletteRecord, 0, {1, 2, 3, 4})},
        {"palette overrun", kDevice16, device, Record(3, kPaletteRecord, 0, Bytes(17 * 3, 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ScreenAssembly_t assembly(c.format, c.header);
            // An empty record marks a case whose header alone must be refused. Reaching this line
            // means the header was accepted, and the case fails.
            ASSERT_FALSE(c.record.empty()) << "header accepted";
            assembly.addRecord(c.record);
            ADD_FAILURE() << "record accepted";
        } catch (const ScreenDataError_t& e) {
            // Every refusal names APP_ScreenData.cpp with a positive line and a message beginning
            // with "Screen data: ".
            EXPECT_STREQ(e.file, "APP_ScreenData.cpp");
            EXPECT_GT(e.line, 0);
            EXPECT_NE(std::string(e.what()).find("Screen data: "), std::string::npos);
        }
    }
}

TEST(ScreenConversion, RewritesInPlaceAndLeavesShortBuffersAlone) {
    struct Case {
        uint32_t conversion;
        Bytes input, expected;
    };
    Bytes tail(30, 0xAA), tailZeroed(30, 0);
    tailZeroed[0] = tailZeroed[1] = 0xAA;
    const Case cases[] = {
        {0, {1, 2, 3}, {1, 2, 3}},
        {1, {0, 10, 1, 11, 2, 12, 3, 13}, {0, 1, 2, 3, 10, 11, 12, 13}},
        {1, {0, 10, 1, 11, 2, 12}, {0, 10, 1, 11, 2, 12}},  // not a multiple of 4
        {2, tail, tailZeroed},
        {2, Bytes(27, 0xAA), Bytes(27, 0xAA)},
        {3, Bytes(256 * 204 - 1, 0xAB), Bytes(256 * 204 - 1, 0xAB)},
        {4, {0x80, 0x01, 0xF0, 0x35}, {0x01, 0x80, 0x0F, 0xAC}},
        {5, {0x80, 0x03, 0x35}, {0xAC, 0xC0, 0x01}},
        {5, {0x80, 0x03, 0x35, 0x0F}, {0xF0, 0xAC, 0xC0, 0x01}},
    };
    for (const auto& c : cases) {
        Bytes buffer = c.input;
        ConvertScreenBuffer(buffer, c.conversion);
        EXPECT_EQ(buffer, c.expected) << "conversion " << c.conversion << ", " << c.input.size() << " bytes";
    }
}

TEST(ScreenConversion, CropKeeps234RowsBehindAMargin) {
    Bytes source(256 * 204 + 10, 0);
    for (size_t row = 0; row < 256; ++row)
        for (size_t byte = 0; byte < 204; ++byte) source[row * 204 + byte] = static_cast<uint8_t>(row * 7 + byte);
    Bytes buffer = source;
    ConvertScreenBuffer(buffer, 3);
    ASSERT_EQ(buffer.size(), source.size());
    for (size_t out = 0; out < 256; ++out) {
        for (size_t byte = 0; byte < 204; ++byte) {
            uint8_t expected = 0;
            // Output row out takes source row out + 19. Output byte b, from 44 on, takes source
            // byte b - 2, with its nibbles swapped. Rows from 234 and the first 44 bytes of each
            // row are zero. Output row 0, byte 44 comes from row 19, byte 42.
            if (out < 234 && byte >= 44) {
                const uint8_t s = source[(out + 19) * 204 + (byte - 44 + 42)];
                expected = static_cast<uint8_t>((s << 4) | (s >> 4));
            }
            ASSERT_EQ(buffer[out * 204 + byte], expected) << out << "," << byte;
        }
    }
    // The ten bytes past the 256 rows are zero in the source and stay zero.
    EXPECT_EQ(buffer[256 * 204 + 9], 0);
}

TEST(Bitmap, MonoBitReversedByteLandsAtTheRightOfTheBottomRow) {
    ScreenAssembly_t assembly(kMono, HeaderRecord(0, HeaderFields{0, 0, 2, 1, 16, 2, {}}));
    assembly.addRecord(Record(0, kImageDataRecord, 0, {128, 0, 0, 0}));
    // Conversion 4 turns 128 into 1, so the only set pixel is the last of the first stored row.
    ConvertScreenBuffer(assembly.buffer(), kMono.conversion);
    const Bitmap_t bitmap = BuildBitmap(assembly.buffer(), assembly.header(), kMono);
    const auto image = ReadBitmap(bitmap.info, bitmap.bits);
    const Colour black{0, 0, 0}, white{255, 255, 255};
    for (uint32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(image.at(x, 1), x == 15 ? black : white) << x;
        EXPECT_EQ(image.at(x, 0), white) << x;
    }
    // 16 one-bit pixels take 2 bytes, padded to 4, over 2 rows.
    EXPECT_EQ(bitmap.bits.size(), 2u * 4);  // stride rounded up to 4 bytes
}

TEST(Bitmap, InformationBlockFollowsTheFormat) {
    struct Case {
        const char* name;
        ScreenFormat format;
        HeaderFields header;
        uint32_t width, height, bitCount, stride;
    };
    const Case cases[] = {
        {"gray 2-bit makes a 4-bit bitmap", kGray, {0, 0, 40, 2, 160, 3, {}}, 160, 3, 4, 80},
        {"transposed swaps width and height", kDevice256, {1, 0, 160, 8, 160, 100, {}}, 100, 160, 8, 100},
        {"1-bit rows round up to 4 bytes", kMono, {0, 1, 13, 1, 100, 2, {}}, 100, 2, 1, 16},
        {"no rows: empty pixel area", kDevice256, {7, 9, 10, 8, 10, 0, {}}, 10, 0, 8, 12},
        {"no columns: flags never checked", kDevice256, {7, 9, 10, 8, 0, 5, {}}, 0, 5, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t layout = c.format.recordLayout;
        ScreenAssembly_t assembly(c.format, HeaderRecord(layout, c.header));
        const Bitmap_t bitmap = BuildBitmap(assembly.buffer(), assembly.header(), c.format);
        const uint32_t colours = 1u << c.format.paletteBits;
        ASSERT_EQ(bitmap.info.size(), 40 + 4 * colours);
        using testing_support::Le;
        EXPECT_EQ(Le(bitmap.info, 0, 4), 40u);
        EXPECT_EQ(Le(bitmap.info, 4, 4), c.width);
        EXPECT_EQ(Le(bitmap.info, 8, 4), c.height);
        EXPECT_EQ(Le(bitmap.info, 12, 2), 1u);
        EXPECT_EQ(Le(bitmap.info, 14, 2), c.bitCount);
        // The compression, image-size, resolution and important-colour fields all stay zero.
        for (size_t at : {16, 20, 24, 28, 36}) EXPECT_EQ(Le(bitmap.info, at, 4), 0u) << at;
        EXPECT_EQ(Le(bitmap.info, 32, 4), colours);
        for (uint32_t i = 0; i < colours; ++i)
            EXPECT_EQ(Le(bitmap.info, 40 + 4 * i, 4), c.format.palette->entries[i]);
        EXPECT_EQ(bitmap.bits.size(), size_t{c.stride} * c.height);
    }
}

TEST(Bitmap, PaletteEntriesAreBlueGreenRedZero) {
    ScreenAssembly_t assembly(kGray, HeaderRecord(0, HeaderFields{0, 0, 1, 2, 4, 1, {}}));
    const Bitmap_t bitmap = BuildBitmap(assembly.buffer(), assembly.header(), kGray);
    // Gray entry 1 starts at offset 44. Its bytes are blue, green, red and a zero.
    EXPECT_EQ(Bytes(bitmap.info.begin() + 44, bitmap.info.begin() + 48), (Bytes{192, 192, 192, 0}));
    // An empty buffer with zero sizes is enough to obtain the standard palette's information
    // block.
    const Bitmap_t standard = BuildBitmap({}, ScreenHeader{0, 0, 0, 4, 0, 0, {}}, kStandardMapped);
    EXPECT_EQ(Bytes(standard.info.begin() + 40 + 4 * 1, standard.info.begin() + 40 + 4 * 2), (Bytes{0, 0, 128, 0}));
}

TEST(Bitmap, PixelMapInvertsEveryValue) {
    HeaderFields h{0, 1, 2, 4, 4, 1, {}};
    for (uint8_t i = 0; i < 16; ++i) h.pixelMap[i] = static_cast<uint8_t>(15 - i);
    ScreenAssembly_t assembly(kStandardMapped, HeaderRecord(2, h));
    // Through the pixel map, 0, 1, 2 and 15 become 15, 14, 13 and 0, one value to a byte.
    assembly.addRecord(Record(2, kImageDataRecord, 0, {0x10, 0xF2}));  // LSB nibble first: 0, 1, 2, 15
    const Bitmap_t bitmap = BuildBitmap(assembly.buffer(), assembly.header(), kStandardMapped);
    EXPECT_EQ(bitmap.bits, (Bytes{15, 14, 13, 0}));
}

TEST(Bitmap, EachOrientationPlacesTheFirstStoredPixel) {
    // One marked pixel at stored row 0, column 0 of a 3-column, 2-row screen.
    struct Case {
        uint8_t transposed, mirrored;
        uint32_t x, yFromBottom;
    };
    const Case cases[] = {{0, 0, 2, 0}, {0, 1, 0, 1}, {1, 0, 0, 0}, {1, 1, 1, 2}};
    for (const auto& c : cases) {
        const ScreenHeader header{c.transposed, c.mirrored, 3, 8, 3, 2, {}};
        const Bytes buffer{5, 0, 0, 0, 0, 0};
        const Bitmap_t bitmap = BuildBitmap(buffer, header, kDevice256);
        // The stride is taken from the bitmap's own width, because transposing swaps 3 x 2 to 2 x
        // 3. Each 8-bit row pads to 4 bytes.
        const auto width = testing_support::Le(bitmap.info, 4, 4);
        const size_t stride = (width + 3) / 4 * 4;
        Bytes expected(bitmap.bits.size(), 0);
        // Only the stored first pixel, 5, is set, at the case's column and at its row counted from
        // the bottom.
        expected[c.yFromBottom * stride + c.x] = 5;
        EXPECT_EQ(bitmap.bits, expected) << int(c.transposed) << int(c.mirrored);
    }
}

TEST(Bitmap, OrientationFlagOutOfRangeFailsItsCheck) {
    // A flag value of 2 in either the transposed or the mirrored field is out of range.
    for (auto [t, m] : {std::pair{2, 0}, std::pair{0, 2}}) {
        const ScreenHeader header{static_cast<uint8_t>(t), static_cast<uint8_t>(m), 1, 8, 1, 1, {}};
        try {
            BuildBitmap(Bytes{1}, header, kDevice256);
            ADD_FAILURE();
        } catch (const glo::Assert_t& e) {
            EXPECT_STREQ(e.file, "ReceiveThread");
            EXPECT_EQ(e.line, 363);
        }
    }
}

}  // namespace
}  // namespace app
