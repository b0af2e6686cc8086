// A mapping of a whole open file, ready to be viewed with win::MappedFileView_t. It keeps its own
// descriptor of the file, so the mapping outlives a win::File_t closed before it, and remembers
// the size the file had when the mapping was made. Failure raises win::MappedFileError_t.
#pragma once

#include <cstdint>

#include "glo/GLO_NonCopyable.h"

namespace win {

class File_t;

class MappedFile_t : glo::NonCopyable_t {
public:
    // protection: PROT_READ, or PROT_READ | PROT_WRITE for a file open for writing.
    MappedFile_t(const File_t& file, int protection);
    ~MappedFile_t();

    int descriptor() const { return fd_; }
    int protection() const { return protection_; }
    uint64_t size() const { return size_; }
    // Closing twice is harmless; views already mapped stay valid.
    void close();

private:
    int fd_ = -1;
    int protection_ = 0;
    uint64_t size_ = 0;
};

}  // namespace win
