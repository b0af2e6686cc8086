// A copy of a file's version record (see WIN_VersionNote.h), read from the ELF file without
// loading it. The file is untrusted: whatever it holds, reading it either succeeds or raises.
//   - the file cannot be opened or mapped: win::FileError_t / win::MappedFileError_t / win::Error_t
//   - not an ELF file, or its headers or notes point outside it: win::Error_t, ENOEXEC
//   - no version record: win::Error_t, ENODATA
//   - a record whose entries overrun it: win::Error_t, EBADMSG
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win {

struct FileVersion_t {
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t revision;
    friend bool operator==(const FileVersion_t&, const FileVersion_t&) = default;
};

struct Translation_t {
    uint16_t language;  // e.g. 0x0409
    uint16_t codePage;  // e.g. 0x04B0
};

// "\StringFileInfo\" + language and code page, four lower-case hex digits each, "\" + name.
std::string StringFileInfoPath(uint16_t language, uint16_t codePage, const std::string& name);

// The record (note descriptor) of the first version note of an ELF image held in memory.
std::vector<uint8_t> FindVersionRecord(std::span<const uint8_t> image);

class FileVerInfo_t {
public:
    explicit FileVerInfo_t(const std::string& fileName);
    // From an image already in memory; the name is only kept.
    FileVerInfo_t(std::span<const uint8_t> image, const std::string& fileName);

    // The first translation entry; a record without one, or with one not 4 to 7 bytes long,
    // fails a check.
    Translation_t translation() const;
    // The string of that name in the block of the record's translation; absent raises
    // win::Error_t (ENOENT).
    std::string stringValue(const std::string& name) const;
    // A record without the fixed version (8 bytes or more) fails a check.
    FileVersion_t fixedVersion() const;

    // The value stored under the path, if any.
    std::optional<std::string_view> query(std::string_view path) const;

    const std::vector<uint8_t>& record() const { return record_; }
    const std::string& fileName() const { return fileName_; }

private:
    std::vector<uint8_t> record_;
    std::string fileName_;
};

}  // namespace win
