// The main window's live view against simulated units: screens shown one after the other while
// the window stays free, Capture keeping the newest, a stop that leaves the unit as it should be,
// a unit pulled out, and the window closed in the middle of it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "GuiSupport.h"
#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_MainDialog.h"
#include "app/APP_ReceiveDialog.h"
#include "app/APP_ReceiveThread.h"
#include "err/ERR_ErrDlg.h"

namespace app {
namespace {

using testing_support::RunModal;
using testing_support::WaitFor;
using testing_support::WhenShown;
using Panel = xfr::CommSettingCtrlDlg_t;

// The frame id that RatesAsked looks for among the frames the simulated receiver got.
constexpr uint8_t kRateRequestId = 48;

// An item of the main window as a button; null when the item is not one.
QAbstractButton* Button(MainDialog_t& window, int32_t id) { return qobject_cast<QAbstractButton*>(window.item(id)); }
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(file), {}};
}

QString Status(MainDialog_t& window) { return qobject_cast<QLabel*>(window.item(MainDialog_t::kLiveStatus))->text(); }

::testing::AssertionResult Shows(const MainDialog_t& window, const sim::Picture& expected) {
    // Compares the size first, then each pixel's red, green and blue, ignoring alpha, and names
    // the first pixel that differs.
    const QImage& image = window.picture();
    if (image.width() != static_cast<int>(expected.width) || image.height() != static_cast<int>(expected.height))
        return ::testing::AssertionFailure() << "the picture is " << image.width() << "x" << image.height();
    for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x) {
            const QRgb got = image.pixel(static_cast<int>(x), static_cast<int>(y));
            const sim::Rgb& want = expected.at(x, y);
            if (qRed(got) != want.r || qGreen(got) != want.g || qBlue(got) != want.b)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

// Which of the screens the unit has sent the window shows (its picture moves: each is its own);
// nothing when it shows none of them.
template <typename Unit>
std::optional<size_t> ShownScreen(const MainDialog_t& window, const Unit& unit) {
    const auto screens = unit.record().screens;
    // Counts down from the newest screen; i-- > 0 tests before decrementing, so an empty list
    // gives nothing at once and the highest matching index wins.
    for (size_t i = screens.size(); i-- > 0;)
        if (Shows(window, screens[i]->expected)) return i;
    return std::nullopt;
}

// Nothing modal came up: no progress dialog, no message box, no error report.
bool NothingModal() {
    // Only visible top-level widgets count, so a hidden dialog left from earlier does not.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && (dynamic_cast<ReceiveDialog_t*>(widget) != nullptr ||
                                    qobject_cast<QMessageBox*>(widget) != nullptr ||
                                    dynamic_cast<err::ErrDlg_t*>(widget) != nullptr))
            return false;
    return true;
}

std::vector<uint32_t> RatesAsked(const sim::ReceiverRecord& record) {
    std::vector<uint32_t> rates;
    for (const auto& frame : record.received) {
        // Repeated frames are skipped so a resent request counts once; the rate is the payload's
        // first up to four bytes read little-endian, e.g. 00 C2 01 00 gives 0x0001C200 = 115200.
        if (frame.id != kRateRequestId || frame.repeated) continue;
        uint32_t rate = 0;
        for (size_t i = 0; i < 4 && i < frame.payload.size(); ++i) rate |= uint32_t{frame.payload[i]} << (8 * i);
        rates.push_back(rate);
    }
    return rates;
}

class LiveView : public ::testing::Test {
protected:
    LiveView() {
        // Lists no serial ports, so the port list holds only what a test types.
        window.panel().setPortSource([] { return std::vector<std::string>{}; });
    }

    // Chooses USB and waits for the unit to be listed.
    void chooseUsb() {
        qobject_cast<QAbstractButton*>(window.panel().item(Panel::kUsbRadio))->click();
        auto* units = qobject_cast<QComboBox*>(window.panel().item(Panel::kUnitList));
        // Waits for exactly one listed unit and for it to be the selection.
        ASSERT_TRUE(WaitFor([&] { return units->count() == 1 && window.panel().selectedUnit().present(); }));
    }
    void chooseSerial(const std::string& port) {
        qobject_cast<QAbstractButton*>(window.panel().item(Panel::kSerialRadio))->click();
        auto* list = qobject_cast<QComboBox*>(window.panel().item(Panel::kPortList));
        // Clears the choice and selects the edit's text so the typed port replaces whatever was
        // there.
        list->setCurrentIndex(-1);
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), QString::fromStdString(port));
        ASSERT_EQ(window.panel().serialPortText(), port);
    }
    bool waitForScreens(uint64_t count) {
        return WaitFor([&] { return window.liveScreens() >= count && window.hasPicture(); }, 20000);
    }

    MainDialog_t window;
};

TEST_F(LiveView, OverUsbShowsScreenAfterScreenAndCaptureKeepsTheNewest) {
    sim::UsbUnitConfig config;
    config.unitId = 7001;
    sim::UsbUnit_t unit(config);
    QTemporaryDir folder;
    const std::string saved = folder.filePath(QStringLiteral("live.bmp")).toStdString();
    RunModal(window, [&] {
        chooseUsb();
        // Counted before Live is clicked, so the check below sees only the sessions the live view
        // opened.
        const uint32_t connections = unit.record().connections;
        Button(window, MainDialog_t::kLive)->click();
        EXPECT_TRUE(window.live());
        EXPECT_TRUE(Button(window, MainDialog_t::kLive)->isChecked());
        ASSERT_TRUE(waitForScreens(3));
        EXPECT_TRUE(NothingModal());
        // The unit may be sending the next screen meanwhile.
        const std::optional<size_t> shown = ShownScreen(window, unit);
        ASSERT_TRUE(shown) << "the window shows none of the screens the unit sent";
        EXPECT_TRUE(Status(window).startsWith(QStringLiteral("Live over USB: "))) << Status(window).toStdString();
        EXPECT_TRUE(Button(window, MainDialog_t::kSave)->isEnabled());
        // The window is free meanwhile: it can be resized.
        window.resize(window.size() + QSize(40, 30));
        QApplication::processEvents();
        testing_support::SaveScreenshot(window, "102-main-window-live-usb");

        // Capture ends the live view and keeps the screen it shows.
        Button(window, MainDialog_t::kCapture)->click();
        EXPECT_FALSE(window.live());
        EXPECT_FALSE(Button(window, MainDialog_t::kLive)->isChecked());
        EXPECT_TRUE(NothingModal());
        ASSERT_TRUE(window.hasPicture());
        const std::optional<size_t> kept = ShownScreen(window, unit);
        ASSERT_TRUE(kept) << "the window shows none of the screens the unit sent";
        // What Capture keeps is never older than what was shown before it.
        EXPECT_GE(*kept, *shown);
        window.saveTo(saved);
        // The saved file must be byte for byte the bitmap file made from the window's image.
        EXPECT_EQ(ReadFile(saved), BitmapFileBytes(window.imageInfo(), window.imageBits()));
        // One session for every screen.
        EXPECT_EQ(unit.record().connections, connections + 1);
        // At least one command per awaited screen.
        EXPECT_GE(unit.record().receivedCount(sim::usb::kApplication, sim::packet::kCommand), 3u);
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(LiveView, OverSerialAStopTakesTheScreenOnItsWayAndReturnsTheLine) {
    sim::ReceiverConfig config;
    config.productId = 200;
    config.paced = false;
    sim::SerialReceiver_t unit(config);
    RunModal(window, [&] {
        chooseSerial(unit.slavePath());
        Button(window, MainDialog_t::kLive)->click();
        ASSERT_TRUE(waitForScreens(2));
        EXPECT_TRUE(Status(window).startsWith(QString::fromStdString("Live over " + unit.slavePath() + " at 115200 baud")))
            << Status(window).toStdString();
        testing_support::SaveScreenshot(window, "102-main-window-live-serial");
        // Escape stops the view; it does not close the window.
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !window.live(); }, 20000));
        // Escape stopped only the view; the modal run goes on.
        EXPECT_TRUE(window.running());
        EXPECT_TRUE(NothingModal());
        // The screen on its way was taken to its end but is not shown once the view is over.
        EXPECT_TRUE(ShownScreen(window, unit)) << "the window shows none of the screens the unit sent";
        EXPECT_TRUE(Button(window, MainDialog_t::kLive)->isEnabled());
        window.endDialog(afx::kIdCancel);
    });
    // The view asked for 115200 and the stop asked for 9600 after it, each once since repeated
    // frames are not counted.
    EXPECT_EQ(RatesAsked(unit.record()), (std::vector<uint32_t>{115200, 9600}));
    // The simulated receiver saw nothing against its protocol during the whole run.
    EXPECT_TRUE(unit.record().violations.empty());
}

TEST_F(LiveView, CaptureWhileLiveSavesTheScreenItKeepsWhenEachCaptureIsSaved) {
    sim::ReceiverConfig config;
    config.productId = 200;
    config.paced = false;
    sim::SerialReceiver_t unit(config);
    QTemporaryDir folder;
    RunModal(window, [&] {
        chooseSerial(unit.slavePath());
        // The folder and auto-save are set before Live, so Capture saves.
        qobject_cast<QLineEdit*>(window.item(MainDialog_t::kFolder))->setText(folder.path());
        window.setAutoSave(true);
        ASSERT_TRUE(window.autoSaving());
        Button(window, MainDialog_t::kLive)->click();
        ASSERT_TRUE(waitForScreens(3));
        // The screens of the view itself are shown, not saved.
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
        Button(window, MainDialog_t::kCapture)->click();
        // The first capture into the empty folder is named screen-001.png.
        const QString saved = folder.filePath(QStringLiteral("screen-001.png"));
        ASSERT_TRUE(QFileInfo::exists(saved));
        // Both sides are brought to RGB32 so only the pixels are compared, not the storage format.
        EXPECT_EQ(QImage(saved).convertToFormat(QImage::Format_RGB32), window.picture().convertToFormat(QImage::Format_RGB32));
        EXPECT_TRUE(ShownScreen(window, unit)) << "the window shows none of the screens the unit sent";
        // Over serial the view ends once the screen on its way is in; the line still names the file.
        ASSERT_TRUE(WaitFor([&] { return !window.live(); }, 20000));
        EXPECT_TRUE(Status(window).endsWith(QStringLiteral("Saved as ") + saved)) << Status(window).toStdString();
        // Hidden files are listed too, so no leftover of the save goes unseen.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("screen-001.png")});
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(LiveView, CaptureWhileLiveThatCannotBeSavedKeepsItsScreenWhileItSaysSo) {
    sim::UsbUnitConfig config;
    config.unitId = 7004;
    sim::UsbUnit_t unit(config);
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("gone"));
    // The folder exists while auto-save is switched on and is removed before Live, so saving at
    // Capture fails.
    QDir().mkdir(folder);
    bool liveDuringMessage = true;
    QImage shownDuringMessage;
    RunModal(window, [&] {
        chooseUsb();
        qobject_cast<QLineEdit*>(window.item(MainDialog_t::kFolder))->setText(folder);
        window.setAutoSave(true);
        ASSERT_TRUE(window.autoSaving());
        QDir(folder).removeRecursively();
        Button(window, MainDialog_t::kLive)->click();
        ASSERT_TRUE(waitForScreens(2));
        // Registered before Capture is clicked, because the box is modal and comes up during the
        // click.
        WhenShown<QMessageBox>(&window, [&](QMessageBox* box) {
            // No newer screen can replace the one kept while the user reads this.
            liveDuringMessage = window.live();
            shownDuringMessage = window.picture();
            box->button(QMessageBox::Ok)->click();
        });
        Button(window, MainDialog_t::kCapture)->click();
        // The view was already off when the box came up, and the picture after it is the one shown
        // while it was up.
        EXPECT_FALSE(liveDuringMessage);
        EXPECT_FALSE(window.live());
        EXPECT_EQ(window.picture(), shownDuringMessage);
        EXPECT_TRUE(ShownScreen(window, unit)) << "the window shows none of the screens the unit sent";
        EXPECT_TRUE(Button(window, MainDialog_t::kSave)->isEnabled());
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(LiveView, AUnitPulledOutEndsItWithTheUsbTextAndKeepsTheLastScreen) {
    sim::UsbUnitConfig config;
    config.unitId = 7002;
    // However many screens came before the unit went, the last one shown is this picture.
    config.still = true;
    auto unit = std::make_unique<sim::UsbUnit_t>(config);
    // Taken from the unit before it is destroyed; with a still unit every screen shows this
    // picture.
    const sim::Picture expected = unit->screen()->expected;
    std::vector<std::string> said;
    QTemporaryDir folder;
    const std::string saved = folder.filePath(QStringLiteral("last.png")).toStdString();
    RunModal(window, [&] {
        chooseUsb();
        Button(window, MainDialog_t::kLive)->click();
        ASSERT_TRUE(waitForScreens(1));
        // Polls every 20 ms for a message box, records its text and dismisses it, since it can
        // come up at any point during the wait below.
        auto* watcher = new QTimer(&window);
        QObject::connect(watcher, &QTimer::timeout, [&] {
            if (QMessageBox* box = testing_support::OpenMessageBox()) {
                said.push_back(box->text().toStdString());
                box->button(QMessageBox::Ok)->click();
            }
        });
        watcher->start(20);
        // Destroying the simulated unit is the unit pulled out.
        unit.reset();
        ASSERT_TRUE(WaitFor([&] { return !window.live() && !said.empty(); }, 20000));
        // Lets queued events run before the watcher is deleted.
        QApplication::processEvents();
        delete watcher;
        // Exactly one message came up, and it is the USB text.
        EXPECT_EQ(said, std::vector<std::string>{kUsbNotRespondingText});
        EXPECT_TRUE(NothingModal());
        EXPECT_TRUE(Shows(window, expected));
        EXPECT_TRUE(Button(window, MainDialog_t::kSave)->isEnabled());
        // The last screen can still be saved after the unit is gone.
        window.saveTo(saved);
        EXPECT_EQ(QImage(QString::fromStdString(saved)).size(), window.picture().size());
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(LiveView, ClosingTheWindowEndsTheSessionFirst) {
    struct Case {
        const char* name;
        bool serial;
    };
    // The same close is run once over each transport.
    for (const Case& c : {Case{"USB", false}, Case{"serial", true}}) {
        SCOPED_TRACE(c.name);
        sim::UsbUnitConfig usbConfig;
        usbConfig.unitId = 7003;
        sim::ReceiverConfig serialConfig;
        serialConfig.productId = 200;
        serialConfig.paced = false;
        std::unique_ptr<sim::UsbUnit_t> usbUnit;
        std::unique_ptr<sim::SerialReceiver_t> serialUnit;
        // Only the unit for the chosen transport exists during the case.
        if (c.serial)
            serialUnit = std::make_unique<sim::SerialReceiver_t>(serialConfig);
        else
            usbUnit = std::make_unique<sim::UsbUnit_t>(usbConfig);
        const int32_t result = RunModal(window, [&] {
            if (c.serial)
                chooseSerial(serialUnit->slavePath());
            else
                chooseUsb();
            Button(window, MainDialog_t::kLive)->click();
            ASSERT_TRUE(waitForScreens(1));
            // Closes while the view is live, then waits for the modal run itself to finish.
            window.close();
            ASSERT_TRUE(WaitFor([&] { return !window.running(); }, 20000));
        });
        // Closing ends the run as Cancel, and the live view is over by then.
        EXPECT_EQ(result, afx::kIdCancel);
        EXPECT_FALSE(window.live());
        if (c.serial) {
            // Closing returns the line as a stop does: 115200 first, then 9600.
            EXPECT_EQ(RatesAsked(serialUnit->record()), (std::vector<uint32_t>{115200, 9600}));
            EXPECT_TRUE(serialUnit->record().violations.empty());
        }
    }
}

}  // namespace
}  // namespace app
