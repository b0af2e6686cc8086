/*
 * Maps a byte range of a MappedFile_t with mmap and unmaps it again. map checks the requested
 * access and range against the mapping's protection and recorded size before calling mmap, and
 * ReadTextFileMapped chains open, map, copy and unmap to read a whole file.
 */
#include "win/WIN_MappedFileView.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "win/WIN_Error.h"
#include "win/WIN_File.h"
#include "win/WIN_MappedFile.h"

namespace win {

MappedFileView_t::~MappedFileView_t() {
    try {
        unmap();
    } catch (...) {
        // Destructors never raise.
    }
}

void MappedFileView_t::map(const MappedFile_t& mapping, int access, uint64_t offset, size_t byteCount) {
    glo::Check(address_ == nullptr, GLO_WHERE);
    glo::Check(mapping.descriptor() != -1, GLO_WHERE);
    // Asking for write access on a read-only mapping fails with EACCES before mmap is tried.
    if ((access & ~mapping.protection()) != 0) throw Error_t(GLO_WHERE, EACCES);
    if (offset > mapping.size()) throw Error_t(GLO_WHERE, EINVAL);
    const uint64_t available = mapping.size() - offset;
    // Example: size 10000, offset 4096, count 0 gives 5904 bytes; offset 10000 leaves 0 available,
    // which is refused.
    const uint64_t length = byteCount == 0 ? available : byteCount;
    if (length == 0 || length > available || length > std::numeric_limits<size_t>::max())
        throw Error_t(GLO_WHERE, EINVAL);
    void* address = ::mmap(nullptr, static_cast<size_t>(length), access, MAP_SHARED, mapping.descriptor(),
                           static_cast<off_t>(offset));
    if (address == MAP_FAILED) throw Error_t(GLO_WHERE);
    address_ = address;
    size_ = static_cast<size_t>(length);
}

void MappedFileView_t::unmap() {
    if (address_ == nullptr) return;
    // Both fields are cleared first, so a failed munmap still leaves the view unmapped and the
    // destructor does not try again.
    void* address = std::exchange(address_, nullptr);
    const size_t size = std::exchange(size_, 0);
    if (::munmap(address, size) == -1) throw Error_t(GLO_WHERE);
}

std::string ReadTextFileMapped(const std::string& path) {
    File_t file;
    file.open(path, O_RDONLY);
    MappedFile_t mapping(file, PROT_READ);
    // There is nothing to map in an empty file, and mmap refuses a length of zero.
    if (mapping.size() == 0) return {};
    MappedFileView_t view;
    view.map(mapping, PROT_READ, 0, 0);
    std::string text(static_cast<const char*>(view.address()), view.size());
    // Unmapped explicitly so that a munmap failure raises here instead of being swallowed by the
    // destructor.
    view.unmap();
    mapping.close();
    file.close();
    return text;
}

}  // namespace win
