/*
 * Runs a series of captures on a worker thread and saves each screen as soon as it arrives. run
 * hands take to app::RunCaptureWork, and take plugs the steps below into app::ScreenSeries_t,
 * which drives the session. beforeScreen paces and announces each screen, saveScreen writes it
 * under its number, and the rate and closing steps go to the console. start_ and firstStart_ hold
 * the steady-clock start of the latest and the first screen, used for pacing and for the elapsed
 * time reported to the control.
 */
#include "CLI_Series.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/APP_BitmapImage.h"
#include "glo/GLO_Exception.h"
#include "ios/IOS_SerialLink.h"

namespace cli {
namespace {

// A unit may drop back to 9600 after a few quiet seconds at a raised speed; while a series waits
// for its next screen, the line is never quiet longer than this.
constexpr double kKeepAliveSeconds = 1.0;

// Seconds on a monotonic clock, so the pacing is not affected by changes to the wall clock.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

Series_t::Series_t(int cancelEvent, xfr::ProgressDlgIntf_t& progressDialog, xfr::MessageBoxIntf_t& messageBox,
                   err::FatalDialogIntf_t& fatalDialog, Console_t& console, SeriesControl_t& control, SeriesPlan plan)
    : cancelEvent_(cancelEvent),
      progressDialog_(progressDialog),
      messageBox_(messageBox),
      fatalDialog_(fatalDialog),
      console_(console),
      control_(control),
      plan_(std::move(plan)),
      progress_(progressDialog) {}

void Series_t::run() noexcept {
    app::RunCaptureWork([this] { take(); }, !plan_.connection.portName.present(), progressDialog_, messageBox_,
                        fatalDialog_);
}

void Series_t::take() {
    app::ScreenSeries_t series(cancelEvent_, plan_.connection, plan_.count, control_, progress_, progressDialog_,
                               messageBox_);
    app::ScreenSeries_t::Steps steps;
    steps.beforeScreen = [this](uint64_t number, app::CaptureSession_t& session) {
        return beforeScreen(number, session);
    };
    steps.screen = [this](uint64_t number, app::Bitmap_t& screen) { return saveScreen(number, screen); };
    steps.rateStep = [this](ios::RateStep step, uint32_t rate) { console_.rateStep(step, rate); };
    steps.closing = [this] { console_.beginScreen(0, 0); };
    series.run(steps);
}

bool Series_t::beforeScreen(uint64_t number, app::CaptureSession_t& session) {
    console_.beginScreen(number, plan_.count);
    // Pacing runs from start to start: with everyMs at 2500 and the last screen requested at 10.0,
    // the next one waits until 12.5. Screen 1 never waits.
    if (number > 1 && !awaitStart(start_ + plan_.everyMs / 1000.0, session)) return false;
    // A stop that has already been requested ends the series before another screen is asked for.
    if (control_.stopRequested()) return false;
    console_.stage("Asking for the screen...");
    start_ = Now();
    if (number == 1) firstStart_ = start_;
    return true;
}

bool Series_t::saveScreen(uint64_t number, app::Bitmap_t& screen) {
    const std::string name = plan_.output.name(number);
    try {
        app::WritePicture(name, screen.info, screen.bits, plan_.scale);
    } catch (const std::exception& e) {
        console_.error("The picture could not be saved to " + name + ": " + e.what());
        return false;
    }
    // The reported time runs from the first screen's request to this save.
    control_.saved(Now() - firstStart_);
    console_.say("Saved " + name);
    // With a count of 0 the number never matches, so only a stop ends the series.
    if (number == plan_.count) control_.completed();
    return true;
}

// Waits until the time `due`, keeping a serial line alive meanwhile. False when a stop came first.
bool Series_t::awaitStart(double due, app::CaptureSession_t& session) {
    bool told = false;
    for (;;) {
        const double left = due - Now();
        if (left <= 0) return true;
        if (!told) console_.stage("Waiting " + DurationText(std::ceil(left)) + " to start...");
        told = true;
        // Waits in slices of at most a second and keeps the line alive between them: with 2.5 s
        // left it waits 1, 1 and then 0.5 s.
        const double slice = std::min(left, kKeepAliveSeconds);
        const auto woken = thr::WaitForAny(
            {thr::Waitable::EventHandle(control_.stopEvent()), thr::Waitable::EventHandle(cancelEvent_)},
            static_cast<uint32_t>(std::ceil(slice * 1000)));
        // Index 0 is the stop event and index 1 the cancel event; a timeout falls through to the
        // keep-alive.
        if (woken == 0u) return false;
        if (woken == 1u) throw glo::Terminate_t(GLO_WHERE);
        // No keep-alive is sent once the due time has passed.
        if (due - Now() > 0) session.keepAlive();
    }
}

std::string SeriesSummary(uint64_t saved, double seconds) {
    if (saved == 0) return "No screen was saved.";
    char rate[32];
    // Three screens in 12 s prints 0.25; zero seconds prints 0.00 instead of dividing.
    std::snprintf(rate, sizeof rate, "%.2f", seconds > 0 ? static_cast<double>(saved) / seconds : 0.0);
    return "Saved " + std::to_string(saved) + (saved == 1 ? " screen" : " screens") + " in " + DurationText(seconds) +
           " (" + rate + " screens/s)";
}

}  // namespace cli
