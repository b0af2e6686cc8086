// The terminal in place of the dialogs: the progress dialog draws a bar on standard error, the
// message box prints its text, the fatal-error dialog writes the report to the log and shows it.
#pragma once

#include <mutex>
#include <string>

#include "err/ERR_FatalDialog.h"
#include "xfr/XFR_MessageBoxIntf.h"
#include "xfr/XFR_ProgressDlgIntf.h"

namespace cli {

class Console_t : public xfr::ProgressDlgIntf_t, public xfr::MessageBoxIntf_t, public err::FatalDialogIntf_t {
public:
    // The bar is drawn only when standard error is a terminal and not quiet.
    explicit Console_t(bool quiet);

    void setItemText(int32_t item, const std::string& text) override;
    void setPos(int32_t position) override;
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
    // Something went wrong and the user was told (a message or a report).
    bool failed() const;
    // Ends the bar's line, if one is drawn.
    void endBar();
    void note(const std::string& text);

private:
    void drawBar();

    mutable std::mutex mutex_;
    bool drawBar_;
    bool barShown_ = false;
    bool barHidden_ = false;
    std::string label_ = "Connecting...";
    int32_t position_ = 0;
    bool cancelDisabled_ = false;
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace cli
