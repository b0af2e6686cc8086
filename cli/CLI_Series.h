// A series of screens over one connection: the session opened once, each screen saved under its
// number as soon as it is in, the session closed. A stop from the terminal is honoured where it
// leaves the unit as it should be: a screen that is arriving is taken to its end and dropped, and
// over serial the line goes back to 9600 before the series ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "CLI_Console.h"
#include "CLI_Options.h"
#include "app/APP_CaptureSession.h"
#include "app/APP_ReceiveThread.h"
#include "err/ERR_FatalDialog.h"
#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"
#include "xfr/XFR_MessageBoxIntf.h"
#include "xfr/XFR_ProgressDlgIntf.h"

namespace cli {

// What the terminal and the series' worker share: the stop, and what the series achieved.
class SeriesControl_t : glo::NonCopyable_t {
public:
    struct Result {
        bool opened = false;    // the session was opened and screens asked for
        uint64_t saved = 0;
        double seconds = 0;     // from the start of the first screen to the end of the last saved
        bool complete = false;  // every screen asked for was saved
    };

    explicit SeriesControl_t(bool serial) : serial_(serial) {}

    // From the terminal. True when the link may be cancelled at once because nothing is at stake:
    // over USB, and over serial until the line speed starts to change. Otherwise the series stops
    // at its next safe point.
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

struct SeriesPlan {
    app::CaptureSession_t::Connection connection;
    uint32_t count = 0;  // 0: until stopped
    uint32_t everyMs = 0;
    OutputPattern output;
};

// The worker's part. It reaches the dialogs through their interfaces (proxies on a worker), and
// the console directly for what only the terminal shows.
class Series_t {
public:
    Series_t(int cancelEvent, xfr::ProgressDlgIntf_t& progressDialog, xfr::MessageBoxIntf_t& messageBox,
             err::FatalDialogIntf_t& fatalDialog, Console_t& console, SeriesControl_t& control, SeriesPlan plan);

    // The whole series; never raises.
    void run() noexcept;

private:
    void take();
    bool awaitStart(double due, app::CaptureSession_t& session);

    int cancelEvent_;
    xfr::ProgressDlgIntf_t& progressDialog_;
    xfr::MessageBoxIntf_t& messageBox_;
    err::FatalDialogIntf_t& fatalDialog_;
    Console_t& console_;
    SeriesControl_t& control_;
    SeriesPlan plan_;
    app::ReceiveThread_t::Progress_t progress_;
};

// "Saved 3 screens in 0:12 (0.25 screens/s)"
std::string SeriesSummary(uint64_t saved, double seconds);

}  // namespace cli
