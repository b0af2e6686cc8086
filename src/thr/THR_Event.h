// Events over eventfd, and the wait on several objects. An event's handle is a file descriptor
// that polls readable while the event is set, so one poll() can wait on events and devices
// together. Failed system calls raise win::Error_t from this module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "glo/GLO_NonCopyable.h"
#include "win/WIN_Handle.h"

namespace thr {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

class Event_t : glo::NonCopyable_t {
public:
    Event_t() = default;  // invalid until created
    Event_t(bool manualReset, bool initialState) { create(manualReset, initialState); }

    void create(bool manualReset, bool initialState);
    void set();
    void reset();
    // Polls without waiting. An auto-reset event that is found set is reset by the poll.
    bool isSet() const;
    bool manualReset() const { return manualReset_; }
    int handle() const { return handle_.get(); }

private:
    win::Handle_t handle_;
    bool manualReset_ = true;
};

// One object of a wait on several: an event (set = signalled) or any other descriptor
// (signalled when poll reports `events` on it).
struct Waitable {
    int fd;
    short events;
    bool autoReset;  // an auto-reset event: the wait that wins it resets it

    static Waitable Of(const Event_t& event);
    static Waitable Descriptor(int fd, short events);
    // A raw event handle, such as a duplicate held by a link: manual-reset.
    static Waitable EventHandle(int fd);
};

// Waits until one of the objects is signalled or the time-out (milliseconds; kInfinite: no
// limit) passes. Returns the index of the first signalled object in list order, or nothing on
// time-out. A time-out of 0 polls.
// An empty list fails glo::Check; a closed or missing descriptor raises win::Error_t (EBADF),
// and a descriptor's hang-up or error counts as signalled.
std::optional<size_t> WaitForAny(std::span<const Waitable> objects, uint32_t timeout);
std::optional<size_t> WaitForAny(std::initializer_list<Waitable> objects, uint32_t timeout);

}  // namespace thr
