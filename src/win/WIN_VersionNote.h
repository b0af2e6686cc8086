// The version record that stands in for a version resource: an ELF note in the section
// ".note.glimmerbox.version" of every program and library the build stamps
// (cmake/GlimmerboxVersion.cmake), read back from the file by win::FileVerInfo_t.
//
// The note's owner is "Glimmerbox", its type kVersionNoteType; its header words are in the
// file's byte order. The descriptor is a list of entries, one per leaf of the resource, each
//     u16 path length, u16 value length, path, value, zero bytes to a multiple of 4
// with little-endian numbers. The paths and their values:
//     "\"                               file version: u16 major, minor, build, revision
//     "\VarFileInfo\Translation"        u16 language id, u16 code page
//     "\StringFileInfo\040904b0\Name"   text without a terminator; the block is the language
//                                       and code page, four lower-case hex digits each
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Puts the note in its own note section, kept although nothing refers to it. Clang's address
// sanitizer would pad it with guard bytes and align it to 32, which spoils a note section.
#if defined(__clang__)
#define GB_VERSION_NOTE_PLACEMENT \
    [[gnu::section(".note.glimmerbox.version"), gnu::used, gnu::aligned(4), clang::no_sanitize("address")]]
#else
#define GB_VERSION_NOTE_PLACEMENT [[gnu::section(".note.glimmerbox.version"), gnu::used, gnu::aligned(4)]]
#endif

namespace win {

inline constexpr std::string_view kVersionNoteOwner = "Glimmerbox";
inline constexpr uint32_t kVersionNoteType = 0x5652;  // "VR"
inline constexpr std::string_view kFixedVersionPath = "\\";
inline constexpr std::string_view kTranslationPath = "\\VarFileInfo\\Translation";
inline constexpr std::string_view kStringFileInfoPath = "\\StringFileInfo\\";

struct VersionString_t {
    std::string_view name;
    std::string_view value;
};

struct VersionSource_t {
    std::array<uint16_t, 4> version;  // major, minor, build, revision
    uint16_t language;
    uint16_t codePage;
    std::span<const VersionString_t> strings;
};

namespace version_note {

// Counts the bytes when there is no buffer to write to. Everything here runs in the compiler:
// a record that cannot be written stops the build.
class Writer_t {
public:
    explicit consteval Writer_t(unsigned char* out) : out_(out) {}

    consteval void byte(unsigned value) {
        if (out_ != nullptr) out_[size_] = static_cast<unsigned char>(value);
        ++size_;
    }
    consteval void le16(uint32_t value) {
        if (value > 0xFFFF) throw "a version record field is longer than 65535 bytes";
        byte(value & 0xFF);
        byte(value >> 8);
    }
    consteval void word32(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = std::endian::native == std::endian::little ? 8 * i : 24 - 8 * i;
            byte((value >> shift) & 0xFF);
        }
    }
    consteval void text(std::string_view value) {
        for (char c : value) byte(static_cast<unsigned char>(c));
    }
    consteval void pad() {
        while (size_ % 4 != 0) byte(0);
    }
    consteval size_t size() const { return size_; }

private:
    unsigned char* out_;
    size_t size_ = 0;
};

consteval void WriteHex4(Writer_t& out, uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) out.byte(static_cast<unsigned>("0123456789abcdef"[(value >> shift) & 0xF]));
}

consteval void WriteRecord(Writer_t& out, const VersionSource_t& source) {
    out.le16(static_cast<uint32_t>(kFixedVersionPath.size()));
    out.le16(8);
    out.text(kFixedVersionPath);
    for (uint16_t part : source.version) out.le16(part);
    out.pad();

    out.le16(static_cast<uint32_t>(kTranslationPath.size()));
    out.le16(4);
    out.text(kTranslationPath);
    out.le16(source.language);
    out.le16(source.codePage);
    out.pad();

    for (const VersionString_t& entry : source.strings) {
        out.le16(static_cast<uint32_t>(kStringFileInfoPath.size() + 8 + 1 + entry.name.size()));
        out.le16(static_cast<uint32_t>(entry.value.size()));
        out.text(kStringFileInfoPath);
        WriteHex4(out, source.language);
        WriteHex4(out, source.codePage);
        out.byte('\\');
        out.text(entry.name);
        out.text(entry.value);
        out.pad();
    }
}

consteval size_t WriteNote(const VersionSource_t& source, unsigned char* buffer) {
    Writer_t record(nullptr);
    WriteRecord(record, source);
    Writer_t out(buffer);
    out.word32(static_cast<uint32_t>(kVersionNoteOwner.size() + 1));
    out.word32(static_cast<uint32_t>(record.size()));
    out.word32(kVersionNoteType);
    out.text(kVersionNoteOwner);
    out.byte(0);
    out.pad();
    WriteRecord(out, source);
    return out.size();
}

}  // namespace version_note

// The size of the whole note for the source, header included.
consteval size_t VersionNoteSize(const VersionSource_t& source) { return version_note::WriteNote(source, nullptr); }

// The note's bytes, ready to be placed in the note section; size is VersionNoteSize(source).
template <size_t size>
consteval std::array<unsigned char, size> VersionNote(const VersionSource_t& source) {
    std::array<unsigned char, size> note{};
    if (version_note::WriteNote(source, note.data()) != size) throw "the note size does not match its source";
    return note;
}

}  // namespace win
