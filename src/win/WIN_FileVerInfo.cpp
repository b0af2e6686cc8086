/*
 * Reads an ELF image through ElfImage, which checks every offset and length against the end, finds
 * the version note by scanning note sections, then note segments, and copies its descriptor as the
 * record. The record is a run of entries, each two 16-bit little-endian sizes, a path and a value,
 * padded to 4 bytes; the constructors validate every entry once, and queries walk them to the
 * first path match.
 */
#include "win/WIN_FileVerInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>

#include "glo/GLO_Exception.h"
#include "win/WIN_Error.h"
#include "win/WIN_File.h"
#include "win/WIN_MappedFile.h"
#include "win/WIN_MappedFileView.h"
#include "win/WIN_VersionNote.h"

namespace win {

namespace {

// Where the fields we need sit in each ELF class.
struct Layout {
    // Sizes of the file header and of one section and program header entry, the address width, and
    // byte offsets of the fields read, each within its own header.
    uint64_t headerSize, wordSize;
    uint64_t phoff, shoff, phentsize, phnum, shentsize, shnum;
    uint64_t shdrSize, shType, shOffset, shSize, shInfo, shAlign;
    uint64_t phdrSize, phType, phOffset, phFilesz, phAlign;
};

constexpr Layout kElf32{52, 4, 28, 32, 42, 44, 46, 48, 40, 4, 16, 20, 28, 32, 32, 0, 4, 16, 28};
constexpr Layout kElf64{64, 8, 32, 40, 54, 56, 58, 60, 64, 4, 24, 32, 44, 48, 56, 0, 8, 32, 48};

[[noreturn]] void Malformed() { throw Error_t(GLO_WHERE, ENOEXEC); }

// The image, read with every offset checked against its end.
class ElfImage {
public:
    explicit ElfImage(std::span<const uint8_t> bytes) : bytes_(bytes) {
        if (bytes.size() < EI_NIDENT || bytes[EI_MAG0] != ELFMAG0 || bytes[EI_MAG1] != ELFMAG1 ||
            bytes[EI_MAG2] != ELFMAG2 || bytes[EI_MAG3] != ELFMAG3)
            Malformed();
        // The class fixes the field layout and word width; the data byte fixes the byte order.
        if (bytes[EI_CLASS] == ELFCLASS32) layout_ = &kElf32;
        else if (bytes[EI_CLASS] == ELFCLASS64) layout_ = &kElf64;
        else Malformed();
        if (bytes[EI_DATA] != ELFDATA2LSB && bytes[EI_DATA] != ELFDATA2MSB) Malformed();
        bigEndian_ = bytes[EI_DATA] == ELFDATA2MSB;
        // Fails now if the image is shorter than the class's file header, so header fields read
        // later are in range.
        range(0, layout_->headerSize);
    }

    const Layout& layout() const { return *layout_; }

    std::span<const uint8_t> range(uint64_t offset, uint64_t length) const {
        // Written as length > size - offset so that offset + length can never wrap.
        if (offset > bytes_.size() || length > bytes_.size() - offset) Malformed();
        return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
    }

    uint64_t number(uint64_t offset, uint64_t width) const {
        const auto field = range(offset, width);
        uint64_t value = 0;
        // Byte i goes to bits 8i, counted from the end in big-endian images: bytes 12 34 read as
        // 0x1234 big-endian and 0x3412 little-endian.
        for (uint64_t i = 0; i < width; ++i) value |= uint64_t{field[bigEndian_ ? width - 1 - i : i]} << (8 * i);
        return value;
    }
    uint64_t word(uint64_t offset) const { return number(offset, layout_->wordSize); }

    // A table of count entries of entrySize bytes (at least minimum), wholly inside the image.
    void checkTable(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t minimum) const {
        if (count == 0) return;
        // Dividing instead of multiplying keeps count * entrySize from overflowing before the
        // range check; an entry below the minimum could not hold the fields read from it.
        if (entrySize < minimum || count > bytes_.size() / entrySize) Malformed();
        range(offset, count * entrySize);
    }

private:
    std::span<const uint8_t> bytes_;
    const Layout* layout_ = nullptr;
    bool bigEndian_ = false;
};

// Example: AlignUp(13, 4) = 16, AlignUp(16, 4) = 16.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The descriptor of our note among the notes of one note section or segment.
std::optional<std::span<const uint8_t>> FindInNotes(const ElfImage& image, uint64_t offset, uint64_t size,
                                                    uint64_t alignment) {
    const auto notes = image.range(offset, size);
    // Any alignment other than 8, including 0, is treated as 4.
    const uint64_t align = alignment == 8 ? 8 : 4;
    uint64_t at = 0;
    // Each note starts with three 4-byte words: name size, descriptor size, type; a tail shorter
    // than that ends the walk.
    while (at < notes.size() && notes.size() - at >= 12) {
        const uint64_t nameSize = image.number(offset + at, 4);
        const uint64_t descSize = image.number(offset + at + 4, 4);
        const uint64_t type = image.number(offset + at + 8, 4);
        const uint64_t nameAt = at + 12;
        const uint64_t descAt = AlignUp(nameAt + nameSize, align);
        if (descAt > notes.size() || descSize > notes.size() - descAt) Malformed();
        const auto name = notes.subspan(static_cast<size_t>(nameAt), static_cast<size_t>(nameSize));
        const std::string_view owner(reinterpret_cast<const char*>(name.data()), name.size());
        // The owner matches only as the exact name followed by one NUL, so a longer name sharing
        // the prefix does not.
        if (type == kVersionNoteType && owner.size() == kVersionNoteOwner.size() + 1 &&
            owner.substr(0, kVersionNoteOwner.size()) == kVersionNoteOwner && owner.back() == '\0')
            return notes.subspan(static_cast<size_t>(descAt), static_cast<size_t>(descSize));
        at = AlignUp(descAt + descSize, align);
    }
    return std::nullopt;
}

// Walks the record's entries; stops at the first whose path matches, or checks them all when
// the path is empty. An entry running past the end raises.
std::optional<std::string_view> WalkRecord(std::span<const uint8_t> record, std::string_view path) {
    const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
    size_t at = 0;
    while (at < bytes.size()) {
        // A tail of 1 to 3 bytes cannot hold an entry's two sizes and raises EBADMSG.
        if (bytes.size() - at < 4) throw Error_t(GLO_WHERE, EBADMSG);
        const auto byteAt = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(bytes[at + i])); };
        const size_t pathSize = byteAt(0) | byteAt(1) << 8;
        const size_t valueSize = byteAt(2) | byteAt(3) << 8;
        // Each size is at most 65535, so the sum cannot overflow; the test keeps path and value
        // inside the record.
        if (pathSize + valueSize > bytes.size() - at - 4) throw Error_t(GLO_WHERE, EBADMSG);
        if (!path.empty() && bytes.substr(at + 4, pathSize) == path) return bytes.substr(at + 4 + pathSize, valueSize);
        // Padding follows the value: an entry with path 3 and value 6 at 0 ends at 13, and the
        // next starts at 16.
        at = static_cast<size_t>(AlignUp(at + 4 + pathSize + valueSize, 4));
    }
    return std::nullopt;
}

uint16_t Le16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

std::string StringFileInfoPath(uint16_t language, uint16_t codePage, const std::string& name) {
    char block[9];
    // Example: 0x0409 and 0x04B0 give "040904b0"; nine bytes hold the eight digits and the NUL.
    std::snprintf(block, sizeof block, "%04x%04x", unsigned{language}, unsigned{codePage});
    return std::string(kStringFileInfoPath) + block + "\\" + name;
}

std::vector<uint8_t> FindVersionRecord(std::span<const uint8_t> bytes) {
    const ElfImage image(bytes);
    const Layout& at = image.layout();
    const uint64_t shoff = image.word(at.shoff);
    const uint64_t shentsize = image.number(at.shentsize, 2);
    uint64_t shnum = image.number(at.shnum, 2);
    const uint64_t phoff = image.word(at.phoff);
    const uint64_t phentsize = image.number(at.phentsize, 2);
    uint64_t phnum = image.number(at.phnum, 2);

    // Counts too large for the header are kept in the first section header.
    if (shoff != 0 && (shnum == 0 || phnum == PN_XNUM)) {
        image.checkTable(shoff, 1, shentsize, at.shdrSize);
        if (shnum == 0) shnum = image.word(shoff + at.shSize);
        if (phnum == PN_XNUM) phnum = image.number(shoff + at.shInfo, 4);
    }
    if (shoff == 0) shnum = 0;
    if (phoff == 0) phnum = 0;
    // Both tables are checked whole, so the loops below read every entry in range.
    image.checkTable(shoff, shnum, shentsize, at.shdrSize);
    image.checkTable(phoff, phnum, phentsize, at.phdrSize);

    // The section headers find it in any file; the note segments in one stripped of them.
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t header = shoff + i * shentsize;
        if (image.number(header + at.shType, 4) != SHT_NOTE) continue;
        const auto found = FindInNotes(image, image.word(header + at.shOffset), image.word(header + at.shSize),
                                       image.word(header + at.shAlign));
        if (found) return {found->begin(), found->end()};
    }
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t header = phoff + i * phentsize;
        if (image.number(header + at.phType, 4) != PT_NOTE) continue;
        const auto found = FindInNotes(image, image.word(header + at.phOffset), image.word(header + at.phFilesz),
                                       image.word(header + at.phAlign));
        if (found) return {found->begin(), found->end()};
    }
    throw Error_t(GLO_WHERE, ENODATA);
}

FileVerInfo_t::FileVerInfo_t(const std::string& fileName) : fileName_(fileName) {
    File_t file;
    file.open(fileName, O_RDONLY);
    MappedFile_t mapping(file, PROT_READ);
    // Too short to hold an ELF identification, and mmap refuses an empty file.
    if (mapping.size() < EI_NIDENT) throw Error_t(GLO_WHERE, ENOEXEC);
    MappedFileView_t view;
    view.map(mapping, PROT_READ, 0, 0);
    // The record is copied out, so view, mapping and file can close when the constructor ends.
    record_ = FindVersionRecord({static_cast<const uint8_t*>(view.address()), view.size()});
    // With every entry validated here, a later query on this record cannot raise EBADMSG.
    WalkRecord(record_, {});
}

FileVerInfo_t::FileVerInfo_t(std::span<const uint8_t> image, const std::string& fileName)
    : record_(FindVersionRecord(image)), fileName_(fileName) {
    WalkRecord(record_, {});
}

std::optional<std::string_view> FileVerInfo_t::query(std::string_view path) const {
    // An empty path is refused; WalkRecord would treat it as a validation walk and never return a
    // value.
    glo::Check(!path.empty(), GLO_WHERE);
    return WalkRecord(record_, path);
}

Translation_t FileVerInfo_t::translation() const {
    const auto value = query(kTranslationPath);
    glo::Check(value && value->size() >= 4 && value->size() <= 7, GLO_WHERE);
    // Two little-endian 16-bit words: language first, then code page.
    return {Le16(*value, 0), Le16(*value, 2)};
}

std::string FileVerInfo_t::stringValue(const std::string& name) const {
    const Translation_t block = translation();
    const auto value = query(StringFileInfoPath(block.language, block.codePage, name));
    if (!value) throw Error_t(GLO_WHERE, ENOENT);
    return std::string(*value);
}

FileVersion_t FileVerInfo_t::fixedVersion() const {
    const auto value = query(kFixedVersionPath);
    glo::Check(value && value->size() >= 8, GLO_WHERE);
    // Four little-endian 16-bit words in the order major, minor, build, revision; bytes past 8 are
    // ignored.
    return {Le16(*value, 0), Le16(*value, 2), Le16(*value, 4), Le16(*value, 6)};
}

}  // namespace win
