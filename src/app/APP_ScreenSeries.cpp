/*
 * Runs a series of screens and shares its stop and outcome with whoever stops it. One mutex guards
 * every flag of SeriesControl_t, so a stop and the first change of line speed are strictly
 * ordered. run opens a session and hooks the speed observer into the control. It then takes
 * screens until the series ends, calls the closing step and closes the session.
 */
#include "app/APP_ScreenSeries.h"

#include <memory>

#include "app/APP_ReceiveThread.h"
#include "glo/GLO_Exception.h"
#include "ios/IOS_SerialLink.h"

namespace app {

bool SeriesControl_t::requestStop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    stop_.set();
    // With the stop first, this returns true and a later speedChanging throws; with the speed
    // change first, it returns false and the worker stops at its next check.
    return !serial_ || !speedChanged_;
}

bool SeriesControl_t::stopRequested() const {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

void SeriesControl_t::speedChanging() {
    std::lock_guard lock(mutex_);
    // Only the first change of speed in the series counts; later calls change nothing.
    if (speedChanged_) return;
    // The link tells of the change before it sends the request, so the unit is left as it was.
    if (stopRequested_) throw glo::Terminate_t(GLO_WHERE);
    speedChanged_ = true;
}

void SeriesControl_t::opened() {
    std::lock_guard lock(mutex_);
    result_.opened = true;
}

void SeriesControl_t::saved(double secondsSinceFirstStart) {
    std::lock_guard lock(mutex_);
    ++result_.saved;
    result_.seconds = secondsSinceFirstStart;
}

void SeriesControl_t::completed() {
    std::lock_guard lock(mutex_);
    result_.complete = true;
}

SeriesControl_t::Result SeriesControl_t::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

ScreenSeries_t::ScreenSeries_t(int cancelEvent, CaptureSession_t::Connection connection, uint64_t count,
                               SeriesControl_t& control, thr::Progress_t& progress,
                               xfr::ProgressDlgIntf_t& progressDialog, xfr::MessageBoxIntf_t& messageBox)
    : cancelEvent_(cancelEvent),
      connection_(std::move(connection)),
      count_(count),
      control_(control),
      progress_(progress),
      progressDialog_(progressDialog),
      messageBox_(messageBox) {}

void ScreenSeries_t::run(const Steps& steps) {
    const auto watchSpeed = [this, &steps](ios::SerialLink_t& link) {
        link.setRateObserver([this, &steps](ios::RateStep step, uint32_t rate) {
            // The control hears of the change before the step is passed on, so an earlier stop
            // ends the series before the unit is asked anything.
            if (step == ios::RateStep::Asking) control_.speedChanging();
            if (steps.rateStep) steps.rateStep(step, rate);
        });
    };
    std::unique_ptr<CaptureSession_t> session;
    try {
        session = std::make_unique<CaptureSession_t>(cancelEvent_, connection_, watchSpeed);
    } catch (const UnsupportedUnit_t&) {
        // No session exists here, so opened() is never called and the result shows the series as
        // not opened.
        messageBox_.show(kUnsupportedUnitText, 0, 0);
        progressDialog_.close();
        return;
    }
    control_.opened();

    // When count_ is 0 the condition always holds, so only a stop or a step returning false ends
    // the loop.
    for (uint64_t number = 1; count_ == 0 || number <= count_; ++number) {
        if (steps.beforeScreen && !steps.beforeScreen(number, *session)) break;
        if (control_.stopRequested()) break;
        Bitmap_t bitmap = session->takeScreen(
            progress_, [this] { progressDialog_.setItemText(xfr::kProgressTextItem, "Receiving bitmap..."); });
        // A screen that comes in after a stop is dropped like one cut short.
        if (control_.stopRequested()) break;
        if (steps.screen && !steps.screen(number, bitmap)) break;
    }

    if (steps.closing) steps.closing();
    // Reached only when the loop ends normally; an exception from takeScreen or a step leaves run
    // without calling closing or close.
    try {
        session->close();
    } catch (...) {
        messageBox_.show(kBaudResetText, 0, 0);
    }
}

}  // namespace app
