#include "CLI_Console.h"

#include <iostream>

#include "win/WIN_Console.h"

namespace cli {
namespace {
constexpr int kBarWidth = 30;
constexpr int32_t kOk = 1;
}  // namespace

Console_t::Console_t(bool quiet) : drawBar_(!quiet && win::IsTerminal(2)) {}

void Console_t::drawBar() {
    if (!drawBar_ || barHidden_) return;
    const int filled = static_cast<int>(position_) * kBarWidth / 100;
    std::cerr << "\r" << label_ << " [" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "] " << position_ << "%  " << std::flush;
    barShown_ = true;
}

void Console_t::endBar() {
    std::lock_guard lock(mutex_);
    if (barShown_) std::cerr << "\n";
    barShown_ = false;
}

void Console_t::note(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (barShown_) std::cerr << "\n";
    barShown_ = false;
    std::cerr << text << "\n";
    drawBar();
}

void Console_t::setItemText(int32_t item, const std::string& text) {
    if (item != xfr::kProgressTextItem) return;
    std::lock_guard lock(mutex_);
    label_ = text;
    drawBar();
}

void Console_t::setPos(int32_t position) {
    std::lock_guard lock(mutex_);
    if (position == position_ && barShown_) return;
    position_ = position;
    drawBar();
}

void Console_t::setTitle(const std::string&) {}

void Console_t::hideBar() {
    std::lock_guard lock(mutex_);
    barHidden_ = true;
}

void Console_t::disableCancel() {
    std::lock_guard lock(mutex_);
    cancelDisabled_ = true;
}

void Console_t::enableCancel() {
    std::lock_guard lock(mutex_);
    cancelDisabled_ = false;
}

void Console_t::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
}

void Console_t::close() {}

int32_t Console_t::show(const std::string& text, uint32_t, uint32_t) {
    {
        std::lock_guard lock(mutex_);
        failed_ = failed_ || !finished_;
    }
    note(text);
    return kOk;
}

void Console_t::showNoWait(const std::string& text, uint32_t style, uint32_t helpId) { show(text, style, helpId); }

void Console_t::report(const std::string& file, int32_t line, const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
        if (barShown_) std::cerr << "\n";
        barShown_ = false;
    }
    err::FatalDialog_t().report(file, line, message);  // the log, then standard error
}

bool Console_t::cancelDisabled() const {
    std::lock_guard lock(mutex_);
    return cancelDisabled_;
}

bool Console_t::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool Console_t::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

}  // namespace cli
