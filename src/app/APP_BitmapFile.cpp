#include "app/APP_BitmapFile.h"

#include <algorithm>
#include <array>

#include "app/APP_ScreenData.h"
#include "glo/GLO_Exception.h"
#include "win/WIN_File.h"

namespace app {
namespace {

constexpr size_t kFileHeaderSize = 14;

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

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    const std::string directory = DirectoryOf(path);
    win::File_t file;
    file.createTemporary(directory, ".glimmerbox-");
    try {
        file.write(bytes.data(), bytes.size());
        file.giveDefaultMode();
        file.close();  // flushes to disk before the rename makes the file visible
        win::RenameFile(file.path(), path);
    } catch (...) {
        try {
            win::RemoveFile(file.path());
        } catch (...) {
        }
        throw;
    }
    win::SyncDirectory(directory);
}

void WriteBitmapFile(const std::string& path, std::span<const uint8_t> info, std::span<const uint8_t> bits) {
    WriteFileAtomically(path, BitmapFileBytes(info, bits));
}

ColourImage BitmapColours(std::span<const uint8_t> info, std::span<const uint8_t> bits) {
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
    if (4 * uint64_t{image.width} * image.height > kMaxImageBytes) throw glo::OutOfRange_t(GLO_WHERE);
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

}  // namespace app
