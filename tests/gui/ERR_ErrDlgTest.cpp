// The error dialog: its texts, the details that give the focus away, the log copied whole, and
// what Copy does when there is no log or it cannot be read.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "GuiSupport.h"
#include "SavedEnvironment.h"
#include "afx/AFX_GetDlgItem.h"
#include "err/ERR_ErrDlg.h"
#include "err/ERR_FatalDialog.h"
#include "glo/GLO_ApplicationInfo.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"
#include "win/WIN_Error.h"

namespace err {
namespace {

using testing_support::RunModal;
using testing_support::WhenShown;

// The file holds two reports, but the dialog is given only the second one. Copy must put the whole
// file on the clipboard, both reports included.
TEST(ErrDlg, ShowsTheReportAndCopiesTheWholeLog) {
    QTemporaryDir folder;
    const std::string log = folder.filePath(QStringLiteral("Glimmerbox.log")).toStdString();
    const std::string onDisk = "\nApp: Glimmerbox\nan earlier report\n\nApp: Glimmerbox\nthis report\n";
    // The unnamed ofstream is destroyed at the end of this statement, so the file is written and
    // closed before the dialog reads it.
    std::ofstream(log) << onDisk;
    // The explanation a user reads most often, so that the picture of the dialog shows it.
    const std::string explanation = ExplanationText(Explanation::Normal);
    // The arguments are the explanation, the report for the details box, and the log path that
    // Copy reads.
    ErrDlg_t dialog(explanation, "\nApp: Glimmerbox\nthis report\n", log);
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    const int32_t result = RunModal(dialog, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Glimmerbox"));
        EXPECT_EQ(afx::ItemText(*dialog.item(ErrDlg_t::kExplanation)), afx::ToQString(explanation));
        auto* details = qobject_cast<QPlainTextEdit*>(dialog.item(ErrDlg_t::kDetails));
        // The details are text 5604, a newline, and then the report as given. The report's own
        // leading newline makes the blank line.
        const QString expected = afx::ToQString(glo::StringResource(5604, GLO_WHERE)) +
                                 QStringLiteral("\n\nApp: Glimmerbox\nthis report\n");
        EXPECT_EQ(details->toPlainText(), expected);
        // The details can be looked at, not typed in: the focus goes straight on to OK.
        details->setFocus(Qt::MouseFocusReason);
        EXPECT_FALSE(details->hasFocus());
        EXPECT_EQ(QApplication::focusWidget(), dialog.item(afx::kIdOk));
        // Tab goes round the two buttons; it never lands in the details to be sent back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), dialog.item(ErrDlg_t::kCopyButton));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), dialog.item(afx::kIdOk));
        qobject_cast<QAbstractButton*>(dialog.item(ErrDlg_t::kCopyButton))->click();
        // The clipboard is preset to "something else", so this equality shows that Copy replaced
        // it with the file's exact contents.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(onDisk));
        testing_support::SaveScreenshot(dialog, "5605-error");
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    EXPECT_EQ(result, afx::kIdOk);
}

// A plain file named Glimmerbox in the folder that TMPDIR points at keeps the program's folder
// from being made there. That is what leaves the report with no log.
TEST(ErrDlg, WithoutALogTheDetailsShownAreCopied) {
    // The program's folder cannot be made where a file of its name stands: no log.
    QTemporaryDir folder;
    std::ofstream(folder.filePath(QStringLiteral("Glimmerbox")).toStdString()) << "not a folder";
    const testing_support::SavedEnvironment environment{"TMPDIR"};
    ::setenv("TMPDIR", folder.path().toLocal8Bit().constData(), 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    std::string explanation, caption, details, copied;
    bool stillRunning = false;
    // The watcher is owned by qApp because the dialog is created inside report() and no widget of
    // the test exists to own it.
    WhenShown<ErrDlg_t>(qApp, [&](ErrDlg_t* dialog) {
        explanation = afx::FromQString(afx::ItemText(*dialog->item(ErrDlg_t::kExplanation)));
        caption = afx::FromQString(afx::ItemText(*dialog->item(ErrDlg_t::kCopyButton)));
        details = afx::FromQString(afx::ItemText(*dialog->item(ErrDlg_t::kDetails)));
        qobject_cast<QAbstractButton*>(dialog->item(ErrDlg_t::kCopyButton))->click();
        copied = afx::FromQString(QGuiApplication::clipboard()->text());
        stillRunning = dialog->running();
        testing_support::SaveScreenshot(*dialog, "5605-error-no-log");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // report() runs the error dialog's loop itself, and the watcher answers from a timer inside
    // that loop. It must return without throwing.
    EXPECT_NO_THROW(FatalDialog_t().report("somewhere/Test.cpp", 78, "failed on purpose"));
    EXPECT_EQ(explanation, ExplanationText(Explanation::LogFailed));
    EXPECT_EQ(caption, glo::StringResource(ErrDlg_t::kCopyDetailsText, GLO_WHERE));
    // Copy leaves the dialog open. It is only closed by the Return that follows.
    EXPECT_TRUE(stillRunning);
    // The report as the details show it, without their heading.
    EXPECT_TRUE(copied.starts_with("\nApp: Glimmerbox\nAt: ")) << copied;
    EXPECT_NE(copied.find("\nTEST.CPP-78-"), std::string::npos) << copied;
    EXPECT_TRUE(copied.ends_with("\nfailed on purpose\n")) << copied;
    // With no log, the copied text is exactly the details without their heading line.
    EXPECT_EQ(details, glo::StringResource(5604, GLO_WHERE) + "\n" + copied);
}

// The folder exists but the log file in it was never written, so Copy fails with ENOENT. The
// dialog tells this in a message box, keeps the old clipboard and stays open.
TEST(ErrDlg, ALogThatCannotBeReadIsToldAndTheClipboardKept) {
    QTemporaryDir folder;
    const std::string log = folder.filePath(QStringLiteral("Glimmerbox.log")).toStdString();  // gone since
    ErrDlg_t dialog(ExplanationText(Explanation::Normal), "\nApp: Glimmerbox\nthis report\n", log);
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    std::string said;
    const int32_t result = RunModal(dialog, [&] {
        // The watcher is set before Copy is clicked. It answers the message box from its timer
        // while click() has not yet returned.
        WhenShown<QMessageBox>(&dialog, [&](QMessageBox* box) {
            said = afx::FromQString(box->text());
            testing_support::SaveScreenshot(*box, "5610-log-unreadable");
            box->button(QMessageBox::Ok)->click();
        });
        qobject_cast<QAbstractButton*>(dialog.item(ErrDlg_t::kCopyButton))->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("something else"));
        EXPECT_TRUE(dialog.running());
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    EXPECT_EQ(result, afx::kIdOk);
    // Both placeholders are filled in order: the log path first, then the system's text for
    // ENOENT.
    EXPECT_EQ(said, glo::StringReplace(glo::StringResource(ErrDlg_t::kLogUnreadableText, GLO_WHERE),
                                       {log, win::FormatErrorText(ENOENT)}, GLO_WHERE));
}

// Each explanation is compared with its resource: 5603, 5602, and 5608 with "Glimmerbox" put in.
TEST(ErrDlg, ExplanationsComeFromTheLanguageLibrary) {
    EXPECT_EQ(ExplanationText(Explanation::LogFailed), glo::StringResource(5603, GLO_WHERE));
    EXPECT_EQ(ExplanationText(Explanation::Release), glo::StringResource(5602, GLO_WHERE));
    EXPECT_EQ(ExplanationText(Explanation::Normal),
              glo::StringReplace(glo::StringResource(5608, GLO_WHERE), "Glimmerbox", GLO_WHERE));
}

// A report made on the window thread must show the error dialog, with the file and line in its
// details. endDialog lets report() return.
TEST(FatalDialog, AReportOnTheWindowThreadIsShownInTheErrorDialog) {
    bool shown = false;
    testing_support::WhenShown<ErrDlg_t>(qApp, [&](ErrDlg_t* dialog) {
        shown = afx::ItemText(*dialog->item(ErrDlg_t::kDetails)).contains(QStringLiteral("TEST.CPP-77"));
        dialog->endDialog(afx::kIdOk);
    });
    FatalDialog_t().report("somewhere/Test.cpp", 77, "failed on purpose");
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace err
