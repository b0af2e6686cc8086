#pragma once

#include <optional>
#include <utility>

#include "glo/GLO_Exception.h"

namespace glo {

// A value that may be absent. Reading an absent value is a failed check.
template <class T>
class Optional_t {
public:
    Optional_t() = default;
    Optional_t(const T& value) : value_(value) {}  // NOLINT: implicit by design
    Optional_t(T&& value) : value_(std::move(value)) {}  // NOLINT

    bool present() const { return value_.has_value(); }
    explicit operator bool() const { return present(); }

    const T& value() const {
        Check(present(), GLO_WHERE);
        return *value_;
    }
    T& value() {
        Check(present(), GLO_WHERE);
        return *value_;
    }
    const T& operator*() const { return value(); }
    T& operator*() { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    void reset() { value_.reset(); }
    friend bool operator==(const Optional_t&, const Optional_t&) = default;

private:
    std::optional<T> value_;
};

}  // namespace glo
