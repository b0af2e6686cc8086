// Intrusive shared ownership: the count lives in the object, so a raw pointer handed around
// can always be re-wrapped without creating a second count.
#pragma once

#include <cstdint>
#include <utility>

#include "glo/GLO_Exception.h"

namespace glo {

class RefCounter_t {
public:
    RefCounter_t() = default;
    RefCounter_t(const RefCounter_t&) : refCount_(0) {}  // a copy is a new object
    RefCounter_t& operator=(const RefCounter_t&) { return *this; }
    virtual ~RefCounter_t() = default;

    int32_t refCount() const { return refCount_; }

private:
    template <class T>
    friend class SmartPtr_t;
    int32_t refCount_ = 0;
};

// The count is not atomic: an object is shared only within one thread, or handed over whole.
template <class T>
class SmartPtr_t {
public:
    SmartPtr_t() = default;
    SmartPtr_t(T* object) : object_(object) { acquire(); }  // NOLINT: implicit by design
    SmartPtr_t(const SmartPtr_t& other) : object_(other.object_) { acquire(); }
    SmartPtr_t(SmartPtr_t&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    SmartPtr_t(const SmartPtr_t<U>& other) : object_(other.get()) { acquire(); }  // NOLINT
    ~SmartPtr_t() { release(); }

    SmartPtr_t& operator=(SmartPtr_t other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    T* get() const { return object_; }
    T& operator*() const {
        Check(object_ != nullptr, GLO_WHERE);
        return *object_;
    }
    T* operator->() const {
        Check(object_ != nullptr, GLO_WHERE);
        return object_;
    }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() { SmartPtr_t().swap(*this); }
    void swap(SmartPtr_t& other) noexcept { std::swap(object_, other.object_); }

private:
    void acquire() {
        if (object_) ++static_cast<RefCounter_t*>(object_)->refCount_;
    }
    void release() noexcept {
        T* object = std::exchange(object_, nullptr);
        if (object && --static_cast<RefCounter_t*>(object)->refCount_ == 0) {
            try {
                delete object;
            } catch (...) {
                // A failing destructor must not take the owner down with it.
            }
        }
    }

    T* object_ = nullptr;
};

}  // namespace glo
