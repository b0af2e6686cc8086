#include "app/APP_BitmapFile.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "app/APP_ScreenData.h"
#include "glo/GLO_Exception.h"
#include "win/WIN_File.h"

namespace app {
namespace {

constexpr size_t kFileHeaderSize = 14;

uint32_t ReadLe(std::span<const uint8_t> bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

void WriteLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One row of pixels, each repeated Scale times, into a zeroed row whose padding stays zero.
template <unsigned BitCount, unsigned Scale>
void WidenRow(const uint8_t* source, uint32_t width, uint8_t* out) {
    if constexpr (BitCount == 8) {
        for (uint32_t x = 0; x < width; ++x, out += Scale) std::memset(out, source[x], Scale);
    } else {
        constexpr unsigned kPerByte = 8 / BitCount;
        constexpr unsigned kMask = (1u << BitCount) - 1;
        unsigned pending = 0, count = 0;
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned value = (source[x / kPerByte] >> (8 - BitCount * (x % kPerByte + 1))) & kMask;
            for (unsigned k = 0; k < Scale; ++k) {
                pending = (pending << BitCount) | value;
                if (++count == kPerByte) {
                    *out++ = static_cast<uint8_t>(pending);
                    pending = count = 0;
                }
            }
        }
        if (count) *out = static_cast<uint8_t>(pending << (8 - BitCount * count));
    }
}

using WidenFn = void (*)(const uint8_t*, uint32_t, uint8_t*);

template <unsigned BitCount, size_t... Index>
constexpr std::array<WidenFn, sizeof...(Index)> WideningsOf(std::index_sequence<Index...>) {
    return {WidenRow<BitCount, Index + 1>...};
}

// The row function for a bit count and scale: the scale fixed at compile time keeps the inner
// loops free of a count per pixel.
WidenFn Widening(uint32_t bitCount, uint32_t scale) {
    static constexpr auto k1 = WideningsOf<1>(std::make_index_sequence<kMaxScale>());
    static constexpr auto k4 = WideningsOf<4>(std::make_index_sequence<kMaxScale>());
    static constexpr auto k8 = WideningsOf<8>(std::make_index_sequence<kMaxScale>());
    switch (bitCount) {
    case 1: return k1[scale - 1];
    case 4: return k4[scale - 1];
    default: return k8[scale - 1];
    }
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<uint8_t> BitmapFileBytes(std::span<const uint8_t> info, std::span<const uint8_t> bits) {
    const uint64_t fileSize = kFileHeaderSize + info.size() + bits.size();
    if (fileSize > UINT32_MAX) throw glo::OutOfRange_t(GLO_WHERE);
    const auto put = [](std::vector<uint8_t>& out, size_t offset, uint32_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    std::vector<uint8_t> file(kFileHeaderSize, 0);
    file.reserve(fileSize);
    put(file, 0, 19778, 2);  // "BM"
    put(file, 2, static_cast<uint32_t>(fileSize), 4);
    put(file, 10, static_cast<uint32_t>(kFileHeaderSize + info.size()), 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), bits.begin(), bits.end());
    return file;
}

void WriteThenPlace(const std::string& directory, std::span<const uint8_t> bytes,
                    const std::function<void(const std::string& temporary)>& place) {
    win::File_t file;
    file.createTemporary(directory, ".glimmerbox-");
    try {
        file.write(bytes.data(), bytes.size());
        file.giveDefaultMode();
        file.close();  // flushes to disk before a name makes the file visible
        place(file.path());
    } catch (...) {
        try {
            win::RemoveFile(file.path());
        } catch (...) {
        }
        throw;
    }
    win::SyncDirectory(directory);  // the new name survives a crash too
}

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    WriteThenPlace(DirectoryOf(path), bytes, [&path](const std::string& temporary) { win::RenameFile(temporary, path); });
}

void WriteBitmapFile(const std::string& path, std::span<const uint8_t> info, std::span<const uint8_t> bits) {
    WriteFileAtomically(path, BitmapFileBytes(info, bits));
}

ColourImage BitmapColours(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint64_t maxBytes) {
    const auto le = [&info](size_t at, size_t width) {
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= uint32_t{info[at + i]} << (8 * i);
        return value;
    };
    if (info.size() < 40) throw glo::OutOfRange_t(GLO_WHERE);
    ColourImage image;
    image.width = le(4, 4);
    image.height = le(8, 4);
    const uint32_t bitCount = le(14, 2);
    const uint32_t colours = le(32, 4);
    const uint64_t stride = BitmapRowBytes(bitCount, image.width);
    if ((bitCount != 1 && bitCount != 4 && bitCount != 8) || info.size() != 40 + 4 * uint64_t{colours} ||
        bits.size() != stride * image.height)
        throw glo::OutOfRange_t(GLO_WHERE);
    // Four bytes a pixel: a narrow bitmap of many rows would otherwise grow 32-fold here.
    if (4 * uint64_t{image.width} * image.height > maxBytes) throw glo::OutOfRange_t(GLO_WHERE);
    // Nothing to draw.
    if (image.width == 0 || image.height == 0) return image;
    // Every value a pixel can hold gets its colour once, instead of a palette lookup per pixel;
    // a value past the palette is black.
    std::array<uint32_t, 256> colourOf{};
    for (uint32_t index = 0; index < colourOf.size(); ++index) {
        const uint32_t entry = index < colours ? le(40 + 4 * size_t{index}, 4) : 0;
        colourOf[index] = 0xFF000000u | (entry & 0xFFFFFFu);
    }
    image.pixels.resize(size_t{image.width} * image.height);
    const uint32_t* const colour = colourOf.data();  // unchecked: every index is a byte
    const uint32_t width = image.width;
    uint32_t* out = image.pixels.data();
    for (uint32_t y = 0; y < image.height; ++y, out += width) {
        const uint8_t* row = bits.data() + (image.height - 1 - y) * stride;  // rows are stored bottom-up
        // Pixels are packed from the most significant bit down; a whole byte at a time.
        switch (bitCount) {
        case 8:
            std::transform(row, row + width, out, [colour](uint8_t index) { return colour[index]; });
            break;
        case 4:
            for (uint32_t k = 0; k < width / 2; ++k) {
                out[2 * k] = colour[row[k] >> 4];
                out[2 * k + 1] = colour[row[k] & 0x0F];
            }
            if (width % 2) out[width - 1] = colour[row[width / 2] >> 4];
            break;
        case 1:
            for (uint32_t k = 0; k < width / 8; ++k)
                for (unsigned bit = 0; bit < 8; ++bit) out[8 * k + bit] = colour[(row[k] >> (7 - bit)) & 1];
            for (uint32_t x = width / 8 * 8; x < width; ++x) out[x] = colour[(row[x / 8] >> (7 - x % 8)) & 1];
            break;
        }
    }
    return image;
}

Bitmap_t ScaleBitmap(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t scale) {
    if (scale < 1 || scale > kMaxScale)
        throw ScaleError_t(GLO_WHERE, "the scale must be 1 to " + std::to_string(kMaxScale) + ", not " +
                                          std::to_string(scale));
    const auto notOurs = [] {
        return ScaleError_t(GLO_WHERE, "the picture is not an uncompressed bitmap of 1, 4 or 8 bits with its palette");
    };
    if (info.size() < 40) throw notOurs();
    const uint32_t width = ReadLe(info, 4, 4);
    const uint32_t height = ReadLe(info, 8, 4);
    const uint32_t bitCount = ReadLe(info, 14, 2);
    const uint32_t colours = ReadLe(info, 32, 4);
    if (ReadLe(info, 0, 4) != 40 || ReadLe(info, 16, 4) != 0 || (bitCount != 1 && bitCount != 4 && bitCount != 8) ||
        info.size() != 40 + 4 * uint64_t{colours})
        throw notOurs();
    // Both sides are signed 32-bit fields in the file. Kept within them, no product below can
    // overflow 64 bits.
    const uint64_t scaledWidth = uint64_t{width} * scale;
    const uint64_t scaledHeight = uint64_t{height} * scale;
    const auto tooLarge = [&] {
        return ScaleError_t(GLO_WHERE, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                           " pixels cannot be enlarged " + std::to_string(scale) + " times: at " +
                                           std::to_string(scaledWidth) + " x " + std::to_string(scaledHeight) +
                                           " pixels it would need more than the " + std::to_string(kMaxScaledBytes) +
                                           " bytes allowed");
    };
    if (scaledWidth > INT32_MAX || scaledHeight > INT32_MAX) throw tooLarge();
    const uint64_t stride = BitmapRowBytes(bitCount, width);
    if (bits.size() != stride * height) throw notOurs();
    const uint64_t scaledStride = BitmapRowBytes(bitCount, scaledWidth);
    const uint64_t scaledBits = scaledStride * scaledHeight;
    // As a bitmap file, and as the four bytes a pixel of a PNG's colour image.
    if (14 + info.size() + scaledBits > kMaxScaledBytes || 4 * scaledWidth * scaledHeight > kMaxScaledBytes)
        throw tooLarge();

    Bitmap_t scaled;
    scaled.info.assign(info.begin(), info.end());
    WriteLe(scaled.info, 4, static_cast<uint32_t>(scaledWidth), 4);
    WriteLe(scaled.info, 8, static_cast<uint32_t>(scaledHeight), 4);
    // Zero means "work it out from the size", as the program's own bitmaps have it.
    if (ReadLe(info, 20, 4) != 0) WriteLe(scaled.info, 20, static_cast<uint32_t>(scaledBits), 4);
    scaled.bits.assign(scaledBits, 0);
    if (scaledBits == 0) return scaled;

    const WidenFn widen = Widening(bitCount, scale);
    uint8_t* out = scaled.bits.data();
    for (uint32_t y = 0; y < height; ++y) {
        // Rows stay in their order (bottom-up); each widened row is repeated above itself.
        widen(bits.data() + y * stride, width, out);
        for (uint32_t k = 1; k < scale; ++k) std::memcpy(out + k * scaledStride, out, scaledStride);
        out += scale * scaledStride;
    }
    return scaled;
}

}  // namespace app
