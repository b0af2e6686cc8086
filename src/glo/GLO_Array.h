/*
 * Array_t wraps a vector sized once at construction. Indexing goes through Check, so an index at
 * or past count() raises glo::Assert_t, while begin() and end() give raw pointers for loops.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "glo/GLO_Exception.h"

namespace glo {

template <class T>
using Allocator_t = std::allocator<T>;

// An owned heap array of a fixed count, zero-filled (value-initialised) on creation.
template <class T, class Allocator = Allocator_t<T>>
class Array_t {
public:
    // A default array has count 0, and begin() equals end().
    Array_t() = default;
    // Elements are value-initialised: Array_t<int>(3) holds 0, 0, 0.
    explicit Array_t(std::size_t count) : items_(count) {}

    std::size_t count() const { return items_.size(); }
    T* data() { return items_.data(); }
    const T* data() const { return items_.data(); }
    T& operator[](std::size_t index) {
        Check(index < items_.size(), GLO_WHERE);
        return items_[index];
    }
    const T& operator[](std::size_t index) const {
        Check(index < items_.size(), GLO_WHERE);
        return items_[index];
    }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + items_.size(); }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + items_.size(); }

private:
    std::vector<T, Allocator> items_;
};

}  // namespace glo
