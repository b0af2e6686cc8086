/*
 * A lock-guarded position and total: each mutator keeps the position at or below the total and
 * calls changed() before releasing the lock, so readers and the hook always see a consistent pair.
 */
#include "thr/THR_Progress.h"

#include <algorithm>
#include <cmath>

namespace thr {

void Progress_t::advance(uint32_t delta) {
    const std::lock_guard guard(lock_);
    // Summed wide, so that a large delta cannot wrap the position back down.
    position_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position_} + delta, total_));
    changed();
}

void Progress_t::setTotal(uint32_t total) {
    const std::lock_guard guard(lock_);
    // setTotal(5) at position 8 leaves the total at 8.
    total_ = std::max(total, position_);
    changed();
}

void Progress_t::restart(uint32_t total) {
    const std::lock_guard guard(lock_);
    position_ = 0;
    total_ = total;
    changed();
}

int Progress_t::percentage() const {
    const std::lock_guard guard(lock_);
    if (total_ == 0) return 0;
    // Example: 2 of 3 gives 66.67, rounded to 67.
    return static_cast<int>(std::round(double(position_) * 100.0 / double(total_)));
}

uint32_t Progress_t::position() const {
    const std::lock_guard guard(lock_);
    return position_;
}

uint32_t Progress_t::total() const {
    const std::lock_guard guard(lock_);
    return total_;
}

}  // namespace thr
