// Windows that take calls from workers. A window is any QObject on the window thread that
// registers here; workers know it only by its handle. A call is queued under the handle and a
// QEvent of the call message's type is posted to the object, which then takes the call from the
// queue and serves it (dio::UIServer_t). A handle is never reused, and once its window is gone a
// post to it fails and the calls still queued for it fail in their workers: a call can never
// reach a destroyed object, nor a newer object that took its place.
//
// Usually a member of the QObject subclass it registers, declared after the server:
//
//     dio::LocalAccessPoint_t local_;
//     dio::UIServer_t server_{&local_};
//     dio::Window_t window_{*this};
//
//     bool event(QEvent* event) override {
//         if (server_.serve(*event, window_)) return true;   // or catch and report around it
//         return QDialog::event(event);
//     }
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>

#include <QMetaObject>

#include "glo/GLO_NonCopyable.h"

class QEvent;
class QObject;

namespace dio {

class Call_t;

// The call message (the application's first private message). A QEvent type, so it must lie
// between QEvent::User and QEvent::MaxUser.
constexpr uint32_t kCallMessage = 0x8001;

// What a worker's post fails with when its window no longer exists, or goes away before it
// served the call: the channel to the window thread is broken.
constexpr uint32_t kWindowGone = EPIPE;

struct WindowHandle_t {
    uint64_t value = 0;  // 0: no window

    friend bool operator==(const WindowHandle_t&, const WindowHandle_t&) = default;
};

class Window_t : glo::NonCopyable_t {
public:
    // Registers the object, which must live on the thread that serves its calls. It is
    // unregistered when this goes away or the object is destroyed, whichever comes first.
    explicit Window_t(QObject& object, uint32_t message = kCallMessage);
    ~Window_t();

    WindowHandle_t handle() const { return handle_; }
    uint32_t message() const { return message_; }
    bool isCallMessage(const QEvent& event) const;
    // For code that looks at events before the window does (an event filter): read a posted
    // event's type through this first.
    static bool IsCallMessage(const QEvent& event, uint32_t message = kCallMessage);

    // The oldest call waiting for this window; none for a stray call message.
    std::shared_ptr<Call_t> take();

    // Queues the call for the window and posts `message` to it; false when there is no such
    // window.
    static bool Post(WindowHandle_t window, uint32_t message, std::shared_ptr<Call_t> call);

private:
    WindowHandle_t handle_;
    uint32_t message_;
    QMetaObject::Connection destroyed_;
};

}  // namespace dio
