// The dialogs of a worker played by one object that records every call, in order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "err/ERR_FatalDialog.h"
#include "xfr/XFR_MessageBoxIntf.h"
#include "xfr/XFR_ProgressDlgIntf.h"

namespace testing_support {

// Every call except setPos is added to calls, in order, under the mutex, because the worker thread
// writes while the test thread may read; positions are kept apart so that call lists stay short.
struct Dialogs : xfr::ProgressDlgIntf_t, xfr::MessageBoxIntf_t, err::FatalDialogIntf_t {
    void setItemText(int32_t item, const std::string& text) override { log("text " + std::to_string(item) + " " + text); }
    void setPos(int32_t position) override {
        std::lock_guard lock(mutex);
        positions.push_back(position);
    }
    void setTitle(const std::string& text) override { log("title " + text); }
    void hideBar() override { log("hideBar"); }
    void disableCancel() override { log("disableCancel"); }
    void enableCancel() override { log("enableCancel"); }
    void finish() override { log("finish"); }
    void close() override { log("close"); }
    // Always answers 1 and ignores both numeric arguments.
    int32_t show(const std::string& text, uint32_t, uint32_t) override {
        log("show " + text);
        return 1;
    }
    void showNoWait(const std::string& text, uint32_t, uint32_t) override { log("showNoWait " + text); }
    // Logged as "report file:line message", so a test can tell where in the worker the failure was
    // reported.
    void report(const std::string& file, int32_t line, const std::string& message) override {
        log("report " + file + ":" + std::to_string(line) + " " + message);
    }
    void log(const std::string& entry) {
        std::lock_guard lock(mutex);
        calls.push_back(entry);
    }
    std::vector<std::string> calls;
    std::vector<int32_t> positions;
    std::mutex mutex;
};

}  // namespace testing_support
