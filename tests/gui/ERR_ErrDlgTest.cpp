// The error dialog: its texts, the details that give the focus away, and the log copied whole.
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "GuiSupport.h"
#include "afx/AFX_GetDlgItem.h"
#include "err/ERR_ErrDlg.h"
#include "err/ERR_FatalDialog.h"
#include "glo/GLO_ApplicationInfo.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"

namespace err {
namespace {

using testing_support::RunModal;

TEST(ErrDlg, ShowsTheReportAndCopiesTheWholeLog) {
    QTemporaryDir folder;
    const std::string log = folder.filePath(QStringLiteral("Glimmerbox.log")).toStdString();
    const std::string onDisk = "\nApp: Glimmerbox\nan earlier report\n\nApp: Glimmerbox\nthis report\n";
    std::ofstream(log) << onDisk;
    // The explanation a user reads most often, so that the picture of the dialog shows it.
    const std::string explanation = ExplanationText(Explanation::Normal);
    ErrDlg_t dialog(explanation, "\nApp: Glimmerbox\nthis report\n", log);
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    const int32_t result = RunModal(dialog, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Glimmerbox"));
        EXPECT_EQ(afx::ItemText(*dialog.item(ErrDlg_t::kExplanation)), afx::ToQString(explanation));
        auto* details = qobject_cast<QPlainTextEdit*>(dialog.item(ErrDlg_t::kDetails));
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
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(onDisk));
        testing_support::SaveScreenshot(dialog, "5605-error");
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    EXPECT_EQ(result, afx::kIdOk);
}

TEST(ErrDlg, ExplanationsComeFromTheLanguageLibrary) {
    EXPECT_EQ(ExplanationText(Explanation::LogFailed), glo::StringResource(5603, GLO_WHERE));
    EXPECT_EQ(ExplanationText(Explanation::Release), glo::StringResource(5602, GLO_WHERE));
    EXPECT_EQ(ExplanationText(Explanation::Normal),
              glo::StringReplace(glo::StringResource(5608, GLO_WHERE), "Glimmerbox", GLO_WHERE));
}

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
