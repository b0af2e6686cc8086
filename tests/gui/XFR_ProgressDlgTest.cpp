// The progress dialog, its bars and the message box, driven by keys, clicks, timers and a worker.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "GuiSupport.h"
#include "afx/AFX_GetDlgItem.h"
#include "dio/DIO_RefKey.h"
#include "dio/DIO_Reference.h"
#include "dio/DIO_Thread.h"
#include "glo/GLO_StringResource.h"
#include "xfr/XFR_IndefiniteProgressCtrl.h"
#include "xfr/XFR_MessageBox.h"
#include "xfr/XFR_ProgressDlg.h"
#include "xfr/XFR_Proxies.h"

namespace xfr {
namespace {

using testing_support::RunModal;
using testing_support::WaitFor;

// Replaces the real worker stop with a counter, so each test can see whether a way of ending the
// dialog asked the worker to stop. It also reaches the bar and the Cancel button by their item
// ids.
class TestProgressDlg : public ProgressDlg_t {
public:
    TestProgressDlg(QWidget* parent, uint32_t delay, bool indefinite) : ProgressDlg_t(parent, delay, indefinite) {}
    // Goes to 1 on Escape, on the Cancel button, or on Enter after finish(). It stays at 0 when
    // the dialog's own close() ends it.
    int stops = 0;
    QWidget* bar() { return item(kBar); }
    QAbstractButton* cancel() { return qobject_cast<QAbstractButton*>(item(afx::kIdCancel)); }

protected:
    // Counts only; no thread exists to stop, so the dialog can run with no worker behind it.
    void stopWorker() override { ++stops; }
};

TEST(ProgressDlg, StartsVisibleAtHalfWithItsTextsWhenThereIsNoDelay) {
    TestProgressDlg dialog(nullptr, 0, false);
    bool seen = false;
    RunModal(dialog, [&] {
        seen = dialog.isVisible();
        EXPECT_EQ(dialog.position(), 50);
        EXPECT_EQ(afx::ItemText(*dialog.item(ProgressDlg_t::kLabel)),
                  afx::ToQString(glo::StringResource(5810, GLO_WHERE)));
        EXPECT_TRUE(afx::ItemText(*dialog.item(ProgressDlg_t::kLine1)).isEmpty());
        dialog.setItemText(ProgressDlg_t::kLine2, "second line");
        EXPECT_EQ(afx::ItemText(*dialog.item(ProgressDlg_t::kLine2)), QStringLiteral("second line"));
        // An id that names no item throws glo::Assert_t instead of being ignored.
        EXPECT_THROW(dialog.setItemText(4242, "no such item"), glo::Assert_t);
        dialog.hideBar();
        EXPECT_FALSE(dialog.bar()->isVisible());
        // Escape before finish() is a cancel, which is why stops ends at 1.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(dialog.stops, 1);
}

// One row of the delay table.
struct DelayCase {
    const char* name;
    bool indefinite;
    int32_t positionBeforeDelay;  // -1: never set
    bool appears;
};

// With a delay of 150 the dialog starts hidden and appears only for a definite bar whose position
// is below half. Worked from the rows: never set means 50, and the dialog stays hidden; setPos(50)
// also stays hidden; setPos(10) appears; an indefinite bar at 10 never appears.
TEST(ProgressDlg, WithADelayAppearsOnlyWhenTheWorkIsLessThanHalfDone) {
    QWidget owner;
    // The owner is shown at a known size so the dialog's centring can be measured against a real
    // frame.
    owner.resize(600, 400);
    owner.show();
    const DelayCase cases[] = {
        {"position never set: stays at half, never shown", false, -1, false},
        {"half done before the delay", false, 50, false},
        {"barely started", false, 10, true},
        {"indefinite bar never appears", true, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgressDlg dialog(&owner, 150, c.indefinite);
        bool hiddenAtFirst = false, shown = false;
        QRect place;
        RunModal(dialog, [&] {
            hiddenAtFirst = !dialog.isVisible();
            if (c.positionBeforeDelay >= 0) dialog.setPos(c.positionBeforeDelay);
            // Waits well past the delay, so a dialog that was going to appear has had time to.
            shown = WaitFor([&] { return dialog.isVisible(); }, 600);
            place = dialog.frameGeometry();
            dialog.close();
        });
        EXPECT_TRUE(hiddenAtFirst);
        EXPECT_EQ(shown, c.appears);
        if (c.appears) {
            // A dialog that appears is centred on its owner, allowing 8 pixels of Manhattan
            // distance.
            EXPECT_LE((place.center() - owner.frameGeometry().center()).manhattanLength(), 8);
        }
        // Whether or not the dialog appeared, its owner is left enabled after the modal run.
        EXPECT_TRUE(owner.isEnabled());
    }
}

// While cancel is disabled, Escape, the Cancel button and a window close are all refused, and the
// close button hint is removed. enableCancel brings the hint and the button back, and one click
// then cancels with a single stop.
TEST(ProgressDlg, CancelIsRefusedWhileDisabledAndFinishMakesEveryWayOutOk) {
    TestProgressDlg dialog(nullptr, 0, false);
    int32_t result = RunModal(dialog, [&] {
        dialog.disableCancel();
        EXPECT_TRUE(dialog.cancelDisabled());
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.cancel()->click();
        // This close is qualified to QWidget, so it asks as a window close would. The disabled
        // dialog refuses it and stays up and running.
        dialog.QWidget::close();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.running());
        dialog.enableCancel();
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(dialog.cancel()->isEnabled());
        dialog.cancel()->click();
    });
    EXPECT_EQ(result, afx::kIdCancel);
    EXPECT_EQ(dialog.stops, 1);

    // After finish(), every way out returns kIdOk. Enter, Escape and the button still call
    // stopWorker once; the worker's close does not.
    struct Way {
        const char* name;
        std::function<void(TestProgressDlg&)> act;
        int stops;
    };
    const Way ways[] = {
        {"Enter", [](TestProgressDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
        {"Escape", [](TestProgressDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 1},
        {"the button", [](TestProgressDlg& d) { d.cancel()->click(); }, 1},
        {"the worker's close", [](TestProgressDlg& d) { d.close(); }, 0},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        TestProgressDlg finished(nullptr, 0, false);
        result = RunModal(finished, [&] {
            finished.finish();
            // finish() relabels the Cancel button with string 5809.
            EXPECT_EQ(finished.cancel()->text(), afx::ToQString(glo::StringResource(5809, GLO_WHERE)));
            // Focus can only be checked when the dialog is the active window, so an inactive
            // dialog passes.
            EXPECT_TRUE(finished.cancel()->hasFocus() || !finished.isActiveWindow());
            way.act(finished);
        });
        EXPECT_EQ(result, afx::kIdOk);
        EXPECT_EQ(finished.stops, way.stops);
    }

    // Without finish(), Enter does nothing, and close() ends the dialog with kIdCancel.
    TestProgressDlg unfinished(nullptr, 0, false);
    EXPECT_EQ(RunModal(unfinished,
                       [&] {
                           QTest::keyClick(&unfinished, Qt::Key_Return);  // not finished: Enter does nothing
                           EXPECT_TRUE(unfinished.running());
                           unfinished.close();
                       }),
              afx::kIdCancel);
}

// Render is static and draws one phase of the moving picture. Phase 26 taken modulo kPhases must
// match phase 0, and phase 13 must not.
TEST(IndefiniteProgressCtrl, RepeatsItsPictureEvery26Periods) {
    const QPalette palette;
    const QSize size(200, 18);
    const QImage first = IndefiniteProgressCtrl_t::Render(size, 0, palette).toImage();
    EXPECT_EQ(IndefiniteProgressCtrl_t::Render(size, 26 % IndefiniteProgressCtrl_t::kPhases, palette).toImage(), first);
    EXPECT_NE(IndefiniteProgressCtrl_t::Render(size, 13, palette).toImage(), first);
    // Phase k is phase 0 moved k pixels to the right.
    const QImage moved = IndefiniteProgressCtrl_t::Render(size, 5, palette).toImage();
    // Worked case: phase 5 is phase 0 shifted 5 pixels right, so columns 30 to 129 of phase 5
    // equal columns 25 to 124 of phase 0.
    EXPECT_EQ(moved.copy(30, 0, 100, 18), first.copy(25, 0, 100, 18));

    // Inside a dialog the indefinite bar animates by itself: a later grab of the bar must differ
    // from the first.
    TestProgressDlg dialog(nullptr, 0, true);
    RunModal(dialog, [&] {
        auto* bar = dialog.bar();
        const QImage start = bar->grab().toImage();
        EXPECT_TRUE(WaitFor([&] { return bar->grab().toImage() != start; }, 2000));
        testing_support::SaveScreenshot(dialog, "5807-progress-indefinite");
        dialog.close();
    });
}

// A worker asks the window thread for message boxes through the dialog's access point.
struct BoxJob {
    // The worker thread writes these and the window thread reads them, hence the atomics. answer
    // stays -1 until show returns.
    std::atomic<int32_t> answer{-1};
    std::atomic<bool> returned{false};
    // noWait selects showNoWait over show. style carries the kMb flags passed to the box.
    bool noWait = false;
    uint32_t style = 0;
};

// Runs on the dio thread. start.value carries the BoxJob, and the box is reached through a remote
// reference built on start.accessPoint. Exceptions are swallowed so returned is always set and the
// test's wait can end.
unsigned BoxWorker(dio::Thread_t::StartRecord_t& start) {
    auto& job = *static_cast<BoxJob*>(start.value);
    dio::RemoteReference_t ref({dio::kMessageBoxInterface, dio::kInstance}, &start.accessPoint);
    ProxyMessageBox_t box(&ref);
    try {
        if (job.noWait)
            box.showNoWait("Going on without you.", job.style, 0);
        else
            job.answer = box.show("Really?", job.style, 0);
    } catch (...) {
    }
    // Set only after the box call returns, so it shows whether that call held the worker.
    job.returned = true;
    return 0;
}

// Each style flag gives its icon, and the pressed button becomes show's return value. Cancel is
// the default button under kMbDefButton2 with OK/Cancel.
TEST(MessageBox, ShowReturnsTheButtonPressedAndShowNoWaitReleasesTheWorkerFirst) {
    struct Case {
        uint32_t style;
        QMessageBox::StandardButton press;
        int32_t expected;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {kMbOk, QMessageBox::Ok, kIdOk, QMessageBox::NoIcon},
        {kMbYesNo | kMbIconQuestion, QMessageBox::No, kIdNo, QMessageBox::Question},
        {kMbYesNoCancel | kMbIconWarning, QMessageBox::Yes, kIdYes, QMessageBox::Warning},
        {kMbRetryCancel | kMbIconError, QMessageBox::Retry, kIdRetry, QMessageBox::Critical},
        {kMbAbortRetryIgnore | kMbIconInformation, QMessageBox::Ignore, kIdIgnore, QMessageBox::Information},
        {kMbOkCancel | kMbDefButton2, QMessageBox::Cancel, kIdCancel, QMessageBox::NoIcon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        TestProgressDlg dialog(nullptr, 0, false);
        BoxJob job;
        job.style = c.style;
        // Starts true, so a box that never appears fails the check.
        bool returnedBeforeAnswer = true;
        RunModal(dialog, [&] {
            testing_support::WhenShown<QMessageBox>(&dialog, [&](QMessageBox* box) {
                EXPECT_EQ(box->icon(), c.icon);
                // Read while the box is still open, before the press; a blocking show must not
                // have returned yet.
                returnedBeforeAnswer = job.returned;
                if (c.style & kMbDefButton2) {
                    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
                }
                box->button(c.press)->click();
            });
            // The worker gets the dialog's window handle and kCallMessage along with the job.
            dio::Thread_t worker(BoxWorker, dialog.windowHandle(), dio::kCallMessage, &job);
            EXPECT_TRUE(WaitFor([&] { return job.returned.load(); }));
            dialog.close();
        });
        EXPECT_FALSE(returnedBeforeAnswer);
        EXPECT_EQ(job.answer, c.expected);
    }

    // With showNoWait the worker must return while the box is still up.
    TestProgressDlg dialog(nullptr, 0, false);
    BoxJob job;
    job.noWait = true;
    bool returnedWhileUp = false;
    RunModal(dialog, [&] {
        testing_support::WhenShown<QMessageBox>(&dialog, [&](QMessageBox* box) {
            // The box is up, and the worker has gone on already.
            returnedWhileUp = WaitFor([&] { return job.returned.load(); });
            testing_support::SaveScreenshot(*box, "messagebox");
            box->button(QMessageBox::Ok)->click();
        });
        dio::Thread_t worker(BoxWorker, dialog.windowHandle(), dio::kCallMessage, &job);
        // Both must hold: the worker has returned and, after the OK press, no message box remains
        // open.
        EXPECT_TRUE(WaitFor([&] { return job.returned.load() && testing_support::OpenMessageBox() == nullptr; }));
        dialog.close();
    });
    EXPECT_TRUE(returnedWhileUp);
}

}  // namespace
}  // namespace xfr
