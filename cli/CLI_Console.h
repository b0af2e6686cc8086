// The terminal in place of the dialogs: the progress dialog becomes a status line on standard
// error, the message box prints its text, the fatal-error dialog writes the report to the log and
// shows it. Every call may come from the worker or the event loop; one lock orders the output.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "err/ERR_FatalDialog.h"
#include "ios/IOS_SerialLink.h"
#include "xfr/XFR_MessageBoxIntf.h"
#include "xfr/XFR_ProgressDlgIntf.h"

namespace cli {

class Console_t : public xfr::ProgressDlgIntf_t, public xfr::MessageBoxIntf_t, public err::FatalDialogIntf_t {
public:
    using Clock = std::function<double()>;  // seconds on a monotonic clock

    // On a terminal the status line is redrawn in place; elsewhere each stage is a line of its
    // own and there is no bar. Quiet: nothing but errors.
    Console_t(bool quiet, bool terminal, std::ostream& out, Clock clock);
    // Standard error, a terminal when it is one.
    explicit Console_t(bool quiet);

    // What is happening now, shown until the next stage.
    void stage(const std::string& text);
    void rateStep(ios::RateStep step, uint32_t rate);
    // A line of its own, not shown when quiet; the status line is drawn again below it.
    void say(const std::string& text);
    // A line of its own; the status line is drawn again below it. Shown even when quiet: it
    // answers something the user did.
    void note(const std::string& text);
    // A failure of the program's own; final like a message box.
    void error(const std::string& text);
    // Ends the status line, if one is shown.
    void endLine();
    // A series: the status line now tells of screen `number` (of `count`; 0: no end), and its
    // bytes and rate start afresh. Screen 0: of the connection again, as before the first.
    void beginScreen(uint64_t number, uint64_t count);
    // The last line, in place of the status line; nothing is drawn after it. Not shown when quiet.
    void done(const std::string& text);

    void setItemText(int32_t item, const std::string& text) override;
    void setPos(int32_t position) override;
    void setCount(uint32_t position, uint32_t total) override;
    void setTitle(const std::string& text) override;
    void hideBar() override;
    void disableCancel() override;
    void enableCancel() override;
    void finish() override;
    void close() override;

    int32_t show(const std::string& text, uint32_t style, uint32_t helpId) override;
    void showNoWait(const std::string& text, uint32_t style, uint32_t helpId) override;

    void report(const std::string& file, int32_t line, const std::string& message) override;

    bool cancelDisabled() const;
    bool finished() const;

private:
    void draw();
    void clearLine();
    void printLine(std::string text);
    std::string statusText() const;

    mutable std::mutex mutex_;
    const bool quiet_;
    const bool terminal_;
    std::ostream& out_;
    Clock clock_;

    std::string label_;
    std::string screen_;  // "Screen 3 of 10: " in a series
    std::string receiveLabel_;
    std::string lastStagePrinted_;
    bool lineShown_ = false;
    bool final_ = false;  // after a message, a report or the finish nothing is drawn any more
    bool barHidden_ = false;
    bool receiving_ = false;
    int32_t percent_ = 0;
    uint32_t received_ = 0;
    uint32_t total_ = 0;
    double receiveStart_ = -1;
    double receiveEnd_ = -1;
    uint32_t triedRate_ = 9600;
    bool askedBefore_ = false;  // a rate change was asked for: the next one returns the line
    bool cancelDisabled_ = false;
    bool finished_ = false;
};

// "1.1 kB/s", "512 B/s"
std::string RateText(double bytesPerSecond);
// "0:48", "12:05", "1:02:03"
std::string DurationText(double seconds);

}  // namespace cli
