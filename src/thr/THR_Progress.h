// The progress counter: written by a worker, read by the window thread. Every read and change
// holds one lock, and changed() runs inside it. The lock is recursive, so an override of
// changed() may read the counter; it must not take a lock that a reader holds while reading.
#pragma once

#include <cstdint>
#include <mutex>

#include "glo/GLO_NonCopyable.h"

namespace thr {

class Progress_t : glo::NonCopyable_t {
public:
    Progress_t() = default;
    virtual ~Progress_t() = default;

    // The position moves by `delta` but never past the total.
    void advance(uint32_t delta);
    // The total never drops below the position.
    void setTotal(uint32_t total);
    // A new count: the position back to 0, then the total (one change).
    void restart(uint32_t total);
    // position * 100 / total, rounded half away from zero; 0 while the total is 0.
    int percentage() const;
    uint32_t position() const;
    uint32_t total() const;

protected:
    // After every change, with the lock held.
    virtual void changed() {}

private:
    mutable std::recursive_mutex lock_;
    uint32_t position_ = 0;
    uint32_t total_ = 0;
};

}  // namespace thr
