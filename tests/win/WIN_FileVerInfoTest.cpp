/*
 * Tests reading a version record kept in an ELF note whose owner is "Glimmerbox" and whose type is
 * win::kVersionNoteType. The note is found through note sections or, where a file has none,
 * through note segments. The helpers build 32- or 64-bit images in either byte order from the ELF
 * format alone, wrap a record of path and value entries in notes, and patch chosen fields. The
 * tests then expect the record back, or a win::Error_t carrying ENOEXEC for a malformed file,
 * ENODATA for a file without our note, or EBADMSG for a malformed record. The running test binary
 * and two fixture libraries are read as well.
 */
#include "win/WIN_FileVerInfo.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>

#include "ScratchDir.h"
#include "win/WIN_Error.h"
#include "win/WIN_VersionNote.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Written independently of the build's note generator, from the format alone.
void Pad(Bytes& bytes) {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
}

// Record entries use little-endian lengths whatever the byte order of the ELF file around them.
void PutLe16(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Writes the low width bytes of value. For 0x0102 with width 2, big-endian gives 01 02 and
// little-endian gives 02 01.
void Put(Bytes& bytes, uint64_t value, int width, bool bigEndian) {
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The field must lie inside bytes, because std::copy writes from at without checking the size.
void Patch(Bytes& bytes, size_t at, uint64_t value, int width, bool bigEndian = false) {
    Bytes field;
    Put(field, value, width, bigEndian);
    std::copy(field.begin(), field.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Layout: the path length and the value length, 16 bits each, then the path, then the value,
// padded to 4. For path "\\" with an 8-byte value that is 4 + 1 + 8 = 13 bytes, padded to 16.
Bytes Entry(const std::string& path, const Bytes& value) {
    Bytes entry;
    PutLe16(entry, static_cast<unsigned>(path.size()));
    PutLe16(entry, static_cast<unsigned>(value.size()));
    entry.insert(entry.end(), path.begin(), path.end());
    entry.insert(entry.end(), value.begin(), value.end());
    Pad(entry);
    return entry;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The default translation bytes 09 04 B0 04 match the block name 040904b0 of the string entry. The
// eight fixed-version bytes are what the tests later expect to read as FileVersion_t{2, 0, 5, 0}.
Bytes Record(const Bytes& translation = {0x09, 0x04, 0xB0, 0x04}, bool withFixedVersion = true) {
    Bytes record;
    auto add = [&](const Bytes& entry) { record.insert(record.end(), entry.begin(), entry.end()); };
    if (withFixedVersion) add(Entry("\\", {2, 0, 0, 0, 5, 0, 0, 0}));
    add(Entry("\\VarFileInfo\\Translation", translation));
    add(Entry("\\StringFileInfo\\040904b0\\ProductName", Text("Glimmerbox")));
    return record;
}

// Note layout: the name size counting its NUL, the descriptor size and the type, all in the file's
// byte order. The name and the descriptor are each padded to a multiple of 4.
Bytes Note(const std::string& owner, uint32_t type, const Bytes& desc, bool bigEndian) {
    Bytes note;
    Put(note, owner.size() + 1, 4, bigEndian);
    Put(note, desc.size(), 4, bigEndian);
    Put(note, type, 4, bigEndian);
    note.insert(note.end(), owner.begin(), owner.end());
    note.push_back(0);
    Pad(note);
    note.insert(note.end(), desc.begin(), desc.end());
    Pad(note);
    return note;
}

struct Shape {
    bool is64 = true;
    bool bigEndian = false;
    bool sections = true;  // else only a note segment finds the notes
};

// A minimal ELF file: header, one note segment, the notes, a null and a note section header.
// The segment and section cover the notes, or only their first bytes.
Bytes Elf(const Bytes& notes, Shape shape, size_t noteSize = SIZE_MAX) {
    // A smaller noteSize makes the headers claim only the first bytes of the notes, while every
    // byte stays in the file. The SIZE_MAX default covers them all.
    noteSize = std::min(noteSize, notes.size());
    const int word = shape.is64 ? 8 : 4;
    const bool be = shape.bigEndian;
    // The ELF header and table entry sizes for each class are 64, 56 and 64 bytes for 64-bit files
    // and 52, 32 and 40 for 32-bit ones. The notes follow the single program header, and the
    // section headers follow the notes.
    const size_t ehsize = shape.is64 ? 64 : 52, phentsize = shape.is64 ? 56 : 32, shentsize = shape.is64 ? 64 : 40;
    const size_t notesAt = ehsize + phentsize, shoff = notesAt + notes.size();

    Bytes elf = {0x7F, 'E', 'L', 'F', static_cast<uint8_t>(shape.is64 ? ELFCLASS64 : ELFCLASS32),
                 static_cast<uint8_t>(be ? ELFDATA2MSB : ELFDATA2LSB), EV_CURRENT};
    // e_ident is filled out with zeros to its full EI_NIDENT bytes.
    elf.resize(EI_NIDENT);
    Put(elf, ET_DYN, 2, be);
    Put(elf, EM_X86_64, 2, be);
    Put(elf, EV_CURRENT, 4, be);
    Put(elf, 0, word, be);                           // entry
    Put(elf, ehsize, word, be);                      // phoff
    // Without sections, e_shoff is 0 and the section count below is 0, so only the program header
    // leads to the notes.
    Put(elf, shape.sections ? shoff : 0, word, be);  // shoff
    Put(elf, 0, 4, be);                              // flags
    // In order: e_ehsize, e_phentsize, e_phnum of 1, e_shentsize, e_shnum of 2 or 0, and
    // e_shstrndx of 0.
    for (size_t v : {ehsize, phentsize, size_t{1}, shentsize, size_t{shape.sections ? 2u : 0u}, size_t{0}})
        Put(elf, v, 2, be);

    // The 64-bit program header puts p_flags right after p_type and widens the other fields to 8
    // bytes. The 32-bit one puts p_flags after the memory size, so the two classes are written
    // separately.
    if (shape.is64) {
        for (uint64_t v : {uint64_t{PT_NOTE}, uint64_t{PF_R}}) Put(elf, v, 4, be);
        for (uint64_t v : {uint64_t{notesAt}, uint64_t{0}, uint64_t{0}, uint64_t{noteSize}, uint64_t{noteSize},
                           uint64_t{4}})
            Put(elf, v, 8, be);
    } else {
        for (uint64_t v : {uint64_t{PT_NOTE}, uint64_t{notesAt}, uint64_t{0}, uint64_t{0}, uint64_t{noteSize},
                           uint64_t{noteSize}, uint64_t{PF_R}, uint64_t{4}})
            Put(elf, v, 4, be);
    }
    elf.insert(elf.end(), notes.begin(), notes.end());
    if (!shape.sections) return elf;

    // Zero bytes make section 0. Section 1 then gets name, type, flags, address, offset, size,
    // link, info, an alignment of 4 and an entry size of 0.
    elf.resize(elf.size() + shentsize);  // the null section
    Put(elf, 0, 4, be);                  // name
    Put(elf, SHT_NOTE, 4, be);
    for (uint64_t v : {uint64_t{SHF_ALLOC}, uint64_t{0}, uint64_t{notesAt}, uint64_t{noteSize}})
        Put(elf, v, word, be);
    Put(elf, 0, 4, be);  // link
    Put(elf, 0, 4, be);  // info
    Put(elf, 4, word, be);
    Put(elf, 0, word, be);
    return elf;
}

// A note of another owner first, as a linked file has.
Bytes Notes(const Bytes& record, bool bigEndian = false) {
    // The 20-byte build-id note comes first, so the reader has to step over a note of another
    // owner before it reaches ours.
    Bytes notes = Note("GNU", NT_GNU_BUILD_ID, Bytes(20, 0xAB), bigEndian);
    const Bytes ours = Note("Glimmerbox", win::kVersionNoteType, record, bigEndian);
    notes.insert(notes.end(), ours.begin(), ours.end());
    return notes;
}

// Returns the errorCode of a thrown win::Error_t, or 0 when the action returns normally.
// Exceptions of any other type pass through.
uint32_t ErrorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const win::Error_t& e) {
        return e.errorCode;
    }
    return 0;
}

// Language and code page each become four lowercase hexadecimal digits, joined after
// "\\StringFileInfo\\" and followed by the name.
TEST(FileVerInfo, StringQueryPathNamesTheTranslationBlock) {
    struct Case {
        uint16_t language, codePage;
        const char* name;
        const char* path;
    };
    for (const Case& c : {Case{0x0409, 0x04B0, "ClassNameGuid", "\\StringFileInfo\\040904b0\\ClassNameGuid"},
                          Case{0x0407, 0x04E4, "ProductName", "\\StringFileInfo\\040704e4\\ProductName"},
                          Case{0x0000, 0xFFFF, "X", "\\StringFileInfo\\0000ffff\\X"}})
        EXPECT_EQ(win::StringFileInfoPath(c.language, c.codePage, c.name), c.path);
}

// /proc/self/exe is the running test binary, so this reads the record built into win_tests itself.
TEST(FileVerInfo, ProgramReadsItsOwnRecord) {
    const win::FileVerInfo_t info("/proc/self/exe");
    EXPECT_EQ(info.fixedVersion(), (win::FileVersion_t{2, 0, 5, 0}));
    EXPECT_EQ(info.translation().language, 0x0409);
    EXPECT_EQ(info.translation().codePage, 0x04B0);
    EXPECT_EQ(info.stringValue("ProductName"), "Glimmerbox");
    EXPECT_EQ(info.stringValue("InternalName"), "Glimmerbox");
    EXPECT_EQ(info.stringValue("FileVersion"), "2.0.5.0");
    EXPECT_EQ(info.stringValue("ProductVersion"), "2.0.5 Beta");
    EXPECT_EQ(info.stringValue("OriginalFilename"), "win_tests");
    EXPECT_TRUE(std::regex_match(info.stringValue("ClassNameGuid"),
                                 std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")));
    EXPECT_EQ(ErrorCodeOf([&] { info.stringValue("NoSuchName"); }), uint32_t{ENOENT});
}

// The variable is cleared first and checked afterwards, so the test can tell whether reading the
// record ran anything that set it.
TEST(FileVerInfo, LibraryRecordIsReadWithoutLoadingIt) {
    ::unsetenv("GLIMMERBOX_FIXTURE_LOADED");
    const win::FileVerInfo_t info(GB_VERSIONED_FIXTURE);
    EXPECT_EQ(::getenv("GLIMMERBOX_FIXTURE_LOADED"), nullptr);
    EXPECT_EQ(info.fixedVersion(), (win::FileVersion_t{2, 0, 4, 0}));
    EXPECT_EQ(info.stringValue("ProductVersion"), "2.0.4.0");
    EXPECT_EQ(info.stringValue("OriginalFilename"), "libgb_versioned_fixture.so");
    EXPECT_EQ(info.fileName(), GB_VERSIONED_FIXTURE);
}

using FileVerInfoFile = ScratchDir;

TEST_F(FileVerInfoFile, FilesWithoutARecordAreRefused) {
    std::ifstream in(GB_VERSIONED_FIXTURE, std::ios::binary);
    std::string half(std::istreambuf_iterator<char>(in), {});
    half.resize(half.size() / 2);  // the section headers are at the end
    struct Case {
        const char* what;
        std::string path;
        uint32_t code;
    };
    for (const Case& c : {Case{"a program without one", GB_UNSTAMPED_FIXTURE, ENODATA},
                          Case{"an empty file", write("empty", ""), ENOEXEC},
                          Case{"a text file", write("text", "not an executable at all"), ENOEXEC},
                          Case{"the identification alone", write("ident", "\x7f" "ELF\x02\x01\x01"), ENOEXEC},
                          Case{"half a library", write("half.so", half), ENOEXEC}}) {
        SCOPED_TRACE(c.what);
        // Building the object is enough, because the constructor is where the refusal shows.
        EXPECT_EQ(ErrorCodeOf([&] { win::FileVerInfo_t info(c.path); }), c.code);
    }
    // A path that does not exist fails as a FileError_t before any ELF checks.
    EXPECT_THROW(win::FileVerInfo_t((dir_ / "missing").string()), win::FileError_t);
}

TEST(FileVerInfo, FindsTheRecordInEitherClassAndByteOrderThroughSectionsOrSegments) {
    // The first four shapes cover both classes and both byte orders with sections. The last two
    // reach the notes through segments only.
    for (const Shape shape : {Shape{true, false, true}, Shape{false, false, true}, Shape{true, true, true},
                              Shape{false, true, true}, Shape{true, false, false}, Shape{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "64-bit " << shape.is64 << " big-endian " << shape.bigEndian
                                        << " sections " << shape.sections);
        const Bytes elf = Elf(Notes(Record(), shape.bigEndian), shape);
        const win::FileVerInfo_t info(elf, "synthetic");
        // record() gives back the descriptor bytes exactly as they were written.
        EXPECT_EQ(info.record(), Record());
        EXPECT_EQ(info.fixedVersion(), (win::FileVersion_t{2, 0, 5, 0}));
        EXPECT_EQ(info.stringValue("ProductName"), "Glimmerbox");
    }
    // Only notes inside a note section count, even where the last one's padding is cut off.
    Bytes outside = Note("GNU", NT_GNU_BUILD_ID, {0xAB}, false);
    // The GNU note is 12 + 4 + 4 = 20 bytes, its 1-byte descriptor padded by 3. Cutting 3 makes
    // the span 17 bytes, ending right after that descriptor byte, so neither the section nor the
    // segment reaches our note at offset 20.
    const size_t sectionSize = outside.size() - 3;
    const Bytes ours = Note("Glimmerbox", win::kVersionNoteType, Record(), false);
    outside.insert(outside.end(), ours.begin(), ours.end());
    for (const bool sections : {true, false})
        EXPECT_EQ(ErrorCodeOf([&] { win::FindVersionRecord(Elf(outside, {true, false, sections}, sectionSize)); }),
                  uint32_t{ENODATA});
    // With the full size, the same bytes give the record, so the cut alone caused the refusals
    // above.
    EXPECT_EQ(win::FindVersionRecord(Elf(outside, {})), Record());

    // The note must be ours by owner and type alike.
    EXPECT_EQ(ErrorCodeOf([] { win::FindVersionRecord(Elf(Note("Glimmerbox", 1, Record(), false), {})); }),
              uint32_t{ENODATA});
    // "Glimmerbo" lacks the last letter of the owner, so a name that is only a prefix of ours must
    // not match.
    EXPECT_EQ(ErrorCodeOf([] { win::FindVersionRecord(Elf(Note("Glimmerbo", win::kVersionNoteType, Record(), false), {})); }),
              uint32_t{ENODATA});
}

TEST(FileVerInfo, HeadersPointingOutsideTheFileAreRefused) {
    const Bytes good = Elf(Notes(Record()), {});
    // In the 64-bit little-endian image, the two section headers are the last 128 bytes, and the
    // note section's header is the second of them. The first note starts after the 64-byte ELF
    // header and the 56-byte program header, at 120.
    const size_t shoff = good.size() - 2 * 64, note = shoff + 64;  // the note section's header
    const size_t gnuNote = 64 + 56;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> corrupt;
    };
    // Header offsets used: 32 is e_phoff, 40 is e_shoff, 58 is e_shentsize and 60 is e_shnum.
    // Within the section header, +24 is sh_offset and +32 is sh_size. Within the note, +0 is the
    // name size and +4 the descriptor size.
    const Case cases[] = {
        {"section table past the end", [&](Bytes& e) { Patch(e, 40, good.size(), 8); }},
        {"section table offset wraps", [&](Bytes& e) { Patch(e, 40, ~uint64_t{0} - 8, 8); }},
        {"too many sections", [&](Bytes& e) { Patch(e, 60, 0xFFFF, 2); }},
        {"section header too small", [&](Bytes& e) { Patch(e, 58, 8, 2); }},
        {"extended count too large",
         [&](Bytes& e) {
             // When e_shnum is 0, ELF takes the section count from section 0's sh_size, which is
             // set here to the largest value.
             Patch(e, 60, 0, 2);
             Patch(e, shoff + 32, ~uint64_t{0}, 8);
         }},
        {"note section past the end", [&](Bytes& e) { Patch(e, note + 24, good.size() - 4, 8); }},
        {"note section size wraps", [&](Bytes& e) { Patch(e, note + 32, ~uint64_t{0}, 8); }},
        {"note name too long", [&](Bytes& e) { Patch(e, gnuNote, 0xFFFFFFF0, 4); }},
        {"note descriptor too long", [&](Bytes& e) { Patch(e, gnuNote + 4, 0xFFFFFFFF, 4); }},
        {"segment table past the end",
         [&](Bytes& e) {
             // Clearing e_shoff leaves only the segments, and e_phoff is then pointed at the end
             // of the file.
             Patch(e, 40, 0, 8);
             Patch(e, 32, good.size(), 8);
         }},
        {"not an ELF class", [&](Bytes& e) { e[EI_CLASS] = 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes elf = good;
        c.corrupt(elf);
        // Every such header is refused as ENOEXEC, a malformed file, rather than ENODATA.
        EXPECT_EQ(ErrorCodeOf([&] { win::FindVersionRecord(elf); }), uint32_t{ENOEXEC});
    }
}

// Every prefix is refused; every byte spoiled in turn is refused or read without straying
// outside the file (the sanitizer build watches).
TEST(FileVerInfo, DamagedFilesAreReadSafely) {
    // One 64-bit little-endian image read through sections, and one 32-bit big-endian image read
    // through its segment only.
    for (const Shape shape : {Shape{true, false, true}, Shape{false, true, false}}) {
        const Bytes good = Elf(Notes(Record(), shape.bigEndian), shape);
        for (size_t size = 0; size < good.size(); ++size) {
            const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
            // Every proper prefix, the empty one included, must raise a win::Error_t with a
            // nonzero code.
            EXPECT_NE(ErrorCodeOf([&] { win::FindVersionRecord(prefix); }), 0u) << "prefix of " << size;
        }
        for (size_t at = 0; at < good.size(); ++at) {
            // Each byte in turn is set to zero, to the high bit and to all bits. A spoiled image
            // may be refused or accepted, but anything thrown other than win::Error_t fails the
            // test.
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0xFF}}) {
                Bytes spoiled = good;
                spoiled[at] = value;
                try {
                    // An image that is accepted is also queried, so the record read from it is
                    // walked too.
                    const win::FileVerInfo_t info(spoiled, "spoiled");
                    (void)info.query("\\");
                } catch (const win::Error_t&) {
                }
            }
        }
    }
}

TEST(FileVerInfo, RecordShapeIsChecked) {
    struct Case {
        const char* what;
        Bytes translation;
        bool valid;
    };
    // A translation of 4 or 7 bytes is accepted and read from its first four bytes. With 2 or 8
    // bytes, translation() throws glo::Assert_t.
    for (const Case& c : {Case{"2 bytes", {0x09, 0x04}, false}, Case{"4 bytes", {0x07, 0x04, 0xE4, 0x04}, true},
                          Case{"7 bytes", {0x07, 0x04, 0xE4, 0x04, 0, 0, 0}, true},
                          Case{"8 bytes", Bytes(8, 1), false}}) {
        SCOPED_TRACE(c.what);
        const win::FileVerInfo_t info(Elf(Notes(Record(c.translation)), {}), "synthetic");
        if (c.valid) {
            EXPECT_EQ(info.translation().language, 0x0407);
            EXPECT_EQ(info.translation().codePage, 0x04E4);
        } else {
            EXPECT_THROW(info.translation(), glo::Assert_t);
        }
    }

    // A record without the "\\" entry still opens, and its string values still read; only
    // fixedVersion() throws.
    const win::FileVerInfo_t noFixedVersion(Elf(Notes(Record({0x09, 0x04, 0xB0, 0x04}, false)), {}), "synthetic");
    EXPECT_THROW(noFixedVersion.fixedVersion(), glo::Assert_t);
    EXPECT_EQ(noFixedVersion.stringValue("ProductName"), "Glimmerbox");

    Bytes overrun = Record();
    // last is the offset of the final entry, and its value length sits 2 bytes in. 0x100 is 256
    // bytes, far more than the 10-byte value and its padding, so the record is refused as EBADMSG
    // when the object is built.
    const size_t last = overrun.size() - Entry("\\StringFileInfo\\040904b0\\ProductName", Text("Glimmerbox")).size();
    Patch(overrun, last + 2, 0x100, 2);  // the last value's length: past the end
    EXPECT_EQ(ErrorCodeOf([&] { win::FileVerInfo_t info(Elf(Notes(overrun), {}), "synthetic"); }),
              uint32_t{EBADMSG});
}

}  // namespace
