// Dialog helpers on real templates of the language library.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QMimeData>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <vector>

#include "GuiSupport.h"
#include "afx/AFX_AnchoredCtrl.h"
#include "afx/AFX_Clipboard.h"
#include "afx/AFX_ComboBoxUtils.h"
#include "afx/AFX_Dialog.h"
#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_SizeGrip.h"
#include "afx/AFX_Utilities.h"
#include "err/ERR_ErrDlg.h"
#include "err/ERR_FatalDialog.h"
#include "gdi/GDI_ObjectSelector.h"
#include "gdi/GDI_SmartFont.h"
#include "glo/GLO_Exception.h"
#include "win/WIN_Error.h"

namespace afx {
namespace {

// One row of the anchor table: the edges chosen on each axis, a control laid out in a 200 x 100
// parent, the parent's new size and where the control must end up.
struct AnchorCase {
    const char* name;
    int32_t horizontal, vertical;
    QRect control;  // in a 200 x 100 parent
    QSize resized;
    QRect expected;
};

TEST(AnchoredRect, KeepsTheChosenDistances) {
    // Worked example, "far edges": the gaps to the right and bottom are 200-(10+30)=160 and
    // 100-(20+40)=40, so in 300 x 250 the control moves to x=300-160-30=110, y=250-40-40=170; with
    // both edges anchored the width becomes 300-10-160=130 and the height 250-20-40=190.
    const AnchorCase cases[] = {
        {"near edges: stays put", kAnchorNear, kAnchorNear, {10, 20, 30, 40}, {300, 250}, {10, 20, 30, 40}},
        {"far edges: moves, keeps its size", kAnchorFar, kAnchorFar, {10, 20, 30, 40}, {300, 250}, {110, 170, 30, 40}},
        {"both: stretches", kAnchorBoth, kAnchorBoth, {10, 20, 30, 40}, {300, 250}, {10, 20, 130, 190}},
        {"both: shrinks", kAnchorBoth, kAnchorBoth, {10, 20, 150, 60}, {180, 90}, {10, 20, 130, 50}},
        {"right and top", kAnchorFar, kAnchorNear, {150, 5, 40, 20}, {260, 100}, {210, 5, 40, 20}},
        {"left and bottom", kAnchorNear, kAnchorFar, {5, 70, 120, 25}, {200, 160}, {5, 130, 120, 25}},
        {"same size: same place", kAnchorBoth, kAnchorFar, {10, 20, 30, 40}, {200, 100}, {10, 20, 30, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Anchors_t anchors = MakeAnchors(c.horizontal, c.vertical, c.control, {200, 100});
        EXPECT_EQ(AnchoredRect(anchors, c.control, c.resized.width(), c.resized.height()), c.expected);
    }
}

TEST(AnchoredRect, APositionWithoutDistanceFailsItsCheck) {
    // Only top is given a value, so this anchor set lacks the distance AnchoredRect checks for and
    // must throw Assert_t.
    Anchors_t anchors;
    anchors.top = 0;
    EXPECT_THROW(AnchoredRect(anchors, {0, 0, 10, 10}, 100, 100), glo::Assert_t);
}

TEST(DialogItems, FoundByNumberAndCheckedWhenMissing) {
    Dialog_t dialog(102, nullptr);
    EXPECT_NE(qobject_cast<QPushButton*>(GetDlgItem(dialog, 1001)), nullptr);
    // FindDlgItem answers a missing item with null, while GetDlgItem treats the same id as a
    // failed check.
    EXPECT_EQ(FindDlgItem(dialog, 4242), nullptr);
    try {
        GetDlgItem(dialog, 4242);
        FAIL() << "a missing item must fail its check";
    } catch (const glo::Assert_t& e) {
        // The reported place of the failure is compared exactly, so it must follow any change to
        // where GetDlgItem raises it.
        EXPECT_STREQ(e.file, "AFX_GetDlgItem");
        EXPECT_EQ(e.line, 26);
    }
}

TEST(DialogItems, AttachingChecksInOrder) {
    Dialog_t dialog(102, nullptr);
    Ctrl_t<QPushButton> button;
    // From here on button is attached, and a second attach is refused whatever id is given.
    InitControlMember(dialog, 1001, button);
    EXPECT_EQ(button->text(), QStringLiteral("&Capture"));
    // Already attached: refused before the item is even looked up.
    EXPECT_THROW(InitControlMember(dialog, 4242, button), glo::Assert_t);
    Ctrl_t<QPushButton> other;
    EXPECT_THROW(InitControlMember(dialog, 0, other), glo::Assert_t);
    EXPECT_THROW(InitControlMember(dialog, -1, other), glo::Assert_t);
    EXPECT_THROW(InitControlMember(dialog, 4242, other), glo::Assert_t);
    EXPECT_THROW(InitControlMember(dialog, 1003, other), glo::Assert_t);  // a label is not a button
    // None of the four refusals (ids 0 and -1, an unknown id, an item of the wrong kind) left
    // other attached.
    EXPECT_FALSE(other.attached());
}

TEST(DialogItems, ARadioGroupAnswersWithItsCheckedButton) {
    Dialog_t panel(5832, nullptr);
    auto* serial = qobject_cast<QRadioButton*>(GetDlgItem(panel, 5833));
    auto* usb = qobject_cast<QRadioButton*>(GetDlgItem(panel, 5834));
    serial->setChecked(true);
    // Either button's id can be passed; the answer is the id of whichever button of the group is
    // checked.
    EXPECT_EQ(GetCheckedRadioButton(panel, 5833), 5833);
    usb->setChecked(true);
    EXPECT_EQ(GetCheckedRadioButton(panel, 5833), 5834);
    EXPECT_EQ(GetCheckedRadioButton(panel, 5834), 5834);
    // A checked auto-exclusive button cannot be unchecked by setChecked(false), so exclusivity is
    // lifted for both, both are unchecked and exclusivity is restored, leaving the group with none
    // checked.
    usb->setAutoExclusive(false);
    usb->setChecked(false);
    serial->setAutoExclusive(false);
    serial->setChecked(false);
    usb->setAutoExclusive(true);
    serial->setAutoExclusive(true);
    // A group with no checked button fails the check, as does an id that is not an item of the
    // panel.
    EXPECT_THROW(GetCheckedRadioButton(panel, 5833), glo::Assert_t);
    EXPECT_THROW(GetCheckedRadioButton(panel, 4242), glo::Assert_t);
}

TEST(ComboBoxes, EnabledOnlyWithItemsAndWideEnoughForTheLongest) {
    QComboBox combo;
    EnableComboBox(combo, true);
    EXPECT_FALSE(combo.isEnabled());
    const QStyle* style = combo.style();
    // With no items the drop width is this frame alone: one scroll bar extent plus the frame width
    // on each side.
    const int frame = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &combo) +
                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &combo);
    EXPECT_EQ(FitComboDropWidth(combo), frame);
    combo.addItem(QStringLiteral("short"));
    combo.addItem(QStringLiteral("a much longer unit name with a serial number"));
    EnableComboBox(combo, true);
    EXPECT_TRUE(combo.isEnabled());
    EnableComboBox(combo, false);
    EXPECT_FALSE(combo.isEnabled());
    const QFontMetrics metrics(combo.font());
    // The widest item gets one average character of slack, and the frame is added on top of that.
    const int widest = metrics.horizontalAdvance(combo.itemText(1)) + metrics.averageCharWidth();
    EXPECT_EQ(FitComboDropWidth(combo), widest + frame);
}

TEST(EnterKey, ClicksTheFocusedButtonElseTheDefault) {
    QPushButton focused, fallback;
    QRadioButton radio;
    int focusedClicks = 0, fallbackClicks = 0;
    QObject::connect(&focused, &QPushButton::clicked, [&] { ++focusedClicks; });
    QObject::connect(&fallback, &QPushButton::clicked, [&] { ++fallbackClicks; });
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    const QKeyEvent ctrlEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    const QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_TRUE(HandleEnterKey(enter, &focused, &fallback));
    EXPECT_EQ(focusedClicks, 1);
    // The radio button is not a push button, so Enter falls through to the default button.
    EXPECT_TRUE(HandleEnterKey(enter, &radio, &fallback));
    EXPECT_EQ(fallbackClicks, 1);
    // With a focused widget that is not a push button and no default button, the key is left
    // unhandled.
    EXPECT_FALSE(HandleEnterKey(enter, &radio, nullptr));
    EXPECT_FALSE(HandleEnterKey(ctrlEnter, &focused, &fallback));
    EXPECT_FALSE(HandleEnterKey(other, &focused, &fallback));
    // A null focused widget is unhandled too, even with a default present; Ctrl+Return and other
    // keys never click anything.
    EXPECT_FALSE(HandleEnterKey(enter, nullptr, &fallback));
    EXPECT_EQ(focusedClicks + fallbackClicks, 2);
}

TEST(Clipboard, TextIsHandedOverWhenTheTransactionEnds) {
    {
        OClipboard_t clipboard;
        clipboard.putText("caf\xc3\xa9 log\n");
        // While the transaction is open, the new text has not reached the system clipboard.
        EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("caf\u00e9 log\n"));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("caf\u00e9 log\n"));
    {
        // A transaction that ends before it has anything (its text could not be had).
        OClipboard_t clipboard;
    }
    // A transaction that ends without putText leaves the earlier text untouched.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("caf\u00e9 log\n"));
    {
        OClipboard_t clipboard;
        clipboard.putText("");
    }
    // Putting empty text does replace the old text: the clipboard then holds an empty text, not no
    // text.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasText());
}

TEST(SizeGrip, SitsInTheCornerAfterEveryResize) {
    QWidget window;
    window.resize(300, 200);
    SizeGrip_t grip;
    grip.create(window);
    // QRect's bottomRight is inclusive, so the last pixel of a 300 x 200 window is (299, 199).
    EXPECT_EQ(grip.grip()->geometry().bottomRight(), QPoint(299, 199));
    window.resize(420, 310);
    // The grip does not follow the resize by itself; reposition has to be called after it.
    grip.reposition();
    EXPECT_EQ(grip.grip()->geometry().bottomRight(), QPoint(419, 309));
    SizeGrip_t none;
    // A grip that was never created fails its check on reposition.
    EXPECT_THROW(none.reposition(), glo::Assert_t);
}

TEST(PainterGuards, PutBackWhatTheyReplaced) {
    QPixmap canvas(10, 10);
    QPainter painter(&canvas);
    const QPen before = painter.pen();
    const QFont beforeFont = painter.font();
    {
        gdi::ObjectSelector_t selector(painter);
        // Two pens are selected in turn; on leaving the scope the original pen, not the red one,
        // must come back.
        selector.select(QPen(Qt::red, 3));
        selector.select(QPen(Qt::blue, 2));
        selector.select(QBrush(Qt::green));
        gdi::SmartFont_t font(painter, QFont(QStringLiteral("Monospace"), 31));
        EXPECT_EQ(painter.pen().color(), QColor(Qt::blue));
        // Selecting another font through a SmartFont_t is expected to throw.
        EXPECT_THROW(font.select(QFont()), glo::Exception_t);
    }
    EXPECT_EQ(painter.pen(), before);
    EXPECT_EQ(painter.font(), beforeFont);
    painter.end();
    gdi::ObjectSelector_t idle(painter);
    // Once the painter has ended, selecting into it raises win::Error_t.
    EXPECT_THROW(idle.select(QPen()), win::Error_t);
}

// A dialog's own handlers: OK and Cancel end it with 1 and 2, a failing handler ends the modal
// run and comes out of doModal, and timers run by number.
class TimedDialog : public Dialog_t {
public:
    TimedDialog() : Dialog_t(100, nullptr) {}
    std::function<void()> onInit;
    int ticks = 0;

protected:
    bool onInitDialog() override {
        if (onInit) onInit();
        return true;
    }
    void onTimer(int32_t id) override {
        if (id != 7) return;
        // Timer 7 stops itself on its third tick, so ticks ends at exactly 3 however long the run
        // lasts; other timer ids are ignored.
        if (++ticks == 3) killTimer(7);
    }
};

TEST(DialogBase, EndsWithOkOrCancelAndRaisesAHandlersFailure) {
    TimedDialog dialog;
    // Escape ends the modal run with kIdCancel, clicking OK with kIdOk.
    EXPECT_EQ(testing_support::RunModal(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), kIdCancel);
    EXPECT_EQ(testing_support::RunModal(dialog, [&] { qobject_cast<QPushButton*>(dialog.item(kIdOk))->click(); }),
              kIdOk);
    EXPECT_FALSE(dialog.isVisible());

    TimedDialog timed;
    timed.onInit = [&] { timed.setTimer(7, 5); };
    EXPECT_EQ(testing_support::RunModal(timed,
                                        [&] {
                                            // The dialog is ended only after the timer has stopped
                                            // itself, so all three ticks are counted.
                                            testing_support::WaitFor([&] { return !timed.timerRunning(7); });
                                            timed.endDialog(kIdOk);
                                        }),
              kIdOk);
    EXPECT_EQ(timed.ticks, 3);

    TimedDialog failing;
    failing.onInit = [] { throw glo::Exception_t("Test", 1, "failed on purpose"); };
    // The exception thrown by the init hook must leave doModal, and the dialog must not stay
    // visible.
    EXPECT_THROW(failing.doModal(), glo::Exception_t);
    EXPECT_FALSE(failing.isVisible());
}

// A label that fails when it gets a user event.
class FailingLabel : public Ctrl_t<QLabel> {
protected:
    bool filter(QEvent& event) override {
        // Only the user event fails; returning false lets every other event through.
        if (event.type() == QEvent::User) throw glo::Exception_t("Test", 3, "an item's event filter");
        return false;
    }
};

// What a dialog's doModal raised while `during` ran in its loop.
std::string FailureOf(Dialog_t& dialog, const std::function<void()>& during) {
    try {
        // RunModal runs during inside the dialog's loop and then waits for the loop to end; a
        // failure that ends the run comes out of RunModal into the catch below.
        testing_support::RunModal(dialog, [&] {
            during();
            testing_support::WaitFor([&] { return !dialog.running(); });
        });
    } catch (const glo::Exception_t& e) {
        return e.message;
    }
    return "(nothing raised)";
}

TEST(HandlerGuard, AFailureInAnyWayIntoADialogEndsItsModalRunAndComesOutOfDoModal) {
    const auto raise = [](const std::string& what) { throw glo::Exception_t("Test", 3, what); };
    struct Case {
        const char* name;
        std::function<void(Dialog_t&)> start;
    };
    FailingLabel label;
    // Each case's name is also the message its handler throws, so the returned message shows which
    // way the failure came in.
    const Case cases[] = {
        {"a signal's slot",  // which raises the signal's argument
         [&](Dialog_t& dialog) {
             // Parented to the dialog, so it is deleted with the dialog at the end of the case.
             auto* source = new QObject(&dialog);
             QObject::connect(source, &QObject::objectNameChanged, &dialog,
                              GuardedSlot([&](const QString& name) { raise(name.toStdString()); }));
             // The name change, and so the signal, is deferred until the event loop runs; the slot
             // then throws the new name.
             QTimer::singleShot(0, source, [source] { source->setObjectName(QStringLiteral("a signal's slot")); });
         }},
        {"a shortcut",
         [&](Dialog_t& dialog) {
             auto* key = new QShortcut(QKeySequence(Qt::Key_F2), &dialog);
             QObject::connect(key, &QShortcut::activated, &dialog, GuardedSlot([&] { raise("a shortcut"); }));
             // A window shortcut fires only while its window is active, hence the wait before the
             // key press.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
             QTest::keyClick(&dialog, Qt::Key_F2);
         }},
        {"an item's event filter",
         [&](Dialog_t& dialog) {
             InitControlMember(dialog, 1004, label);
             // The event is queued and delivered from the modal loop, where the label's filter
             // throws.
             QCoreApplication::postEvent(label.get(), new QEvent(QEvent::User));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimedDialog dialog;
        EXPECT_EQ(FailureOf(dialog, [&] { c.start(dialog); }), c.name);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(HandlerGuard, WithoutAModalRunAFailureIsReportedAtOnceAndAFailingReportGoesNoFurther) {
    std::vector<std::string> reported;
    // Reports are collected as text instead of being shown.
    err::SetFatalPresenter([&](const err::FatalReport& report) { reported.push_back(report.text); });
    // The guarded slot is called at once, with no dialog running.
    GuardedSlot([] { throw glo::Exception_t("Somewhere.cpp", 9, "no dialog runs"); })();
    ASSERT_EQ(reported.size(), 1u);
    // The report names the file in capitals and the line between dashes, after a line break.
    EXPECT_NE(reported.front().find("\nSOMEWHERE.CPP-9-"), std::string::npos) << reported.front();
    err::SetFatalPresenter([](const err::FatalReport&) { throw std::runtime_error("the report failed too"); });
    // A presenter that itself throws must let nothing escape the guarded slot.
    EXPECT_NO_THROW(GuardedSlot([] { throw glo::Exception_t("Somewhere.cpp", 10, "no dialog runs"); })());
    // Installs the error dialog in place of the presenters set in this test.
    err::InstallErrorDialog();
}

}  // namespace
}  // namespace afx
