#include "win/WIN_Handle.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "win/WIN_Error.h"

namespace win {

namespace {

void CloseDescriptor(int handle) {
    // Linux releases the descriptor even when close() is interrupted; retrying could close a
    // descriptor that another thread has just been given.
    if (::close(handle) == -1 && errno != EINTR) throw Error_t(GLO_WHERE);
}

}  // namespace

Handle_t::Handle_t(Handle_t&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

Handle_t& Handle_t::operator=(Handle_t&& other) noexcept {
    if (this != &other) {
        const int old = handle_;
        handle_ = other.handle_;
        other.handle_ = -1;
        if (old != -1) ::close(old);  // a move cannot report; the descriptor is released anyway
    }
    return *this;
}

Handle_t::~Handle_t() {
    try {
        close();
    } catch (...) {
        // Destructors never raise; the descriptor is released either way.
    }
}

void Handle_t::close() { reset(-1); }

void Handle_t::reset(int handle) {
    if (handle == handle_) return;
    const int old = handle_;
    handle_ = handle;  // owned from here on, even if closing the old one fails
    if (old != -1) CloseDescriptor(old);
}

void Handle_t::duplicate(Handle_t& target) const {
    glo::Check(&target != this, GLO_WHERE);
    target.close();
    target = Duplicate(handle_);
}

Handle_t Handle_t::Duplicate(int handle) {
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (copy == -1) throw Error_t(GLO_WHERE);
    return Handle_t(copy);
}

}  // namespace win
