#pragma once

#include <memory>

#include "glo/GLO_Exception.h"

namespace glo {

// Sole owner of one heap object; using an empty one is a failed check, not a crash.
template <class T>
class AutoPtr_t {
public:
    AutoPtr_t() = default;
    explicit AutoPtr_t(T* object) : object_(object) {}
    AutoPtr_t(std::unique_ptr<T> object) : object_(std::move(object)) {}  // NOLINT
    AutoPtr_t(AutoPtr_t&&) noexcept = default;
    AutoPtr_t& operator=(AutoPtr_t&&) noexcept = default;

    T& operator*() const {
        Check(object_ != nullptr, GLO_WHERE);
        return *object_;
    }
    T* operator->() const {
        Check(object_ != nullptr, GLO_WHERE);
        return object_.get();
    }
    T* get() const { return object_.get(); }
    T* release() { return object_.release(); }
    void reset(T* object = nullptr) { object_.reset(object); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    std::unique_ptr<T> object_;
};

}  // namespace glo
