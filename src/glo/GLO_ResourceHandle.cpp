#include "glo/GLO_ResourceHandle.h"

#include <cerrno>
#include <memory>
#include <mutex>

#include "win/WIN_Error.h"
#include "win/WIN_FileVerInfo.h"
#include "win/WIN_Library.h"
#include "win/WIN_Module.h"

namespace glo {

namespace {

constexpr const char* kModule = "ResourceHandle";
constexpr win::FileVersion_t kProgramVersion{2, 0, 5, 0};
// More than any set of templates and texts could need; a bigger size is a damaged library.
constexpr uint64_t kLargestPart = 64u << 20;

struct Loaded {
    std::unique_ptr<win::Library_t> library;
    std::span<const uint8_t> resources;
    std::string_view strings;
};

std::mutex gLock;
std::unique_ptr<Loaded> gLoaded;

// A part of the library: its first byte and its size, exported as "<name>" and "<name>_size".
std::span<const uint8_t> Part(const win::Library_t& library, const std::string& name) {
    const auto* data = static_cast<const uint8_t*>(library.symbol(name));
    const auto* size = static_cast<const uint64_t*>(library.symbol(name + "_size"));
    if (data == nullptr || size == nullptr || *size == 0 || *size > kLargestPart) throw win::Error_t(kModule, 102, ELIBBAD);
    return {data, static_cast<size_t>(*size)};
}

std::unique_ptr<Loaded> Load() {
    const std::string path = LanguageLibraryPath();
    // Raises itself when the file is missing or unreadable or has no version record.
    const win::FileVerInfo_t versionInfo(path);
    win::FileVersion_t version{};
    try {
        version = versionInfo.fixedVersion();
    } catch (const Assert_t&) {
        // A record without its fixed part is as unusable as a missing one.
        throw win::Error_t(kModule, 95, ELIBBAD);
    }
    if (!(version == kProgramVersion)) throw win::Error_t(kModule, 95, ELIBBAD);

    auto loaded = std::make_unique<Loaded>();
    try {
        loaded->library = std::make_unique<win::Library_t>(path);
    } catch (const win::Error_t& failure) {
        win::Error_t error(kModule, 102, failure.errorCode);
        error.message = failure.message;
        throw error;
    }
    loaded->resources = Part(*loaded->library, "glimmerbox_lang_resources");
    const auto strings = Part(*loaded->library, "glimmerbox_lang_strings");
    loaded->strings = std::string_view(reinterpret_cast<const char*>(strings.data()), strings.size());
    return loaded;
}

const Loaded& TheLibrary() {
    const std::lock_guard lock(gLock);
    if (!gLoaded) gLoaded = Load();
    return *gLoaded;
}

}  // namespace

std::string LanguageLibraryPath() { return win::ExecutableDirectory() + "/" + kLanguageLibraryName; }

const win::Library_t& ResourceHandle() { return *TheLibrary().library; }

std::span<const uint8_t> LanguageResources() { return TheLibrary().resources; }

std::string_view LanguageStrings() { return TheLibrary().strings; }

}  // namespace glo
