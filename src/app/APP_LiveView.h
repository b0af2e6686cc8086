// The live view's worker and what it shares with the main window. The worker takes screens over
// one session (app::ScreenSeries_t) and never waits for the window: it leaves each screen, ready
// to show, in a mailbox and goes on receiving. The mailbox holds only the newest screen; one that
// the window has not taken when the next comes is dropped and counted. The window hears of news
// by one posted event while news is waiting, never one per screen.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QEvent>
#include <QImage>

#include "app/APP_CaptureSession.h"
#include "app/APP_ScreenSeries.h"
#include "dio/DIO_Thread.h"
#include "glo/GLO_NonCopyable.h"

class QObject;

namespace app {

// Posted to the window when the mailbox has news for it.
class LiveNoticeEvent : public QEvent {
public:
    static QEvent::Type Type();
    LiveNoticeEvent() : QEvent(Type()) {}
};

class LiveMailbox_t : glo::NonCopyable_t {
public:
    struct Frame {
        std::vector<uint8_t> info;
        std::vector<uint8_t> bits;
        QImage image;  // made on the worker, so the window only shows it
    };
    struct Status {
        bool opened = false;    // the session is open and screens are asked for
        bool over = false;      // the view has ended: nothing more is shown
        bool finished = false;  // the worker has ended
        double screensPerSecond = 0;
        uint32_t position = 0;  // image bytes of the screen on its way
        uint32_t total = 0;
        uint64_t screens = 0;  // complete screens handed over
        uint64_t dropped = 0;  // of those, replaced before the window took them
    };

    explicit LiveMailbox_t(QObject* window) : window_(window) {}

    // From the worker.
    void opened();
    void deliver(Frame frame, double screensPerSecond);
    void progress(uint32_t position, uint32_t total);
    void finished();

    // Either side: ends the view; true for the one that ended it.
    bool end();

    // From the window: the newest screen, if one is waiting, and the state now. Later news
    // posts a new notice.
    std::optional<Frame> collect(Status& status);
    Status status() const;
    // No more notices; before the window goes.
    void detach();

private:
    void notify();

    mutable std::mutex mutex_;
    QObject* window_;
    bool noticePending_ = false;
    std::optional<Frame> frame_;
    Status status_;
};

// What the window hands its live worker; shared, since the worker may outlive a stop.
struct LiveJob_t {
    LiveJob_t(QObject* window, CaptureSession_t::Connection sessionConnection)
        : connection(std::move(sessionConnection)),
          overUsb(!connection.portName.present()),
          control(connection.portName.present()),
          mailbox(window) {}

    const CaptureSession_t::Connection connection;
    const bool overUsb;
    SeriesControl_t control;
    LiveMailbox_t mailbox;
};

// The worker's thread function; the start record's value is the LiveJob_t. Failures end the
// view and reach the user as a capture's would, through the window's message box and
// fatal-error dialog (keys 1 and 2 of its access point).
unsigned LiveThreadProc(dio::Thread_t::StartRecord_t& start);

}  // namespace app
