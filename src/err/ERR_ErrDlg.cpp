/*
 * Shows a fatal-error report in a modal dialog whose copy button puts either the whole error log
 * or, when there is no log, the report on the clipboard. InstallErrorDialog installs a presenter
 * that builds the dialog from each FatalReport. onInitDialog fills the controls and onCommand
 * routes the copy button to copy().
 */
#include "err/ERR_ErrDlg.h"

#include <iostream>

#include <QApplication>
#include <QThread>

#include "afx/AFX_Clipboard.h"
#include "afx/AFX_GetDlgItem.h"
#include "glo/GLO_ApplicationInfo.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"
#include "win/WIN_MappedFileView.h"
#include "xfr/XFR_MessageBox.h"

namespace err {

ErrDlg_t::ErrDlg_t(std::string explanation, std::string report, glo::Optional_t<std::string> logPath,
                   QWidget* parent)
    : afx::Dialog_t(kTemplate, parent),
      explanation_(std::move(explanation)),
      report_(std::move(report)),
      logPath_(std::move(logPath)) {}

bool ErrDlg_t::onInitDialog() {
    setWindowTitle(afx::ToQString(glo::ApplicationInfo_t::instance().productName));
    afx::InitControlMember(*this, kExplanation, explanationCtrl_);
    explanationCtrl_->setText(afx::ToQString(explanation_));
    afx::InitControlMember(*this, kDetails, detailsCtrl_);
    // The details pane holds a fixed heading string, then the report on the next line.
    detailsCtrl_->setPlainText(afx::ToQString(glo::StringResource(5604, GLO_WHERE) + "\n" + report_));
    // Without a log the button copies the report, so its caption is changed before the layout is
    // fitted.
    if (!logPath_.present()) {
        afx::SetItemText(*item(kCopyButton), afx::ToQString(glo::StringResource(kCopyDetailsText, GLO_WHERE)));
        fitContents();
    }
    return true;
}

void ErrDlg_t::onCommand(int32_t id) {
    // Handled here and returned, so the base dialog never sees the copy id.
    if (id == kCopyButton) {
        copy();
        return;
    }
    afx::Dialog_t::onCommand(id);
}

void ErrDlg_t::copy() {
    std::string text = report_;
    // With a log path the whole log file is copied, which can hold earlier reports too; a read
    // failure is shown in a message box and the clipboard stays unchanged.
    if (logPath_.present()) {
        try {
            text = win::ReadTextFileMapped(*logPath_);
        } catch (const std::exception& e) {
            const std::string message =
                glo::StringReplace(glo::StringResource(kLogUnreadableText, GLO_WHERE), {*logPath_, e.what()}, GLO_WHERE);
            xfr::MessageBox_t(this).show(message, xfr::kMbOk | xfr::kMbIconError, 0);
            return;
        }
    }
    afx::OClipboard_t clipboard;
    clipboard.putText(text);
}

bool ErrDlg_t::Details_t::filter(QEvent& event) {
    if (event.type() == QEvent::FocusIn) {
        if (QWidget* ok = afx::FindDlgItem(dialog_, afx::kIdOk)) ok->setFocus(Qt::OtherFocusReason);
    }
    // Returning false lets the focus event reach the control as usual.
    return false;
}

std::string ExplanationText(Explanation explanation) {
    switch (explanation) {
        case Explanation::LogFailed: return glo::StringResource(5603, GLO_WHERE);
        case Explanation::Release: return glo::StringResource(5602, GLO_WHERE);
        case Explanation::Normal: break;
    }
    // Normal, and any value outside the three cases, gets the general text with the product name
    // put in.
    return glo::StringReplace(glo::StringResource(5608, GLO_WHERE), glo::ApplicationInfo_t::instance().productName,
                              GLO_WHERE);
}

void InstallErrorDialog() {
    SetFatalPresenter([](const FatalReport& report) {
        QCoreApplication* application = QCoreApplication::instance();
        // With no application, or from another thread than the application's, the report goes to
        // standard error instead of a window.
        if (application == nullptr || QThread::currentThread() != application->thread()) {
            std::cerr << "Glimmerbox ended with an unexpected error." << report.text;
            return;
        }
        glo::Optional_t<std::string> log;
        // After a failed log write the path stays absent, so copying falls back to the report.
        if (report.explanation != Explanation::LogFailed) log = report.logPath;
        ErrDlg_t dialog(ExplanationText(report.explanation), report.text, log, QApplication::activeModalWidget());
        dialog.doModal();
    });
}

}  // namespace err
