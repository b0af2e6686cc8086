#include "thr/THR_Event.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "thr/THR_Deadline.h"
#include "win/WIN_Error.h"

namespace thr {

namespace {

// Takes the whole count, which clears the event. False when it was already clear (another
// waiter may have taken it first).
bool Consume(int handle) {
    for (;;) {
        eventfd_t count = 0;
        if (::read(handle, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return true;
        if (errno == EAGAIN) return false;
        if (errno != EINTR) throw win::Error_t(GLO_WHERE);
    }
}

int PollTimeout(uint32_t remaining) {
    if (remaining == kInfinite) return -1;
    return remaining > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(remaining);
}

}  // namespace

void Event_t::create(bool manualReset, bool initialState) {
    const int handle = ::eventfd(initialState ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (handle == -1) throw win::Error_t(GLO_WHERE);
    handle_.reset(handle);
    manualReset_ = manualReset;
}

void Event_t::set() {
    for (;;) {
        if (::eventfd_write(handle_.get(), 1) == 0) return;
        // A count at its ceiling is still a set event.
        if (errno == EAGAIN) return;
        if (errno != EINTR) throw win::Error_t(GLO_WHERE);
    }
}

void Event_t::reset() { Consume(handle_.get()); }

bool Event_t::isSet() const {
    if (!manualReset_) return Consume(handle_.get());
    // poll() would report a missing descriptor as "not set".
    if (!handle_.valid()) throw win::Error_t(GLO_WHERE, EBADF);
    pollfd entry{handle_.get(), POLLIN, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, 0);
        if (result == 1) {
            if (entry.revents & POLLNVAL) throw win::Error_t(GLO_WHERE, EBADF);
            return (entry.revents & POLLIN) != 0;
        }
        if (result == 0) return false;
        if (errno != EINTR) throw win::Error_t(GLO_WHERE);
    }
}

Waitable Waitable::Of(const Event_t& event) { return {event.handle(), POLLIN, !event.manualReset()}; }

Waitable Waitable::Descriptor(int fd, short events) { return {fd, events, false}; }

Waitable Waitable::EventHandle(int fd) { return {fd, POLLIN, false}; }

std::optional<size_t> WaitForAny(std::span<const Waitable> objects, uint32_t timeout) {
    glo::Check(!objects.empty(), GLO_WHERE);
    std::vector<pollfd> entries;
    entries.reserve(objects.size());
    for (const Waitable& object : objects) {
        // poll() skips negative descriptors silently; a wait on nothing would never end.
        if (object.fd < 0) throw win::Error_t(GLO_WHERE, EBADF);
        entries.push_back({object.fd, object.events, 0});
    }

    const Deadline_t deadline(timeout);
    for (;;) {
        const uint32_t remaining = deadline.remaining();
        const int result = ::poll(entries.data(), entries.size(), PollTimeout(remaining));
        if (result == -1) {
            if (errno != EINTR) throw win::Error_t(GLO_WHERE);
        } else if (result > 0) {
            for (size_t i = 0; i < entries.size(); ++i) {
                const short revents = entries[i].revents;
                if (revents & POLLNVAL) throw win::Error_t(GLO_WHERE, EBADF);
                // A hang-up or error counts as signalled: the owner's read will see it, where
                // ignoring it would make every later poll return at once.
                if (!(revents & (entries[i].events | POLLHUP | POLLERR))) continue;
                if (objects[i].autoReset && !Consume(objects[i].fd)) continue;  // taken by another waiter
                return i;
            }
        }
        // Interrupted, or the winner was taken by another waiter: go on with what is left.
        if (remaining == 0 || deadline.remaining() == 0) return std::nullopt;
    }
}

std::optional<size_t> WaitForAny(std::initializer_list<Waitable> objects, uint32_t timeout) {
    return WaitForAny(std::span<const Waitable>(objects.begin(), objects.size()), timeout);
}

}  // namespace thr
