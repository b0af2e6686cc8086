// One kernel handle (a file descriptor). Closing twice closes once; duplicate() gives the other
// thread its own handle to the same object, so that each side closes its own.
#pragma once

#include "glo/GLO_NonCopyable.h"

namespace win {

class Handle_t : glo::NonCopyable_t {
public:
    Handle_t() = default;
    explicit Handle_t(int handle) : handle_(handle) {}  // takes ownership
    Handle_t(Handle_t&& other) noexcept;
    Handle_t& operator=(Handle_t&& other) noexcept;
    ~Handle_t();

    int get() const { return handle_; }
    bool valid() const { return handle_ != -1; }
    void close();
    // Takes ownership of another handle, closing the current one.
    void reset(int handle = -1);
    // A duplicate of this handle in `target` (which is closed first); win::Error_t on failure.
    void duplicate(Handle_t& target) const;
    // Duplicates a raw handle the caller keeps.
    static Handle_t Duplicate(int handle);

private:
    int handle_ = -1;
};

}  // namespace win
