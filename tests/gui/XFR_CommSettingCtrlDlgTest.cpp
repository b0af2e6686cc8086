// The connection panel on its own, with a window that listens to it: the speed list, the radio
// buttons, the USB list while simulated units come and go, the checks and their messages, and
// the detection dialog run from it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "GuiSupport.h"
#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "afx/AFX_GetDlgItem.h"
#include "app/APP_MainDialog.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"
#include "spo/SPO_CommFile.h"
#include "xfr/XFR_CommSettingCtrlDlg.h"
#include "xfr/XFR_DeviceChange.h"
#include "xfr/XFR_GpsDetectDlg.h"

namespace xfr {
namespace {

using testing_support::OpenMessageBox;
using testing_support::RunModal;
using testing_support::WaitFor;
using testing_support::WhenShown;
using Panel = CommSettingCtrlDlg_t;

// The panel's parent: records what the panel tells it.
class Window : public QWidget {
public:
    // The notice codes, in the order they arrived. The tests clear this list before each step they
    // check.
    std::vector<int32_t> codes;

protected:
    // Every panel notice must carry id 5832, the id the Fixture gives the panel. The event is
    // handled here and goes no further.
    bool event(QEvent* event) override {
        if (event->type() == CommSettingNotifyEvent::Type()) {
            auto* notice = static_cast<CommSettingNotifyEvent*>(event);
            EXPECT_EQ(notice->id, 5832);
            codes.push_back(notice->code);
            return true;
        }
        return QWidget::event(event);
    }
};

// window is declared before panel, so it is built first and destroyed after the panel, which is
// attached to it.
struct Fixture {
    // By default the panel gets 115200, an empty port list, the serial link and unit 0. Its
    // starting port is "/dev/ttyS0".
    explicit Fixture(glo::Optional_t<uint32_t> baud = 115200u, std::vector<std::string> ports = {},
                     LinkType type = kLinkSerial, glo::Optional_t<uint32_t> unit = 0u)
        : panel(5832, "/dev/ttyS0", baud, unit, type) {
        // The lambda keeps its own copy of ports. The panel always lists exactly those names,
        // whatever ports the machine has.
        panel.setPortSource([ports] { return ports; });
        window.resize(500, 200);
        panel.attach(window);
        window.show();
    }
    QComboBox* list(int32_t id) { return qobject_cast<QComboBox*>(panel.item(id)); }
    QAbstractButton* button(int32_t id) { return qobject_cast<QAbstractButton*>(panel.item(id)); }
    // The message the check shows (answered with OK), or empty when it shows none.
    std::string messageOf(const std::function<bool()>& check, bool& valid) {
        std::string said;
        // The watcher must exist before check() runs, because a check that shows a message blocks
        // in the box until its timer answers OK.
        QTimer* watch = WhenShown<QMessageBox>(&window, [&](QMessageBox* box) {
            said = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
        valid = check();
        // Deleting the watcher stops it if no box came, so it cannot answer a box shown by a later
        // check.
        delete watch;
        return said;
    }

    Window window;
    Panel panel;
};

// Three constructions, none of them counted: with no speed the list and its label are hidden and
// 9600 is used; a speed the list lacks falls back to 115200; 19200 is kept. Only the keyboard
// change sends a notice.
TEST(CommSettings, TheSpeedListIsOfferedOnlyWithASpeed) {
    Fixture without(glo::Optional_t<uint32_t>{});
    EXPECT_FALSE(without.panel.item(Panel::kBaudList)->isVisibleTo(&without.window));
    EXPECT_FALSE(without.panel.item(Panel::kBaudLabel)->isVisibleTo(&without.window));
    EXPECT_EQ(without.panel.baudRate(), 9600u);

    Fixture unusual(12345u);
    // 12345 is not one of the speeds, so the list still offers its usual five entries.
    EXPECT_EQ(unusual.list(Panel::kBaudList)->count(), 5);
    EXPECT_EQ(unusual.panel.baudRate(), 115200u);

    Fixture slow(19200u);
    EXPECT_EQ(slow.panel.baudRate(), 19200u);
    slow.list(Panel::kBaudList)->setFocus();
    // Down from 19200 lands on 9600, the next entry in the list.
    QTest::keyClick(slow.list(Panel::kBaudList), Qt::Key_Down);
    EXPECT_EQ(slow.panel.baudRate(), 9600u);
    EXPECT_EQ(slow.window.codes, std::vector<int32_t>{kBaudChosen});
}

// Each step clears the codes, makes one change and expects exactly the listed notices. Choosing
// the entry already chosen, for a port or a speed, tells nothing.
TEST(CommSettings, TheListsAreFollowedHoweverTheyChange) {
    Fixture f(115200u, {"/dev/ttyS0", "/dev/ttyS1"});
    QComboBox* ports = f.list(Panel::kPortList);
    QComboBox* speeds = f.list(Panel::kBaudList);
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<int32_t> told;
    };
    const Step steps[] = {
        {"port chosen by code", [&] { ports->setCurrentIndex(1); }, {kPortChosen}},
        {"the same port again", [&] { ports->setCurrentIndex(1); }, {}},
        {"port chosen with the keyboard",
         [&] {
             ports->setFocus(Qt::TabFocusReason);
             // Up from index 1 moves to index 0, a different port, so a choice is told.
             QTest::keyClick(ports, Qt::Key_Up);
         },
         {kPortChosen}},
        {"port typed by a screen reader",
         [&] {
             // The screen reader replaces the whole current text through the accessibility
             // interface. That is told as an edit, not a choice.
             QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(ports->lineEdit());
             ASSERT_NE(edit, nullptr);
             ASSERT_NE(edit->editableTextInterface(), nullptr);
             // An ASSERT above returns only from this lambda. The codes check that follows then
             // fails for the step.
             edit->editableTextInterface()->replaceText(0, static_cast<int>(ports->currentText().size()),
                                                        QStringLiteral("/dev/ttyUSB3"));
         },
         {kPortEdited}},
        {"speed chosen by code", [&] { speeds->setCurrentIndex(2); }, {kBaudChosen}},
        {"the same speed again", [&] { speeds->setCurrentIndex(2); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        f.window.codes.clear();
        step.change();
        EXPECT_EQ(f.window.codes, step.told);
    }
    // The typed name stands even though it is not one of the listed ports.
    EXPECT_EQ(f.panel.serialPortText(), "/dev/ttyUSB3");
    // Speed index 2, chosen by the fifth step, is 38400.
    EXPECT_EQ(f.panel.baudRate(), 38400u);
}

// Switching to USB disables the port list, Detect and, with no unit attached, the unit list. Its
// check refuses with text 5830. Each switch, there and back, sends one kLinkTypeChanged.
TEST(CommSettings, RadioButtonsSwitchTheLinkAndTellTheWindow) {
    Fixture f;
    EXPECT_EQ(f.panel.linkType(), kLinkSerial);
    EXPECT_TRUE(f.list(Panel::kPortList)->isEnabled());
    f.button(Panel::kUsbRadio)->click();
    EXPECT_EQ(f.panel.linkType(), kLinkUsb);
    EXPECT_FALSE(f.list(Panel::kPortList)->isEnabled());
    EXPECT_FALSE(f.button(Panel::kDetectButton)->isEnabled());
    EXPECT_FALSE(f.list(Panel::kUnitList)->isEnabled());  // no unit attached
    bool valid = true;
    EXPECT_EQ(f.messageOf([&] { return f.panel.validateUsb(); }, valid), glo::StringResource(5830, GLO_WHERE));
    EXPECT_FALSE(valid);
    f.button(Panel::kSerialRadio)->click();
    EXPECT_EQ(f.window.codes, (std::vector<int32_t>{kLinkTypeChanged, kLinkTypeChanged}));
}

// Does what a screen reader does with a button: one of the actions Qt offers for it.
void AccessibleAction(QAbstractButton* button, const QString& action) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(action);
}

struct Way {
    const char* name;
    std::function<void(QAbstractButton*)> check;
};

// Five ways a person or program checks a radio button. The next test runs each of them against the
// same expectations.
const Way kWaysToCheckARadioButton[] = {
    {"mouse", [](QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
    {"space bar",
     [](QAbstractButton* b) {
         b->setFocus(Qt::TabFocusReason);
         QTest::keyClick(b, Qt::Key_Space);
     }},
    {"screen reader: toggle",
     [](QAbstractButton* b) { AccessibleAction(b, QAccessibleActionInterface::toggleAction()); }},
    {"screen reader: press",
     [](QAbstractButton* b) { AccessibleAction(b, QAccessibleActionInterface::pressAction()); }},
    {"code", [](QAbstractButton* b) { b->setChecked(true); }},
};

// A screen reader must be offered the toggle action. Then each way is used to check USB, serial,
// and serial again.
TEST(CommSettings, TheLinkFollowsTheRadioButtonsHoweverTheyAreChecked) {
    {
        // What a screen reader is offered for a radio button.
        Fixture f;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f.button(Panel::kUsbRadio));
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    }
    for (const Way& way : kWaysToCheckARadioButton) {
        SCOPED_TRACE(way.name);
        Fixture f;
        // The third step checks the serial button while it is already checked. changes is false
        // there, so no notice is expected.
        for (const LinkType type : {kLinkUsb, kLinkSerial, kLinkSerial}) {
            SCOPED_TRACE(type);
            const bool changes = f.panel.linkType() != type;
            f.window.codes.clear();
            way.check(f.button(type == kLinkUsb ? Panel::kUsbRadio : Panel::kSerialRadio));
            // A press is animated: the click comes a moment later.
            ASSERT_TRUE(WaitFor([&] { return f.panel.linkType() == type; }));
            EXPECT_EQ(f.window.codes, changes ? std::vector<int32_t>{kLinkTypeChanged} : std::vector<int32_t>{});
            EXPECT_EQ(f.list(Panel::kPortList)->isEnabled(), type == kLinkSerial);
            EXPECT_EQ(f.button(Panel::kDetectButton)->isEnabled(), type == kLinkSerial);
            EXPECT_EQ(f.button(Panel::kSerialRadio)->isChecked(), type == kLinkSerial);
            EXPECT_EQ(f.button(Panel::kUsbRadio)->isChecked(), type == kLinkUsb);
        }
    }
}

// Counts the panel's notices on their way to its parent.
class Listener : public QObject {
public:
    std::vector<int32_t> codes;

protected:
    // The filter only counts. Returning false lets each notice still reach the parent's own
    // handler.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == CommSettingNotifyEvent::Type())
            codes.push_back(static_cast<CommSettingNotifyEvent*>(event)->code);
        return false;
    }
};

// Both a serial and a USB unit are present. The capture must use only the link the screen reader
// chose, shown by which unit's picture arrives and which unit's counters move.
TEST(CommSettings, CaptureGoesTheWayAScreenReaderChose) {
    sim::ReceiverConfig serialConfig;
    serialConfig.productId = 200;
    serialConfig.paced = false;
    sim::SerialReceiver_t serialUnit(serialConfig);
    sim::UsbUnitConfig usbConfig;
    usbConfig.unitId = 5005;
    sim::UsbUnit_t usbUnit(usbConfig);

    app::MainDialog_t window;
    window.panel().setPortSource([&] { return std::vector<std::string>{serialUnit.slavePath()}; });
    Panel& panel = window.panel();
    Listener listener;
    RunModal(window, [&] {
        // The filter is installed inside the modal body, on the panel's parent, so it sees the
        // notices on their way there.
        panel.parentWidget()->installEventFilter(&listener);
        auto* ports = qobject_cast<QComboBox*>(panel.item(Panel::kPortList));
        ports->setCurrentIndex(0);
        ASSERT_EQ(panel.serialPortText(), serialUnit.slavePath());
        // One entry in the unit list, the simulated USB unit, which also shows the list has
        // already asked that unit.
        ASSERT_EQ(qobject_cast<QComboBox*>(panel.item(Panel::kUnitList))->count(), 1);
        const auto capture = [&] { qobject_cast<QAbstractButton*>(window.item(app::MainDialog_t::kCapture))->click(); };

        // USB, ticked through the accessibility interface: the capture goes over USB.
        listener.codes.clear();
        AccessibleAction(qobject_cast<QAbstractButton*>(panel.item(Panel::kUsbRadio)),
                         QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(panel.linkType(), kLinkUsb);
        EXPECT_EQ(listener.codes, std::vector<int32_t>{kLinkTypeChanged});
        // Listing the unit already opened it, so the connection count is taken here. The capture
        // must add exactly one more.
        const uint32_t listing = usbUnit.record().connections;  // the list asked the unit its name
        const auto size = [](const std::shared_ptr<const sim::ScreenTransfer>& screen) {
            return QSize(static_cast<int>(screen->expected.width), static_cast<int>(screen->expected.height));
        };
        capture();
        EXPECT_EQ(window.picture().size(), size(usbUnit.screen()));
        EXPECT_EQ(usbUnit.record().connections, listing + 1);
        EXPECT_EQ(usbUnit.record().receivedCount(sim::usb::kApplication, sim::packet::kCommand), 1u);
        // The serial unit was never connected during the USB capture.
        EXPECT_EQ(serialUnit.record().connections, 0u);

        // And back to the serial port by the same way.
        listener.codes.clear();
        AccessibleAction(qobject_cast<QAbstractButton*>(panel.item(Panel::kSerialRadio)),
                         QAccessibleActionInterface::pressAction());
        // The press action is animated, so the link changes only a moment later.
        ASSERT_TRUE(WaitFor([&] { return panel.linkType() == kLinkSerial; }));
        EXPECT_EQ(listener.codes, std::vector<int32_t>{kLinkTypeChanged});
        capture();
        EXPECT_EQ(window.picture().size(), size(serialUnit.screen()));
        EXPECT_GT(serialUnit.record().receivedCount(sim::packet::kCommand), 0u);
        // The serial capture made no further USB connection.
        EXPECT_EQ(usbUnit.record().connections, listing + 1);
        window.endDialog(afx::kIdCancel);
    });
}

// The test never refreshes the list itself. Each WaitFor lasts until the panel has followed a
// unit's arrival or departure on its own.
TEST(CommSettings, UnitsThatComeAndGoAreListedWithoutAsking) {
    Fixture f(115200u, {}, kLinkUsb);
    QComboBox* units = f.list(Panel::kUnitList);
    EXPECT_EQ(units->count(), 0);
    EXPECT_FALSE(units->isEnabled());

    sim::UsbUnitConfig first;
    first.unitId = 1001;
    first.descriptions = {"Tolvan Glimmer 1500 first"};
    auto one = std::make_unique<sim::UsbUnit_t>(first);
    ASSERT_TRUE(WaitFor([&] { return units->count() == 1; }));
    EXPECT_TRUE(units->isEnabled());
    // The first unit to come is the one chosen now; the window hears of it.
    EXPECT_EQ(f.window.codes, std::vector<int32_t>{kUnitChosen});

    sim::UsbUnitConfig second = first;
    second.unitId = 2002;
    second.descriptions = {"Tolvan Glimmer 1500 second"};
    auto two = std::make_unique<sim::UsbUnit_t>(second);
    ASSERT_TRUE(WaitFor([&] { return units->count() == 2; }));
    EXPECT_EQ(f.window.codes, std::vector<int32_t>{kUnitChosen});  // the choice stayed
    // Choosing 2002 by its data is a change, so a second kUnitChosen follows.
    units->setCurrentIndex(units->findData(QVariant::fromValue(2002u)));
    EXPECT_EQ(f.panel.selectedUnit()->first, 2002u);
    EXPECT_EQ(f.window.codes, (std::vector<int32_t>{kUnitChosen, kUnitChosen}));

    // Another unit arrives: the one chosen stays chosen.
    sim::UsbUnitConfig third = first;
    third.unitId = 3003;
    auto three = std::make_unique<sim::UsbUnit_t>(third);
    ASSERT_TRUE(WaitFor([&] { return units->count() == 3; }));
    EXPECT_EQ(f.panel.selectedUnit()->first, 2002u);
    EXPECT_EQ(f.panel.selectedUnit()->second.devicePath, two->path());
    // The third unit's arrival added no notice: still two codes.
    EXPECT_EQ(f.window.codes.size(), 2u);

    // The chosen one goes: the first one is chosen.
    two.reset();
    ASSERT_TRUE(WaitFor([&] { return units->count() == 2; }));
    // Removing the chosen unit falls back to 1001, the first in the list, and this is told.
    EXPECT_EQ(f.panel.selectedUnit()->first, 1001u);
    EXPECT_EQ(f.window.codes, (std::vector<int32_t>{kUnitChosen, kUnitChosen, kUnitChosen}));

    one.reset();
    three.reset();
    ASSERT_TRUE(WaitFor([&] { return units->count() == 0; }));
    EXPECT_FALSE(units->isEnabled());
    // With every unit gone, the list is disabled and no unit is selected.
    EXPECT_FALSE(f.panel.selectedUnit().present());
}

// A unit with interface version 2 brings up text 5831 with "Glimmerbox" put in, and it is never
// added to the list.
TEST(CommSettings, AUnitWithANewerInterfaceIsReportedAndTheListKept) {
    Fixture f(115200u, {}, kLinkUsb);
    sim::UsbUnitConfig future;
    future.unitId = 4004;
    future.interfaceVersion = 2;
    std::string said;
    WhenShown<QMessageBox>(&f.window, [&](QMessageBox* box) {
        said = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    sim::UsbUnit_t unit(future);
    // The message appears only after the panel notices the unit, so the test waits for the watcher
    // to have answered it.
    ASSERT_TRUE(WaitFor([&] { return !said.empty(); }));
    EXPECT_EQ(said, glo::StringReplace(glo::StringResource(5831, GLO_WHERE), "Glimmerbox", GLO_WHERE));
    EXPECT_EQ(f.list(Panel::kUnitList)->count(), 0);
}

// Counts the device notices that reach the panel.
class NoticeCounter : public QObject {
public:
    int notices = 0;

protected:
    // Only device notices are counted. Returning false lets the panel still handle each one.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == DeviceChangeEvent::Type()) ++notices;
        return false;
    }
};

// Device notices that arrive while a refresh shows its message lead to one more refresh after it.
// No unit may appear twice at any moment along the way.
TEST(CommSettings, NoticesDuringARefreshGiveOneMoreRefreshAfterIt) {
    Fixture f(115200u, {}, kLinkUsb);
    QComboBox* units = f.list(Panel::kUnitList);
    // Every unit is listed once at every moment, not only in the end.
    std::vector<uint32_t> listedTwice;
    // The check runs on every row inserted, so a duplicate that is later removed is still caught.
    QObject::connect(units->model(), &QAbstractItemModel::rowsInserted, units, [&] {
        std::set<uint32_t> seen;
        for (int i = 0; i < units->count(); ++i)
            if (!seen.insert(units->itemData(i).toUInt()).second) listedTwice.push_back(units->itemData(i).toUInt());
    });
    NoticeCounter counter;
    f.panel.installEventFilter(&counter);

    sim::UsbUnitConfig config;
    config.unitId = 1001;
    sim::UsbUnit_t first(config);
    ASSERT_TRUE(WaitFor([&] { return units->count() == 1; }));

    // A unit with a newer interface brings up the message; while it is up, that unit goes and
    // another one comes.
    sim::UsbUnitConfig future = config;
    future.unitId = 4004;
    future.interfaceVersion = 2;
    auto newer = std::make_unique<sim::UsbUnit_t>(future);
    config.unitId = 2002;
    std::unique_ptr<sim::UsbUnit_t> second;
    bool answered = false;
    WhenShown<QMessageBox>(&f.window, [&](QMessageBox* box) {
        // The count is taken before the two changes, so the wait below looks for exactly the two
        // notices they cause.
        const int before = counter.notices;
        newer.reset();
        second = std::make_unique<sim::UsbUnit_t>(config);
        // Both notices are delivered while the message is up.
        EXPECT_TRUE(WaitFor([&] { return counter.notices >= before + 2; }));
        box->button(QMessageBox::Ok)->click();
        answered = true;
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_TRUE(listedTwice.empty()) << listedTwice.size() << " units listed twice";
    ASSERT_TRUE(WaitFor([&] { return units->count() == 2; }));
    // After the later refresh the list holds 1001 and then 2002. The newer unit is gone.
    EXPECT_EQ(units->itemData(0).toUInt(), 1001u);
    EXPECT_EQ(units->itemData(1).toUInt(), 2002u);
    EXPECT_TRUE(units->isEnabled());
    // The later refresh found no newer unit, so no message box is left open.
    EXPECT_EQ(OpenMessageBox(), nullptr);  // the refresh after it had nothing to say
}

// Each name is put in the port box and checked. Empty gives 5814 as written; names that cannot be
// opened as a terminal give 5815 with the name; a port another program holds gives 5829; a free
// port is valid.
TEST(CommSettings, ThePortCheckSaysWhatIsWrong) {
    sim::ReceiverConfig config;
    config.paced = false;
    sim::SerialReceiver_t unit(config);
    Fixture f;
    QComboBox* ports = f.list(Panel::kPortList);
    struct Case {
        std::string text;
        bool held;
        int32_t message;  // 0: valid
    };
    // Names that open but are no terminal: the capture could only fail on them.
    QTemporaryDir folder;
    // This is an ordinary file with a port-like name. It opens, but it is no terminal.
    const std::string file = folder.filePath(QStringLiteral("ttyS0")).toStdString();
    std::ofstream(file) << "not a port";
    const Case cases[] = {
        {"", false, 5814},
        {"/dev/no-such-port", false, 5815},
        {"/dev/null", false, 5815},
        {file, false, 5815},
        {folder.path().toStdString(), false, 5815},
        {unit.slavePath(), true, 5829},  // another program has it
        {unit.slavePath(), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // changes is worked out before the text is set. The last case repeats the path of the one
        // before, so it expects no kPortEdited.
        const bool changes = afx::FromQString(ports->currentText()) != c.text;
        ports->setEditText(QString::fromStdString(c.text));
        // A name put there is an edit like a typed one; the checks themselves change nothing.
        EXPECT_EQ(f.window.codes, changes ? std::vector<int32_t>{kPortEdited} : std::vector<int32_t>{});
        f.window.codes.clear();
        spo::CommFile_t holder;
        if (c.held) holder.open(c.text);
        bool valid = false;
        const std::string said = f.messageOf([&] { return f.panel.validateSerial(); }, valid);
        EXPECT_EQ(valid, c.message == 0);
        if (c.message == 0) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(*f.panel.serialPort(), c.text);
        } else {
            const std::string text = glo::StringResource(static_cast<uint32_t>(c.message), GLO_WHERE);
            // With an empty name the text is used as it stands. Otherwise the name fills its
            // placeholder.
            EXPECT_EQ(said, c.text.empty() ? text : glo::StringReplace(text, c.text, GLO_WHERE));
            EXPECT_FALSE(f.panel.serialPort().present());
        }
    }
    // Running the checks themselves sent no notice.
    EXPECT_TRUE(f.window.codes.empty());
    // Typing a single character is an edit and is told.
    QTest::keyClicks(ports->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(f.window.codes, std::vector<int32_t>{kPortEdited});
}

// Detection must pick ttyUSB1 even though ttyUSB10, whose name starts with it, is listed first. It
// tells kPortChosen only if the port was not already chosen.
TEST(CommSettings, DetectionSelectsTheFoundPortAndSaysSoOnlyWhenItChanged) {
    sim::ReceiverConfig config;
    config.paced = false;
    sim::SerialReceiver_t unit(config);
    // The receiver answers on ttyUSB1; ttyUSB10, whose name starts with that, comes first and
    // has nothing behind it.
    QTemporaryDir folder;
    const std::string answering = folder.filePath(QStringLiteral("ttyUSB1")).toStdString();
    // The link gives the simulated receiver the name ttyUSB1. ttyUSB10 is never created, so
    // opening it fails.
    ASSERT_EQ(::symlink(unit.slavePath().c_str(), answering.c_str()), 0);
    Fixture f(115200u, {answering + "0", answering});
    for (const bool alreadyChosen : {false, true}) {
        SCOPED_TRACE(alreadyChosen);
        // The port is set before the codes are cleared, so only what detection itself tells is
        // counted.
        f.list(Panel::kPortList)->setCurrentIndex(alreadyChosen ? 1 : 0);
        f.window.codes.clear();
        WhenShown<GpsDetectDlg_t>(&f.window, [](GpsDetectDlg_t* dialog) {
            QAbstractButton* button = qobject_cast<QAbstractButton*>(dialog->item(GpsDetectDlg_t::kButton));
            // The watcher waits until the detection dialog's button shows text 5817 and then
            // clicks it. It does this from its timer, inside that dialog's loop.
            WaitFor([&] { return button->text() == afx::ToQString(glo::StringResource(5817, GLO_WHERE)); });
            button->click();
        });
        // The click returns only once the detection dialog has ended, so the results can be
        // checked right after.
        f.button(Panel::kDetectButton)->click();
        EXPECT_EQ(f.panel.serialPortText(), answering);
        EXPECT_EQ(f.window.codes, alreadyChosen ? std::vector<int32_t>{} : std::vector<int32_t>{kPortChosen});
    }
}

}  // namespace
}  // namespace xfr
