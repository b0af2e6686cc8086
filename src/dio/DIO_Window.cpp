#include "dio/DIO_Window.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "dio/DIO_Call.h"
#include "dio/DIO_Exception.h"

namespace dio {

namespace {

struct Entry {
    QObject* object;
    std::deque<std::shared_ptr<Call_t>> calls;
};

// Every post and every change of the table happens under the lock, so a window that has left
// the table can no longer receive a post.
struct Registry {
    std::mutex mutex;
    std::map<uint64_t, Entry> windows;
    uint64_t next = 1;
};

// Qt hands a posted event over to the window thread under a lock of its own, which the thread
// sanitizer does not see. Posting releases this and looking at an event acquires it, so the
// hand-over is visible to it too; the cost is one atomic operation each way.
std::atomic<uint64_t> gPosts{0};

Registry& TheRegistry() {
    // Never destroyed: windows may still go away during static destruction.
    static Registry* const registry = new Registry;
    return *registry;
}

void Unregister(uint64_t id) {
    std::deque<std::shared_ptr<Call_t>> orphans;
    {
        Registry& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        const auto found = registry.windows.find(id);
        if (found == registry.windows.end()) return;
        orphans.swap(found->second.calls);
        registry.windows.erase(found);
    }
    for (const auto& call : orphans) call->drop();
}

}  // namespace

Window_t::Window_t(QObject& object, uint32_t message) : message_(message) {
    Check(message >= static_cast<uint32_t>(QEvent::User) && message <= static_cast<uint32_t>(QEvent::MaxUser),
          GLO_WHERE);
    {
        Registry& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        handle_.value = registry.next++;
        registry.windows.emplace(handle_.value, Entry{&object, {}});
    }
    // For a registration that outlives its object; the object's posted events go with it.
    destroyed_ = QObject::connect(&object, &QObject::destroyed, [id = handle_.value] { Unregister(id); });
}

Window_t::~Window_t() {
    QObject::disconnect(destroyed_);
    Unregister(handle_.value);
}

bool Window_t::isCallMessage(const QEvent& event) const { return IsCallMessage(event, message_); }

bool Window_t::IsCallMessage(const QEvent& event, uint32_t message) {
    gPosts.load(std::memory_order_acquire);
    return event.type() == static_cast<QEvent::Type>(message);
}

std::shared_ptr<Call_t> Window_t::take() {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.windows.find(handle_.value);
    if (found == registry.windows.end() || found->second.calls.empty()) return nullptr;
    std::shared_ptr<Call_t> call = std::move(found->second.calls.front());
    found->second.calls.pop_front();
    return call;
}

bool Window_t::Post(WindowHandle_t window, uint32_t message, std::shared_ptr<Call_t> call) {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.windows.find(window.value);
    if (found == registry.windows.end()) return false;
    auto event = std::make_unique<QEvent>(static_cast<QEvent::Type>(message));
    found->second.calls.push_back(std::move(call));
    gPosts.fetch_add(1, std::memory_order_release);
    // Takes the event; one event per queued call keeps the two in step.
    QCoreApplication::postEvent(found->second.object, event.release());
    return true;
}

}  // namespace dio
