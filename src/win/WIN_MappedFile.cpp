/*
 * Makes a mapping by duplicating the file's descriptor and recording the file's size; views map
 * through that duplicate, which close or the destructor releases.
 */
#include "win/WIN_MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "win/WIN_Error.h"
#include "win/WIN_File.h"

namespace win {

MappedFile_t::MappedFile_t(const File_t& file, int protection) : protection_(protection) {
    glo::Check(file.isOpen(), GLO_WHERE);
    glo::Check(protection == PROT_READ || protection == (PROT_READ | PROT_WRITE), GLO_WHERE);
    // The duplicate, closed on exec, keeps the file open for views after the File_t is closed.
    const int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd == -1) throw MappedFileError_t(GLO_WHERE);
    struct stat info {};
    if (::fstat(fd, &info) == -1) {
        // The error is made before close, which may change errno.
        const MappedFileError_t error(GLO_WHERE);
        ::close(fd);
        throw error;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
}

MappedFile_t::~MappedFile_t() { close(); }

void MappedFile_t::close() {
    if (fd_ != -1) ::close(fd_);
    fd_ = -1;
}

}  // namespace win
