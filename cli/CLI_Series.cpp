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

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

bool SeriesControl_t::requestStop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    stop_.set();
    return !serial_ || !speedChanged_;
}

bool SeriesControl_t::stopRequested() const {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

void SeriesControl_t::speedChanging() {
    std::lock_guard lock(mutex_);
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
    const auto watchSpeed = [this](ios::SerialLink_t& link) {
        link.setRateObserver([this](ios::RateStep step, uint32_t rate) {
            if (step == ios::RateStep::Asking) control_.speedChanging();
            console_.rateStep(step, rate);
        });
    };
    std::unique_ptr<app::CaptureSession_t> session;
    try {
        session = std::make_unique<app::CaptureSession_t>(cancelEvent_, plan_.connection, watchSpeed);
    } catch (const app::UnsupportedUnit_t&) {
        messageBox_.show(app::kUnsupportedUnitText, 0, 0);
        progressDialog_.close();
        return;
    }
    control_.opened();

    double firstStart = 0, start = 0;
    for (uint64_t number = 1; plan_.count == 0 || number <= plan_.count; ++number) {
        console_.beginScreen(number, plan_.count);
        if (number > 1 && !awaitStart(start + plan_.everyMs / 1000.0, *session)) break;
        if (control_.stopRequested()) break;
        console_.stage("Asking for the screen...");
        start = Now();
        if (number == 1) firstStart = start;
        app::Bitmap_t bitmap = session->takeScreen(
            progress_, [this] { progressDialog_.setItemText(xfr::kProgressTextItem, "Receiving bitmap..."); });
        // A screen that comes in after a stop is dropped like one cut short.
        if (control_.stopRequested()) break;
        const std::string name = plan_.output.name(number);
        try {
            app::WritePicture(name, bitmap.info, bitmap.bits);
        } catch (const std::exception& e) {
            console_.error("The picture could not be saved to " + name + ": " + e.what());
            break;
        }
        control_.saved(Now() - firstStart);
        console_.say("Saved " + name);
        if (number == plan_.count) control_.completed();
    }

    console_.beginScreen(0, 0);
    try {
        session->close();
    } catch (...) {
        messageBox_.show(app::kBaudResetText, 0, 0);
    }
}

// Waits until the time `due`, keeping a serial line alive meanwhile. False when a stop came first.
bool Series_t::awaitStart(double due, app::CaptureSession_t& session) {
    bool told = false;
    for (;;) {
        const double left = due - Now();
        if (left <= 0) return true;
        if (!told) console_.stage("Waiting " + DurationText(std::ceil(left)) + " to start...");
        told = true;
        const double slice = std::min(left, kKeepAliveSeconds);
        const auto woken = thr::WaitForAny(
            {thr::Waitable::EventHandle(control_.stopEvent()), thr::Waitable::EventHandle(cancelEvent_)},
            static_cast<uint32_t>(std::ceil(slice * 1000)));
        if (woken == 0u) return false;
        if (woken == 1u) throw glo::Terminate_t(GLO_WHERE);
        if (due - Now() > 0) session.keepAlive();
    }
}

std::string SeriesSummary(uint64_t saved, double seconds) {
    if (saved == 0) return "No screen was saved.";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f", seconds > 0 ? static_cast<double>(saved) / seconds : 0.0);
    return "Saved " + std::to_string(saved) + (saved == 1 ? " screen" : " screens") + " in " + DurationText(seconds) +
           " (" + rate + " screens/s)";
}

}  // namespace cli
