/*
 * Renders transfer progress and messages as text on a stream, normally standard error. Every
 * public call takes the one mutex, and the private helpers run under it. Calls such as
 * setItemText, setPos, stage and rateStep update the label and counters and then redraw through
 * draw(). On a terminal draw() rewrites a single status line in place; elsewhere it prints each
 * new stage once. setCount stamps start and end times from the injected clock, and statusText
 * derives the bar, rate and time left from them. Once final_ is set by a message, a report, done
 * or finish, nothing more is drawn.
 */
#include "CLI_Console.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "win/WIN_Console.h"

namespace cli {
namespace {

// The bar has this many cells; each one stands for 100/16 percent.
constexpr int kBarWidth = 16;
// show() returns this whatever the style asked for.
constexpr int32_t kOk = 1;
// Named in the give-up message as the rate the line stays at.
constexpr uint32_t kBaseRate = 9600;
// Before this much of the transfer has passed, a rate would be a guess.
constexpr double kRateAfterSeconds = 0.5;

// Only differences between two readings matter; the epoch of steady_clock has no meaning of its
// own.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string RateText(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond < 1000)
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    else
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000);
    return text;
}

std::string DurationText(double seconds) {
    // Negative times are clamped to 0 and then rounded to whole seconds: 59.6 becomes "1:00" and
    // 3723 becomes "1:02:03".
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

Console_t::Console_t(bool quiet, bool terminal, std::ostream& out, Clock clock)
    : quiet_(quiet), terminal_(terminal), out_(out), clock_(std::move(clock)) {}

Console_t::Console_t(bool quiet) : Console_t(quiet, win::IsTerminal(2), std::cerr, SteadySeconds) {}

std::string Console_t::statusText() const {
    // Without a transfer, with the bar hidden, or before a total is known, only the prefix and the
    // stage are shown.
    if (!receiving_ || barHidden_ || total_ == 0) return screen_ + label_;
    // Integer division floors the count: at 37% this gives 37*16/100 = 5 filled cells and 11 dots.
    const int filled = static_cast<int>(percent_) * kBarWidth / 100;
    std::string text = screen_ + label_ + " " + std::to_string(percent_) + "% [" +
                       std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " +
                       std::to_string(received_) + "/" + std::to_string(total_) + " B";
    // Elapsed time is 0 before the first setCount. Once the end is stamped, it stops growing, so
    // the final time stays fixed.
    const double elapsed = receiveStart_ < 0 ? 0 : (receiveEnd_ < 0 ? clock_() : receiveEnd_) - receiveStart_;
    if (received_ == total_) {
        text += " in " + DurationText(elapsed);
    } else if (elapsed >= kRateAfterSeconds && received_ > 0) {
        const double rate = received_ / elapsed;
        text += ", " + RateText(rate) + ", " + DurationText((total_ - received_) / rate) + " left";
    }
    return text;
}

void Console_t::clearLine() {
    if (!lineShown_) return;
    // A carriage return and the ANSI erase-to-end-of-line sequence blank the status line, so the
    // text printed next does not mix with it.
    out_ << "\r\033[K";
    lineShown_ = false;
}

void Console_t::draw() {
    // A quiet console, any console after a final message, and an empty label draw nothing.
    if (quiet_ || final_ || label_.empty()) return;
    if (terminal_) {
        // The line ends without a line break, so it is flushed to appear at once and overwritten
        // by the next draw.
        out_ << "\r" << statusText() << "\033[K" << std::flush;
        lineShown_ = true;
    } else if (screen_ + label_ != lastStagePrinted_) {
        // Not a terminal: each stage once, as a line, for a log to read.
        lastStagePrinted_ = screen_ + label_;
        out_ << lastStagePrinted_ << std::endl;
    }
}

// Runs only under the caller's lock.
void Console_t::printLine(std::string text) {
    // The worker's texts may end in a line break of their own.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The status line is erased first, and the caller draws it again below the printed text.
    clearLine();
    out_ << text << std::endl;
}

void Console_t::stage(const std::string& text) {
    std::lock_guard lock(mutex_);
    label_ = text;
    draw();
}

void Console_t::rateStep(ios::RateStep step, uint32_t rate) {
    std::lock_guard lock(mutex_);
    switch (step) {
    case ios::RateStep::Asking:
        // The first request agrees a speed; a later request, or one made during a transfer,
        // returns the line to the rate asked for.
        label_ = receiving_ || askedBefore_ ? "Returning the line to " + std::to_string(rate) + " baud..."
                                          : "Agreeing a line speed of " + std::to_string(rate) + " baud...";
        askedBefore_ = true;
        break;
    case ios::RateStep::Trying:
        // Remembered so that the fall-back and give-up lines can name the rate that got no answer.
        triedRate_ = rate;
        if (!receiving_) label_ = "Trying " + std::to_string(rate) + " baud...";
        break;
    case ios::RateStep::FallingBack:
        if (!quiet_ && !final_)
            printLine("No answer at " + std::to_string(triedRate_) + " baud; falling back to " + std::to_string(rate) +
                      " baud.");
        label_ = "Agreeing a line speed of " + std::to_string(rate) + " baud...";
        break;
    case ios::RateStep::GivingUp:
        if (!quiet_ && !final_)
            printLine("No answer at " + std::to_string(triedRate_) + " baud; the line stays at " +
                      std::to_string(kBaseRate) + " baud.");
        label_ = "Asking for the screen...";
        break;
    }
    draw();
}

void Console_t::note(const std::string& text) {
    std::lock_guard lock(mutex_);
    printLine(text);
    draw();
}

void Console_t::say(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (quiet_) return;
    printLine(text);
    draw();
}

void Console_t::error(const std::string& text) {
    std::lock_guard lock(mutex_);
    printLine(text);
    // final_ is set only after printing, so the error text itself is still shown.
    final_ = true;
}

void Console_t::endLine() {
    std::lock_guard lock(mutex_);
    // Ends the line with a break instead of erasing it, so the last status stays visible.
    if (lineShown_) out_ << "\n" << std::flush;
    lineShown_ = false;
}

void Console_t::beginScreen(uint64_t number, uint64_t count) {
    std::lock_guard lock(mutex_);
    // (3, 10) gives "Screen 3 of 10: ", (3, 0) gives "Screen 3: ", and number 0 clears the prefix.
    screen_ = number == 0 ? ""
                          : "Screen " + std::to_string(number) +
                                (count == 0 ? "" : " of " + std::to_string(count)) + ": ";
    percent_ = 0;
    received_ = total_ = 0;
    // The -1 markers let the next setCount stamp a fresh start time.
    receiveStart_ = receiveEnd_ = -1;
}

void Console_t::done(const std::string& text) {
    std::lock_guard lock(mutex_);
    clearLine();
    if (!quiet_) out_ << text << std::endl;
    final_ = true;
}

void Console_t::setItemText(int32_t item, const std::string& text) {
    // Only the progress text item is shown; other items are dropped before taking the lock.
    if (item != xfr::kProgressTextItem) return;
    std::lock_guard lock(mutex_);
    // receiveLabel_ keeps this text so that finish() can bring it back after later stages replace
    // label_.
    label_ = receiveLabel_ = text;
    receiving_ = true;
    draw();
}

void Console_t::setPos(int32_t position) {
    std::lock_guard lock(mutex_);
    percent_ = position;
    draw();
}

void Console_t::setCount(uint32_t position, uint32_t total) {
    std::lock_guard lock(mutex_);
    // Counts are not drawn here; the next draw picks them up. The end is stamped once, when
    // position first reaches a nonzero total.
    if (receiveStart_ < 0) receiveStart_ = clock_();
    received_ = position;
    total_ = total;
    if (total > 0 && position == total && receiveEnd_ < 0) receiveEnd_ = clock_();
}

void Console_t::setTitle(const std::string&) {}

void Console_t::hideBar() {
    std::lock_guard lock(mutex_);
    barHidden_ = true;
}

void Console_t::disableCancel() {
    std::lock_guard lock(mutex_);
    cancelDisabled_ = true;
    // The label changes here because a request for the screen follows.
    label_ = "Asking for the screen...";
    draw();
}

void Console_t::enableCancel() {
    std::lock_guard lock(mutex_);
    cancelDisabled_ = false;
}

void Console_t::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    if (receiving_) label_ = receiveLabel_;
    // draw() is called before final_ is set, because it returns early once final_ is true.
    if (terminal_ && lineShown_) {
        draw();  // the last state stays on screen
        out_ << "\n" << std::flush;
        lineShown_ = false;
    }
    final_ = true;
}

void Console_t::close() {}

// Printed like any line, and final like a message box.
int32_t Console_t::show(const std::string& text, uint32_t, uint32_t) {
    std::lock_guard lock(mutex_);
    printLine(text);
    final_ = true;
    return kOk;
}

void Console_t::showNoWait(const std::string& text, uint32_t style, uint32_t helpId) { show(text, style, helpId); }

void Console_t::report(const std::string& file, int32_t line, const std::string& message) {
    {
        // The lock is held only while the status line is cleared and flushed, so the report itself
        // runs outside it.
        std::lock_guard lock(mutex_);
        clearLine();
        out_ << std::flush;
        final_ = true;
    }
    err::FatalDialog_t().report(file, line, message);  // the log, then standard error
}

bool Console_t::cancelDisabled() const {
    // Read under the lock because other threads set these flags.
    std::lock_guard lock(mutex_);
    return cancelDisabled_;
}

bool Console_t::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace cli
