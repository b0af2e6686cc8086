// One mapped view of a win::MappedFile_t. Mapping a second view into the same object is a failed
// check; a failed mmap or munmap raises win::Error_t. The destructor unmaps and ignores failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "glo/GLO_NonCopyable.h"

namespace win {

class MappedFile_t;

class MappedFileView_t : glo::NonCopyable_t {
public:
    MappedFileView_t() = default;
    ~MappedFileView_t();

    // access: PROT_READ, or PROT_READ | PROT_WRITE on a writable mapping. A byte count of 0 maps
    // from the offset to the end of the mapping. The offset must be a multiple of the page size,
    // and the view must lie within the size the file had when it was mapped: a view past the
    // end of the file would fault on access instead of failing here.
    void map(const MappedFile_t& mapping, int access, uint64_t offset, size_t byteCount);
    void unmap();

    bool isMapped() const { return address_ != nullptr; }
    const void* address() const { return address_; }
    void* address() { return address_; }
    size_t size() const { return size_; }

private:
    void* address_ = nullptr;
    size_t size_ = 0;
};

// The whole text of a file, read through a mapping (an empty file gives an empty text).
std::string ReadTextFileMapped(const std::string& path);

}  // namespace win
