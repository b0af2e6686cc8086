// A capture through the receive dialog against the simulated receiver on a pseudo-terminal: the
// dialog serves the worker's calls while a person looks at it and presses its keys.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QClipboard>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>

#include "../app/SamePicture.h"
#include "GuiSupport.h"
#include "afx/AFX_GetDlgItem.h"
#include "SIM_SerialReceiver.h"
#include "app/APP_AboutDialog.h"
#include "app/APP_ReceiveDialog.h"
#include "err/ERR_ErrDlg.h"
#include "err/ERR_LogStream.h"

namespace app {
namespace {

using testing_support::RunModal;
using testing_support::WaitFor;

// Each test starts from this config and changes only the field it needs. It sets the product id
// from the argument, 1500 by default, and turns pacing off.
sim::ReceiverConfig Unit(uint16_t model = 1500) {
    sim::ReceiverConfig config;
    config.productId = model;
    config.paced = false;
    return config;
}

// start() must run before params(), since params() reads the unit's slave path. info and bits
// start as one byte each, {1} and {2}, so the tests that end without a picture can check that info
// still holds its starting byte.
class ReceiveDialog : public ::testing::Test {
protected:
    void start(sim::ReceiverConfig config) { unit = std::make_unique<sim::SerialReceiver_t>(std::move(config)); }
    // The rate defaults to 115200. The third field is left empty, and info and bits are passed as
    // the picture's header and pixel buffers.
    ReceiveParams params(uint32_t rate = 115200) { return {unit->slavePath(), rate, {}, info, bits}; }

    std::unique_ptr<sim::SerialReceiver_t> unit;
    std::vector<uint8_t> info{1}, bits{2};
};

// Escape, the Cancel button and close() are all tried while the transfer runs. The dialog must
// stay running and visible through all three, and it must still end with OK.
TEST_F(ReceiveDialog, DeliversThePictureAndRefusesCancelOnceTheUnitIsSending) {
    start(Unit());
    ReceiveDialog_t dialog(params());
    std::vector<int> positions;
    bool refused = false;
    const int32_t result = RunModal(dialog, [&] {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Progress"));
        auto* bar = qobject_cast<QProgressBar*>(dialog.item(xfr::ProgressDlg_t::kBar));
        // The handler is connected before anything is awaited, so every value the bar takes during
        // the transfer is recorded.
        QObject::connect(bar, &QProgressBar::valueChanged, &dialog, [&](int value) { positions.push_back(value); });
        // An ASSERT here returns only from this lambda. RunModal then ends the still-running
        // dialog with Cancel, so the test does not hang.
        ASSERT_TRUE(WaitFor([&] { return dialog.cancelDisabled(); }));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        qobject_cast<QAbstractButton*>(dialog.item(afx::kIdCancel))->click();
        dialog.QWidget::close();
        // refused holds only if the dialog is still both running and visible after all three
        // attempts to end it.
        refused = dialog.running() && dialog.isVisible();
        testing_support::SaveScreenshot(dialog, "5807-progress");
        // WaitFor uses its default limit of 10000 ms here.
        WaitFor([&] { return !dialog.running(); });
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(result, afx::kIdOk);
    // The worker ends on its own once its last call has returned.
    EXPECT_TRUE(WaitFor([&] { return !dialog.workerRunning(); }, 3000));
    // The first recorded value is left out of the order check. Only the values from the second one
    // on must rise to 100.
    ASSERT_GE(positions.size(), 3u);
    EXPECT_EQ(positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(positions.begin() + 1, positions.end()));

    // The simulator's screen holds the picture it sent, which is compared with what the dialog
    // wrote into info and bits.
    const auto& expected = unit->screen()->expected;
    EXPECT_TRUE(testing_support::SamePicture(info, bits, expected));
}

// The unit never answers, so the worker is still negotiating when Cancel is clicked. The click
// must return within 3 s with the worker already stopped, show no message box, and leave info
// untouched.
TEST_F(ReceiveDialog, CancelWhileTheUnitIsBeingAskedEndsQuietly) {
    auto config = Unit();
    config.faults.silence = 1.0;  // hears nothing, so the worker waits in the negotiation
    start(config);
    ReceiveDialog_t dialog(params());
    bool messageShown = false;
    // The watcher is set before the dialog runs so that a message box coming up during or after
    // the cancel is caught. It also closes that box, so the test cannot block on it.
    testing_support::WhenShown<QMessageBox>(&dialog, [&](QMessageBox* box) {
        messageShown = true;
        box->close();
    });
    std::chrono::steady_clock::duration stopping{};
    const int32_t result = RunModal(dialog, [&] {
        // The 300 ms wait lets the worker get into the negotiation before Cancel is pressed.
        QTest::qWait(300);
        const auto before = std::chrono::steady_clock::now();
        qobject_cast<QAbstractButton*>(dialog.item(afx::kIdCancel))->click();
        // This measures how long click() itself blocks, which includes stopping the worker.
        stopping = std::chrono::steady_clock::now() - before;
    });
    EXPECT_EQ(result, afx::kIdCancel);
    EXPECT_FALSE(dialog.workerRunning());
    EXPECT_LT(stopping, std::chrono::seconds(3));
    // A further 100 ms gives the watcher's 20 ms timer several chances to see a message box that
    // comes up late.
    QTest::qWait(100);
    EXPECT_FALSE(messageShown);
    EXPECT_EQ(info, std::vector<uint8_t>{1});
}

TEST_F(ReceiveDialog, AFatalErrorOnTheWorkerIsShownLoggedAndCanBeCopied) {
    auto config = Unit(200);
    config.screen.transposed = 2;  // a header the program must refuse
    start(config);
    // The log path comes from a log stream of that name. The error dialog's details and clipboard
    // are checked against that file.
    const std::string logPath = err::BasicLogStream_t("Glimmerbox").path();
    std::string explanation, details, clipboard, logAfter;
    ReceiveDialog_t dialog(params());
    testing_support::WhenShown<err::ErrDlg_t>(&dialog, [&](err::ErrDlg_t* shown) {
        explanation = afx::FromQString(afx::ItemText(*shown->item(err::ErrDlg_t::kExplanation)));
        details = afx::FromQString(afx::ItemText(*shown->item(err::ErrDlg_t::kDetails)));
        qobject_cast<QAbstractButton*>(shown->item(err::ErrDlg_t::kCopyButton))->click();
        clipboard = QGuiApplication::clipboard()->text().toStdString();
        // The log is read while the error dialog is still up and just after Copy, so the clipboard
        // and the file are compared at the same moment.
        std::ifstream file(logPath);
        logAfter.assign(std::istreambuf_iterator<char>(file), {});
        QTest::keyClick(shown, Qt::Key_Return);
    });
    // The body only waits. The refused header makes the worker fail, and that failure ends the
    // dialog with Cancel.
    EXPECT_EQ(RunModal(dialog, [&] { WaitFor([&] { return !dialog.running(); }); }), afx::kIdCancel);
    EXPECT_EQ(explanation, err::ExplanationText(err::Explanation::Normal));
    EXPECT_NE(details.find("RECEIVETHREAD-363"), std::string::npos) << details;
    EXPECT_NE(logAfter.find("RECEIVETHREAD-363"), std::string::npos);
    EXPECT_EQ(clipboard, logAfter);
    EXPECT_EQ(info, std::vector<uint8_t>{1});
}

TEST(AboutDialog, BuildLineHiddenOnReleaseBuildsUntilCtrlClick) {
    // This copies the application info into a variable, so setting buildAccount here leaves
    // instance() as it was for the second dialog.
    glo::ApplicationInfo_t release = glo::ApplicationInfo_t::instance();
    release.buildAccount = "SQA";
    AboutDialog_t about(nullptr, release);
    RunModal(about, [&] {
        EXPECT_EQ(afx::ItemText(*about.item(AboutDialog_t::kProductLine)), QStringLiteral("Glimmerbox Version 2.0.5 Beta"));
        EXPECT_FALSE(afx::ItemText(*about.item(AboutDialog_t::kNoticeLine)).isEmpty());
        EXPECT_TRUE(afx::ItemText(*about.item(AboutDialog_t::kBuildLine)).isEmpty());
        // A click at (5, 5) without Ctrl must leave the build line empty. Only the Ctrl click
        // below fills it with BuildStamp(release).
        QTest::mouseClick(&about, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_TRUE(afx::ItemText(*about.item(AboutDialog_t::kBuildLine)).isEmpty());
        QTest::mouseClick(&about, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
        EXPECT_EQ(afx::ItemText(*about.item(AboutDialog_t::kBuildLine)),
                  QString::fromStdString(AboutDialog_t::BuildStamp(release)));
        QTest::keyClick(&about, Qt::Key_Return);
    });

    AboutDialog_t everyday;  // this build: not the release account
    RunModal(everyday, [&] {
        EXPECT_EQ(afx::ItemText(*everyday.item(AboutDialog_t::kBuildLine)),
                  QString::fromStdString(AboutDialog_t::BuildStamp(glo::ApplicationInfo_t::instance())));
        testing_support::SaveScreenshot(everyday, "100-about");
        // endDialog ends the modal loop with OK, so RunModal returns.
        everyday.endDialog(afx::kIdOk);
    });
}

}  // namespace
}  // namespace app
