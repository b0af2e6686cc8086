#include "app/APP_ScreenData.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace app {
namespace {

// The capture's fixed check points for a first record that is not a header and for an
// orientation flag out of range.
constexpr const char* kCaptureModule = "ReceiveThread";
constexpr int32_t kNotHeaderLine = 161;
constexpr int32_t kOrientationLine = 363;

constexpr size_t kCompactHeaderSize = 16;
constexpr size_t kWideHeaderSize = 36;

uint32_t ReadLittleEndian(std::span<const uint8_t> bytes, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

[[noreturn]] void Reject(const char* file, int32_t line, const std::string& what) {
    throw ScreenDataError_t(file, line, "Screen data: " + what);
}

uint32_t ReadRecordType(std::span<const uint8_t> payload, uint32_t typeWidth) {
    if (payload.size() < typeWidth)
        Reject(GLO_WHERE, "record of " + std::to_string(payload.size()) +
                              " bytes is shorter than its type field");
    return ReadLittleEndian(payload, 0, typeWidth);
}

ScreenHeader DecodeHeader(std::span<const uint8_t> body, uint32_t recordLayout) {
    // Missing trailing fields read as zero; bytes beyond the form are not part of the header.
    const bool wide = recordLayout >= 2;
    std::array<uint8_t, kWideHeaderSize> raw{};
    std::copy_n(body.begin(), std::min(body.size(), wide ? kWideHeaderSize : kCompactHeaderSize),
                raw.begin());
    const std::span<const uint8_t> fields(raw);

    ScreenHeader header;
    if (wide) {
        header.transposed = raw[0];
        header.mirrored = raw[1];
        header.bytesPerRow = ReadLittleEndian(fields, 4, 4);
        header.bitsPerPixel = ReadLittleEndian(fields, 8, 4);
        header.columns = ReadLittleEndian(fields, 12, 4);
        header.rows = ReadLittleEndian(fields, 16, 4);
        if (recordLayout == 2) std::copy_n(raw.begin() + 20, 16, header.pixelMap.begin());
    } else {
        header.transposed = raw[0];  // low bytes of 16-bit fields
        header.mirrored = raw[2];
        header.bytesPerRow = ReadLittleEndian(fields, 8, 2);
        header.bitsPerPixel = ReadLittleEndian(fields, 10, 2);
        header.columns = ReadLittleEndian(fields, 12, 2);
        header.rows = ReadLittleEndian(fields, 14, 2);
    }
    return header;
}

// Everything the pixel loop relies on: the buffer size is bounded, a stored row holds all its
// columns, and every value (after the pixel map) fits the bitmap's palette.
void ValidateHeader(const ScreenHeader& header, const ScreenFormat& format) {
    if (header.bitsPerPixel != format.paletteBits)
        Reject(GLO_WHERE, std::to_string(header.bitsPerPixel) + " bits per pixel, but the unit's format has " +
                              std::to_string(format.paletteBits));
    // Refused here, before the first byte is allocated: a header of a few bytes must not be
    // able to make any later step ask for more.
    const ScreenAllocations needs = ScreenAllocationsFor(header, format);
    if (needs.image > kMaxImageBytes)
        Reject(GLO_WHERE, std::to_string(header.rows) + " rows of " + std::to_string(header.bytesPerRow) +
                              " bytes exceed the largest screen of " + std::to_string(kMaxImageBytes) + " bytes");
    if (needs.bitmapFile > kMaxImageBytes || needs.colourImage > kMaxImageBytes)
        Reject(GLO_WHERE, std::to_string(header.columns) + " columns by " + std::to_string(header.rows) +
                              " rows make a picture larger than " + std::to_string(kMaxImageBytes) + " bytes");
    if (uint64_t{header.columns} * header.bitsPerPixel > uint64_t{header.bytesPerRow} * 8)
        Reject(GLO_WHERE, std::to_string(header.columns) + " columns at " + std::to_string(header.bitsPerPixel) +
                              " bits do not fit a row of " + std::to_string(header.bytesPerRow) + " bytes");
    if (format.recordLayout == 2) {
        const uint32_t colours = 1u << format.paletteBits;
        for (uint8_t mapped : header.pixelMap)
            if (mapped >= colours)
                Reject(GLO_WHERE, "pixel map value " + std::to_string(mapped) + " is outside the palette of " +
                                      std::to_string(colours) + " colours");
    }
}

void ValidateFormat(const ScreenFormat& format) {
    glo::Check(format.palette != nullptr, GLO_WHERE);
    glo::Check(BitmapBitCount(format.paletteBits) != 0, GLO_WHERE);
    glo::Check(format.palette->entries.size() == (size_t{1} << format.paletteBits), GLO_WHERE);
}

constexpr std::array<uint8_t, 256> MakeBitReversal() {
    std::array<uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (byte & (1u << bit)) reversed |= 0x80u >> bit;
        table[byte] = static_cast<uint8_t>(reversed);
    }
    return table;
}
constexpr auto kBitReversal = MakeBitReversal();

uint8_t SwapNibbles(uint8_t byte) { return static_cast<uint8_t>((byte << 4) | (byte >> 4)); }

// Stored row r, column c lands on bitmap column x and row y (row 0 at the bottom):
//   transposed 0, mirrored 0: x = columns - 1 - c, y = r
//   transposed 0, mirrored 1: x = c,               y = rows - 1 - r
//   transposed 1, mirrored 0: x = r,               y = c
//   transposed 1, mirrored 1: x = rows - 1 - r,    y = columns - 1 - c
// One instance per source depth, bitmap depth and orientation keeps the inner loop free of
// per-pixel decisions.
template <unsigned Bpp, unsigned BitCount, bool Transposed, bool Mirrored>
void PlacePixels(std::span<const uint8_t> buffer, const ScreenHeader& header,
                 const std::array<uint8_t, 256>& map, std::vector<uint8_t>& bits, size_t stride) {
    bool identityMap = true;
    for (unsigned v = 0; v < 256; ++v) identityMap = identityMap && map[v] == v;
    constexpr unsigned kMask = (1u << Bpp) - 1;
    constexpr unsigned kPerByte = 8 / Bpp;
    // Plain pointers and indices in the pixel loop: in the sanitizer builds a checked subscript
    // per pixel costs more than the pixel itself.
    const uint8_t* const mapped = map.data();
    const size_t rows = header.rows;
    const size_t columns = header.columns;
    uint8_t* const out = bits.data();
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* const src = buffer.data() + r * header.bytesPerRow;
        [[maybe_unused]] uint8_t* rowOut = nullptr;
        if constexpr (!Transposed) {
            rowOut = out + (Mirrored ? rows - 1 - r : r) * stride;
            // Whole rows at once where a stored row is the bitmap row as it is or back to front.
            if constexpr (Bpp == 8 && BitCount == 8) {
                if (identityMap) {
                    if (Mirrored)
                        std::copy_n(src, columns, rowOut);
                    else
                        std::reverse_copy(src, src + columns, rowOut);
                    continue;
                }
            }
            // A stored byte is eight pixels least significant first, a bitmap byte eight pixels
            // most significant first.
            if constexpr (Bpp == 1 && BitCount == 1) {
                if (identityMap && columns % 8 == 0) {
                    const size_t bytes = columns / 8;
                    for (size_t k = 0; k < bytes; ++k)
                        rowOut[k] = Mirrored ? kBitReversal[src[k]] : src[bytes - 1 - k];
                    continue;
                }
            }
        }
        // Transposed, a stored row is one bitmap column: the bit position within its bytes
        // stays, and each pixel is one bitmap row further up or down.
        [[maybe_unused]] size_t cell = 0;
        [[maybe_unused]] unsigned columnShift = 0;
        if constexpr (Transposed) {
            const size_t x = Mirrored ? rows - 1 - r : r;
            cell = (Mirrored ? columns - 1 : 0) * stride + ((x * BitCount) >> 3);
            columnShift = (8 - (BitCount * (x + 1)) % 8) % 8;
        }
        const auto place = [&](size_t c, unsigned v) __attribute__((always_inline)) {
            const auto value = static_cast<uint8_t>(identityMap ? v : mapped[v]);
            if constexpr (Transposed) {
                out[cell] |= static_cast<uint8_t>(value << columnShift);
                // Unsigned: past the last pixel the index may wrap; it is not used then.
                cell = Mirrored ? cell - stride : cell + stride;
            } else {
                const size_t x = Mirrored ? c : columns - 1 - c;
                if constexpr (BitCount == 8) {
                    rowOut[x] = value;
                } else {
                    const unsigned shift = (8 - (BitCount * (x + 1)) % 8) % 8;
                    rowOut[(x * BitCount) >> 3] |= static_cast<uint8_t>(value << shift);
                }
            }
        };
        // A stored byte at a time, then the pixels of a last, partly used byte.
        const size_t wholeBytes = columns / kPerByte;
        for (size_t k = 0; k < wholeBytes; ++k) {
            const unsigned byte = src[k];
            for (unsigned i = 0; i < kPerByte; ++i) place(k * kPerByte + i, (byte >> (i * Bpp)) & kMask);
        }
        for (size_t c = wholeBytes * kPerByte; c < columns; ++c)
            place(c, (src[(c * Bpp) >> 3] >> ((c * Bpp) & 7)) & kMask);
    }
}

using PlaceFn = void (*)(std::span<const uint8_t>, const ScreenHeader&, const std::array<uint8_t, 256>&,
                         std::vector<uint8_t>&, size_t);

template <unsigned Bpp, unsigned BitCount>
PlaceFn ChoosePlacement(bool transposed, bool mirrored) {
    if (transposed) return mirrored ? PlacePixels<Bpp, BitCount, true, true> : PlacePixels<Bpp, BitCount, true, false>;
    return mirrored ? PlacePixels<Bpp, BitCount, false, true> : PlacePixels<Bpp, BitCount, false, false>;
}

void PutLE(std::vector<uint8_t>& out, size_t offset, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

uint32_t RecordTypeWidth(uint32_t recordLayout) {
    switch (recordLayout) {
    case 0: return 2;
    case 1: return 1;
    case 2:
    case 3: return 4;
    default: glo::Check(false, GLO_WHERE); return 0;
    }
}

ScreenAllocations ScreenAllocationsFor(const ScreenHeader& header, const ScreenFormat& format) {
    const bool transposed = header.transposed == 1;
    const uint64_t width = transposed ? header.rows : header.columns;
    const uint64_t height = transposed ? header.columns : header.rows;
    const uint64_t bitCount = BitmapBitCount(format.paletteBits);
    const uint64_t stride = BitmapRowBytes(bitCount, width);
    ScreenAllocations needs;
    needs.image = uint64_t{header.rows} * header.bytesPerRow;
    const uint64_t colours = bitCount ? uint64_t{1} << format.paletteBits : 0;
    needs.bitmapFile = 14 + 40 + 4 * colours + stride * height;
    needs.colourImage = 4 * width * height;
    return needs;
}

uint64_t BitmapRowBytes(uint64_t bitCount, uint64_t width) { return 4 * ((bitCount * width + 31) / 32); }

uint16_t BitmapBitCount(uint8_t paletteBits) {
    switch (paletteBits) {
    case 1: return 1;
    case 2: return 4;
    case 4:
    case 8: return 8;
    default: return 0;
    }
}

ScreenAssembly_t::ScreenAssembly_t(const ScreenFormat& format, std::span<const uint8_t> firstPayload)
    : format_(format) {
    ValidateFormat(format_);
    const uint32_t typeWidth = RecordTypeWidth(format_.recordLayout);
    glo::Check(ReadRecordType(firstPayload, typeWidth) == kHeaderRecord, kCaptureModule, kNotHeaderLine);
    header_ = DecodeHeader(firstPayload.subspan(typeWidth), format_.recordLayout);
    ValidateHeader(header_, format_);
    // Fresh memory from the system is zero already: calloc leaves a large screen's pages
    // untouched until records fill them, where a vector would first write every byte.
    bufferSize_ = size_t{header_.rows} * header_.bytesPerRow;
    buffer_.reset(static_cast<uint8_t*>(std::calloc(bufferSize_ ? bufferSize_ : 1, 1)));
    if (!buffer_) throw std::bad_alloc();
}

ScreenAssembly_t::Added ScreenAssembly_t::addRecord(std::span<const uint8_t> payload) {
    const uint32_t typeWidth = RecordTypeWidth(format_.recordLayout);
    const uint32_t type = ReadRecordType(payload, typeWidth);
    if (payload.size() < typeWidth + 4u)
        Reject(GLO_WHERE, "record of " + std::to_string(payload.size()) + " bytes is shorter than its type field and offset");
    const uint32_t offset = ReadLittleEndian(payload, typeWidth, 4);
    const auto body = payload.subspan(typeWidth + 4u);

    Added added;
    if (type == kImageDataRecord) {
        const uint64_t end = uint64_t{offset} + body.size();
        if (end > bufferSize_)
            Reject(GLO_WHERE, "image data at offset " + std::to_string(offset) + " of " + std::to_string(body.size()) +
                                  " bytes passes the end of the " + std::to_string(bufferSize_) + "-byte image");
        std::copy(body.begin(), body.end(), buffer_.get() + offset);
        added.dataLength = static_cast<uint32_t>(body.size());
        added.complete = end == bufferSize_;
    } else if (type == kPaletteRecord) {
        Palette& palette = *format_.palette;
        if (!palette.writable) return added;  // the fixed palettes never change
        if (body.size() % 3 != 0)
            Reject(GLO_WHERE, "palette record of " + std::to_string(body.size()) + " bytes is not a whole number of entries");
        const size_t count = body.size() / 3;
        if (paletteCursor_ + count > palette.entries.size())
            Reject(GLO_WHERE, "palette records carry more than the " + std::to_string(palette.entries.size()) +
                                  " entries of the palette");
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* entry = body.data() + 3 * i;
            palette.entries[paletteCursor_++] = PaletteEntry(entry[2], entry[1], entry[0]);
        }
    }
    return added;
}

void ConvertScreenBuffer(std::span<uint8_t> buffer, uint32_t conversion) {
    const size_t length = buffer.size();
    switch (conversion) {
    case 0:
        return;
    case 1: {
        if (length % 4 != 0) return;
        // Only the odd bytes are set aside; the even ones close up in place, front to back, so
        // none is overwritten before it is read.
        const size_t half = length / 2;
        std::vector<uint8_t> odd(half);
        for (size_t i = 0; i < half; ++i) odd[i] = buffer[2 * i + 1];
        for (size_t i = 0; i < half; ++i) buffer[i] = buffer[2 * i];
        std::copy(odd.begin(), odd.end(), buffer.begin() + static_cast<std::ptrdiff_t>(half));
        return;
    }
    case 2:
        if (length < 28) return;
        std::fill(buffer.end() - 28, buffer.end(), uint8_t{0});
        return;
    case 3: {
        constexpr size_t kSourceRows = 256, kRowBytes = 204, kMargin = 44;
        constexpr size_t kFirstRow = 19, kLastRow = 252, kFirstByte = 42, kLastByte = 201;
        if (length < kSourceRows * kRowBytes) return;
        // In place: the output of source row j takes the place of row j - 19, so it never
        // reaches a row still to be read, and it always fits.
        uint8_t* const data = buffer.data();
        size_t position = 0;
        for (size_t row = kFirstRow; row <= kLastRow; ++row) {
            std::fill_n(data + position, kMargin, uint8_t{0});
            position += kMargin;
            const uint8_t* source = data + row * kRowBytes;
            for (size_t byte = kFirstByte; byte <= kLastByte; ++byte) data[position++] = SwapNibbles(source[byte]);
        }
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(position), buffer.end(), uint8_t{0});
        return;
    }
    case 4:
        for (auto& byte : buffer) byte = kBitReversal[byte];
        return;
    case 5:
        // The buffer read as one bit string, reversed: the bytes in reverse order, each one's
        // bits reversed.
        for (size_t front = 0, back = length; front < back;) {
            --back;
            const uint8_t first = buffer[front];
            buffer[front++] = kBitReversal[buffer[back]];
            buffer[back] = kBitReversal[first];
        }
        return;
    default:
        glo::Check(false, GLO_WHERE);
    }
}

Bitmap_t BuildBitmap(std::span<const uint8_t> buffer, const ScreenHeader& header, const ScreenFormat& format) {
    ValidateFormat(format);
    ValidateHeader(header, format);
    glo::Check(buffer.size() >= size_t{header.rows} * header.bytesPerRow, GLO_WHERE);

    const uint16_t bitCount = BitmapBitCount(format.paletteBits);
    const uint32_t colours = 1u << format.paletteBits;
    const bool transposed = header.transposed == 1;
    const uint32_t width = transposed ? header.rows : header.columns;
    const uint32_t height = transposed ? header.columns : header.rows;

    Bitmap_t bitmap;
    bitmap.info.assign(40 + 4 * size_t{colours}, 0);
    PutLE(bitmap.info, 0, 40, 4);
    PutLE(bitmap.info, 4, width, 4);
    PutLE(bitmap.info, 8, height, 4);
    PutLE(bitmap.info, 12, 1, 2);
    PutLE(bitmap.info, 14, bitCount, 2);
    PutLE(bitmap.info, 32, colours, 4);
    for (uint32_t i = 0; i < colours; ++i) PutLE(bitmap.info, 40 + 4 * size_t{i}, format.palette->entries[i], 4);

    const size_t stride = BitmapRowBytes(bitCount, width);
    bitmap.bits.assign(stride * height, 0);
    if (header.rows == 0 || header.columns == 0) return bitmap;

    glo::Check(header.transposed <= 1 && header.mirrored <= 1, kCaptureModule, kOrientationLine);

    std::array<uint8_t, 256> map{};
    for (unsigned v = 0; v < 256; ++v)
        map[v] = (format.recordLayout == 2 && v < 16) ? header.pixelMap[v] : static_cast<uint8_t>(v);

    const bool mirrored = header.mirrored == 1;
    PlaceFn place = nullptr;
    switch (format.paletteBits) {
    case 1: place = ChoosePlacement<1, 1>(transposed, mirrored); break;
    case 2: place = ChoosePlacement<2, 4>(transposed, mirrored); break;
    case 4: place = ChoosePlacement<4, 8>(transposed, mirrored); break;
    case 8: place = ChoosePlacement<8, 8>(transposed, mirrored); break;
    }
    place(buffer, header, map, bitmap.bits, stride);
    return bitmap;
}

}  // namespace app
