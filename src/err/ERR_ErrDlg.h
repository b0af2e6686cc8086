// The error dialog: what happened in plain words, the full report, and a button that copies the
// whole error log to the clipboard; when no log could be written, the report shown instead.
#pragma once

#include <string>

#include <QLabel>
#include <QPlainTextEdit>

#include "afx/AFX_Ctrl.h"
#include "afx/AFX_Dialog.h"
#include "err/ERR_FatalDialog.h"
#include "glo/GLO_NonCopyable.h"
#include "glo/GLO_Optional.h"

namespace err {

class ErrDlg_t : public afx::Dialog_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kTemplate = 5605;
    static constexpr int32_t kCopyButton = 5600;
    static constexpr int32_t kDetails = 5601;
    static constexpr int32_t kExplanation = 5607;

    // Caption of the copy button when there is no log: the report is copied instead.
    static constexpr uint32_t kCopyDetailsText = 5609;
    // The log could not be read for copying: %0 the log, %1 the reason.
    static constexpr uint32_t kLogUnreadableText = 5610;

    // The log path is absent when the report could not be written to the log.
    ErrDlg_t(std::string explanation, std::string report, glo::Optional_t<std::string> logPath,
             QWidget* parent = nullptr);

protected:
    bool onInitDialog() override;
    void onCommand(int32_t id) override;

private:
    // The clipboard changes only when there is text for it; a log that cannot be read is told,
    // never raised, since the dialog is already the end of a failure.
    void copy();

    // Hands the focus on to OK, so that the details can be read and scrolled but not typed in.
    class Details_t : public afx::Ctrl_t<QPlainTextEdit> {
    public:
        explicit Details_t(ErrDlg_t& dialog) : dialog_(dialog) {}

    protected:
        bool filter(QEvent& event) override;

    private:
        ErrDlg_t& dialog_;
    };

    afx::Ctrl_t<QLabel> explanationCtrl_;
    Details_t detailsCtrl_{*this};
    std::string explanation_;
    std::string report_;
    glo::Optional_t<std::string> logPath_;
};

// The explanation the user gets for a report (strings of the language library).
std::string ExplanationText(Explanation explanation);

// Shows every fatal-error report in the error dialog from now on. A report made on a thread
// other than the window thread still goes to standard error, since no window can be shown there.
void InstallErrorDialog();

}  // namespace err
