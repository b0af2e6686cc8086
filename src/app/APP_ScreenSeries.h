// Screens over one session, for everything that takes more than one: the session opened once,
// screens taken one after the other until the count is reached or a stop comes, the session
// closed with the line back at 9600. A stop is honoured where it leaves the unit as it should be:
// at once while nothing is at stake (over USB, and over serial until the speed starts to
// change); otherwise a screen that is arriving is taken to its end and dropped, and the line goes
// back to 9600 before the series ends.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "app/APP_CaptureSession.h"
#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"
#include "thr/THR_Progress.h"
#include "xfr/XFR_MessageBoxIntf.h"
#include "xfr/XFR_ProgressDlgIntf.h"

namespace ios {
enum class RateStep;
}

namespace app {

// What the one who stops a series and the series' worker share: the stop, and what the series
// achieved.
class SeriesControl_t : glo::NonCopyable_t {
public:
    struct Result {
        bool opened = false;    // the session was opened and screens asked for
        uint64_t saved = 0;
        double seconds = 0;     // from the start of the first screen to the end of the last saved
        bool complete = false;  // every screen asked for was saved
    };

    explicit SeriesControl_t(bool serial) : serial_(serial) {}

    // True when the link may be cancelled at once because nothing is at stake: over USB, and
    // over serial until the line speed starts to change. Otherwise the series stops at its next
    // safe point.
    bool requestStop();
    bool stopRequested() const;
    int stopEvent() const { return stop_.handle(); }
    // From the worker, as the line speed first starts to change: a stop that came before ends the
    // series here with glo::Terminate_t, before anything is asked of the unit.
    void speedChanging();

    void opened();
    void saved(double secondsSinceFirstStart);
    void completed();
    Result result() const;

private:
    mutable std::mutex mutex_;
    thr::Event_t stop_{true, false};
    const bool serial_;
    bool stopRequested_ = false;
    bool speedChanged_ = false;
    Result result_;
};

class ScreenSeries_t {
public:
    struct Steps {
        // Before screen `number` (from 1); false ends the series as a stop does.
        std::function<bool(uint64_t number, CaptureSession_t& session)> beforeScreen;
        // Each complete screen, unless a stop came while it arrived; false ends the series.
        std::function<bool(uint64_t number, Bitmap_t& screen)> screen;
        // Each step of a change of the line speed, as the link tells it.
        std::function<void(ios::RateStep step, uint32_t rate)> rateStep;
        // Once no more screens are taken, before the session is closed.
        std::function<void()> closing;
    };

    // `count` 0: until stopped. The progress counts each screen's image bytes; the progress
    // dialog is told when a screen's header is in and closed when the unit cannot send screens.
    ScreenSeries_t(int cancelEvent, CaptureSession_t::Connection connection, uint64_t count, SeriesControl_t& control,
                   thr::Progress_t& progress, xfr::ProgressDlgIntf_t& progressDialog, xfr::MessageBoxIntf_t& messageBox);

    // The whole series. A unit that cannot send screens is told so and ends it quietly; a failed
    // return to 9600 gets its message and ends it normally. Raises what the session raises
    // otherwise (glo::Terminate_t for a cancel); the session is released either way.
    void run(const Steps& steps);

private:
    int cancelEvent_;
    CaptureSession_t::Connection connection_;
    uint64_t count_;
    SeriesControl_t& control_;
    thr::Progress_t& progress_;
    xfr::ProgressDlgIntf_t& progressDialog_;
    xfr::MessageBoxIntf_t& messageBox_;
};

}  // namespace app
