#include "app/APP_BitmapFile.h"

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

void WriteBitmapFile(const std::string& path, std::span<const uint8_t> info, std::span<const uint8_t> bits) {
    const auto bytes = BitmapFileBytes(info, bits);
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

}  // namespace app
