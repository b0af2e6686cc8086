// A series of screens over one connection: the session opened once, each screen saved under its
// number as soon as it is in, the session closed. A stop from the terminal is honoured where it
// leaves the unit as it should be: a screen that is arriving is taken to its end and dropped, and
// over serial the line goes back to 9600 before the series ends.
#pragma once

#include <cstdint>
#include <string>

#include "CLI_Console.h"
#include "CLI_Options.h"
#include "app/APP_CaptureSession.h"
#include "app/APP_ReceiveThread.h"
#include "app/APP_ScreenSeries.h"
#include "err/ERR_FatalDialog.h"
#include "xfr/XFR_MessageBoxIntf.h"
#include "xfr/XFR_ProgressDlgIntf.h"

namespace cli {

// What the terminal and the series' worker share: the stop, and what the series achieved.
using SeriesControl_t = app::SeriesControl_t;

struct SeriesPlan {
    app::CaptureSession_t::Connection connection;
    uint32_t count = 0;  // 0: until stopped
    uint32_t everyMs = 0;
    OutputPattern output;
    uint32_t scale = 1;  // each screen saved this many times larger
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
    bool beforeScreen(uint64_t number, app::CaptureSession_t& session);
    bool saveScreen(uint64_t number, app::Bitmap_t& screen);
    bool awaitStart(double due, app::CaptureSession_t& session);

    int cancelEvent_;
    xfr::ProgressDlgIntf_t& progressDialog_;
    xfr::MessageBoxIntf_t& messageBox_;
    err::FatalDialogIntf_t& fatalDialog_;
    Console_t& console_;
    SeriesControl_t& control_;
    SeriesPlan plan_;
    app::ReceiveThread_t::Progress_t progress_;
    double firstStart_ = 0, start_ = 0;
};

// "Saved 3 screens in 0:12 (0.25 screens/s)"
std::string SeriesSummary(uint64_t saved, double seconds);

}  // namespace cli
