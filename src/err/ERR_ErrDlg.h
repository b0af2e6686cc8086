// The error dialog: what happened in plain words, the full report, and a button that copies the
// whole error log to the clipboard.
#pragma once

#include <string>

#include <QLabel>
#include <QPlainTextEdit>

#include "afx/AFX_Ctrl.h"
#include "afx/AFX_Dialog.h"
#include "err/ERR_FatalDialog.h"
#include "glo/GLO_NonCopyable.h"

namespace err {

class ErrDlg_t : public afx::Dialog_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kTemplate = 5605;
    static constexpr int32_t kCopyButton = 5600;
    static constexpr int32_t kDetails = 5601;
    static constexpr int32_t kExplanation = 5607;

    ErrDlg_t(std::string explanation, std::string report, std::string logPath, QWidget* parent = nullptr);

protected:
    bool onInitDialog() override;
    void onCommand(int32_t id) override;

private:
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
    std::string logPath_;
};

// The explanation the user gets for a report (strings of the language library).
std::string ExplanationText(Explanation explanation);

// Shows every fatal-error report in the error dialog from now on. A report made on a thread
// other than the window thread still goes to standard error, since no window can be shown there.
void InstallErrorDialog();

}  // namespace err
