// The main window as a person uses it: resizing, capturing from the simulated receiver, saving.
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "GuiSupport.h"
#include "afx/AFX_GetDlgItem.h"
#include "SIM_SerialReceiver.h"
#include "app/APP_AboutDialog.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_MainDialog.h"
#include "app/APP_ReceiveDialog.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"
#include "xfr/XFR_GpsDetectDlg.h"

namespace app {
namespace {

using testing_support::RunModal;
using testing_support::WaitFor;
using testing_support::WhenShown;

// Returns null when the item with that id is not a button, because qobject_cast fails quietly
// rather than throwing.
QAbstractButton* Button(MainDialog_t& window, int32_t id) { return qobject_cast<QAbstractButton*>(window.item(id)); }

// The port is typed key by key, as a person would type it. Dropping the current entry and
// selecting what is left in the edit makes the keys replace the old text rather than add to it.
void TypePort(MainDialog_t& window, const std::string& port) {
    auto* list = qobject_cast<QComboBox*>(window.panel().item(xfr::CommSettingCtrlDlg_t::kPortList));
    list->setCurrentIndex(-1);
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), QString::fromStdString(port));
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which makes
// the size and content checks fail rather than crash.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Reads a little-endian 32-bit value starting at byte at, so bytes 36 00 00 00 give 0x36. The top
// byte is widened to uint32_t before its shift by 24, so a byte of 0x80 or more does not overflow
// a signed int. The caller must make sure bytes at..at+3 exist.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

class MainWindow : public ::testing::Test {
protected:
    // The port source gives no ports, so the port list holds only what a test types into it.
    MainWindow() { window.panel().setPortSource([] { return std::vector<std::string>{}; }); }
    MainDialog_t window;
};

TEST_F(MainWindow, CannotShrinkAndKeepsItsItemsAtTheirEdges) {
    RunModal(window, [&] {
        const QSize start = window.size();
        // The size the window opens at is also its minimum.
        EXPECT_EQ(window.minimumDialogSize(), start);
        const QRect picture = window.item(MainDialog_t::kPicture)->geometry();
        const QRect capture = window.item(MainDialog_t::kCapture)->geometry();
        const QRect save = window.item(MainDialog_t::kSave)->geometry();
        const QRect panel = window.panel().geometry();
        EXPECT_EQ(panel, window.item(MainDialog_t::kPanelPlace)->geometry());
        testing_support::SaveScreenshot(window, "102-main-window");

        // Asking for less than the minimum leaves the window at its starting size.
        window.resize(start.width() - 50, start.height() - 50);
        EXPECT_EQ(window.size(), start);

        window.resize(start.width() + 100, start.height() + 80);
        QApplication::processEvents();
        // On growing by 100×80, the picture takes all of the extra room, the two buttons stay
        // pinned to the right edge and the panel stays pinned to the bottom.
        EXPECT_EQ(window.item(MainDialog_t::kPicture)->geometry(), picture.adjusted(0, 0, 100, 80));
        EXPECT_EQ(window.item(MainDialog_t::kCapture)->geometry(), capture.translated(100, 0));
        EXPECT_EQ(window.item(MainDialog_t::kSave)->geometry(), save.translated(100, 0));
        EXPECT_EQ(window.panel().geometry(), panel.translated(0, 80));
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(MainWindow, CaptureWithAPortThatCannotBeOpenedSaysSoAndStartsNothing) {
    struct Case {
        std::string port;
        int32_t message;
    };
    // An empty port gives message 5814 as it stands. A port that does not exist gives message 5815
    // with the port's name filled in.
    const Case cases[] = {{"", 5814}, {"/dev/no-such-port", 5815}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        std::string said;
        bool receiving = false;
        // Armed before the run, so any receive dialog that opens during the run is recorded and
        // closed. The test expects none.
        WhenShown<ReceiveDialog_t>(&window, [&](ReceiveDialog_t* dialog) {
            receiving = true;
            dialog->close();
        });
        RunModal(window, [&] {
            TypePort(window, c.port);
            // Armed before the click, so the refusal is read and answered as soon as it shows.
            WhenShown<QMessageBox>(&window, [&](QMessageBox* box) {
                said = box->text().toStdString();
                box->button(QMessageBox::Ok)->click();
            });
            Button(window, MainDialog_t::kCapture)->click();
            window.endDialog(afx::kIdCancel);
        });
        const std::string text = glo::StringResource(static_cast<uint32_t>(c.message), GLO_WHERE);
        // Only the message for a named port has a value to fill in.
        EXPECT_EQ(said, c.port.empty() ? text : glo::StringReplace(text, c.port, GLO_WHERE));
        EXPECT_FALSE(receiving);
        EXPECT_FALSE(window.hasPicture());
        EXPECT_FALSE(Button(window, MainDialog_t::kSave)->isEnabled());
    }
}

TEST_F(MainWindow, CapturesShowsAndSavesThePictureAndAFailedCaptureChangesNothing) {
    sim::ReceiverConfig config;
    config.productId = 200;
    config.paced = false;
    auto unit = std::make_unique<sim::SerialReceiver_t>(config);
    QTemporaryDir folder;
    // The name is given without an extension, so the file dialog's default .bmp extension is added
    // on save.
    const std::string saved = folder.filePath(QStringLiteral("screen")).toStdString();
    RunModal(window, [&] {
        TypePort(window, unit->slavePath());
        Button(window, MainDialog_t::kCapture)->click();
        ASSERT_TRUE(window.hasPicture());
        EXPECT_TRUE(Button(window, MainDialog_t::kSave)->isEnabled());
        const auto& expected = unit->screen()->expected;
        auto* picture = qobject_cast<QLabel*>(window.item(MainDialog_t::kPicture));
        EXPECT_EQ(picture->pixmap().size(), QSize(static_cast<int>(expected.width), static_cast<int>(expected.height)));
        testing_support::SaveScreenshot(window, "102-main-window-captured");

        // Save, typed into the file dialog; the default extension is added.
        WhenShown<QFileDialog>(&window, [&](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(QString::fromStdString(saved));
            QTest::keyClick(name, Qt::Key_Return);
        });
        Button(window, MainDialog_t::kSave)->click();
        const auto file = ReadFile(saved + ".bmp");
        // A bitmap file is a 14-byte file header, then the image info as captured, then the pixel
        // bits.
        EXPECT_EQ(file.size(), 14 + window.imageInfo().size() + window.imageBits().size());
        // Guards the read of bytes 10 to 13 that follows.
        ASSERT_GE(file.size(), 14u);
        // Bytes 10 to 13 of the header hold where the pixel bits start, which comes right after
        // the header and the image info.
        EXPECT_EQ(Le32(file, 10), 14 + window.imageInfo().size());
        EXPECT_EQ(file, BitmapFileBytes(window.imageInfo(), window.imageBits()));

        // A unit that cannot send its screen: a message, and the window as it was.
        const auto infoBefore = window.imageInfo();
        const QImage pictureBefore = window.picture();
        sim::ReceiverConfig unsupported;
        unsupported.productId = 4321;
        unsupported.paced = false;
        // Replacing the simulator puts the new one on a new slave path, so the port is typed
        // again. Product id 4321 is one whose screen cannot be fetched.
        unit = std::make_unique<sim::SerialReceiver_t>(unsupported);
        TypePort(window, unit->slavePath());
        WhenShown<QMessageBox>(&window, [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        Button(window, MainDialog_t::kCapture)->click();
        EXPECT_EQ(window.imageInfo(), infoBefore);
        EXPECT_EQ(window.picture(), pictureBefore);
        // A failed capture keeps the earlier picture, so Save stays enabled.
        EXPECT_TRUE(Button(window, MainDialog_t::kSave)->isEnabled());
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(MainWindow, KeysForAboutCopyAndASaveThatCannotBeWritten) {
    sim::ReceiverConfig config;
    config.productId = 200;
    config.paced = false;
    sim::SerialReceiver_t unit(config);
    bool aboutShown = false;
    std::string said;
    RunModal(window, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        WhenShown<AboutDialog_t>(&window, [&](AboutDialog_t* about) {
            aboutShown = true;
            QTest::keyClick(about, Qt::Key_Escape);
        });
        // F1 opens the about box, and the watcher closes it with Escape before the check runs.
        QTest::keyClick(&window, Qt::Key_F1);
        EXPECT_TRUE(aboutShown);

        TypePort(window, unit.slavePath());
        // Capture pressed with the space bar. (The mnemonics are pressed by the end-to-end test,
        // through the real X server.)
        QAbstractButton* capture = Button(window, MainDialog_t::kCapture);
        capture->setFocus(Qt::TabFocusReason);
        QTest::keyClick(capture, Qt::Key_Space);
        ASSERT_TRUE(window.hasPicture());
        // Cleared first, so the comparison cannot pass on an image left on the clipboard from
        // before.
        QGuiApplication::clipboard()->clear();
        // The window is made active again after the capture, so that Ctrl+C reaches its shortcut.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(capture, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                  window.picture().convertToFormat(QImage::Format_RGB32));

        // A place that cannot be written: the user is told, and the picture stays.
        WhenShown<QFileDialog>(&window, [&](QFileDialog* dialog) {
            // AnyFile lets the dialog accept a name that does not exist yet.
            dialog->setFileMode(QFileDialog::AnyFile);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // Armed inside the file dialog's callback, before Return is pressed, so the error that
            // follows the dialog is caught and answered.
            WhenShown<QMessageBox>(&window, [&](QMessageBox* box) {
                said = box->text().toStdString();
                box->button(QMessageBox::Ok)->click();
            });
            // Nobody may create files in /proc, not even root.
            name->setText(QStringLiteral("/proc/glimmerbox-picture.bmp"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        QTest::keyClick(capture, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(window.hasPicture());
        window.endDialog(afx::kIdCancel);
    });
    // The error message names the path that could not be written.
    EXPECT_NE(said.find("/proc/glimmerbox-picture.bmp"), std::string::npos) << said;
    // Nothing was created at the refused path.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/glimmerbox-picture.bmp")));
}

// With no ports to try, detection ends without waiting. The button's text changes to 5817, and the
// status shows 5819.
TEST(Detection, AnEmptyPortListEndsAtOnceWithNothingFound) {
    std::vector<std::string> ports;
    xfr::GpsDetectDlg_t dialog(ports);
    const int32_t result = RunModal(dialog, [&] {
        // Waits for the button's text to change, since that change marks the end of detection.
        ASSERT_TRUE(WaitFor([&] {
            return afx::ItemText(*dialog.item(xfr::GpsDetectDlg_t::kButton)) ==
                   afx::ToQString(glo::StringResource(5817, GLO_WHERE));
        }));
        EXPECT_EQ(afx::ItemText(*dialog.item(xfr::GpsDetectDlg_t::kStatus)),
                  afx::ToQString(glo::StringResource(5819, GLO_WHERE)));
        testing_support::SaveScreenshot(dialog, "5808-detect-not-found");
        qobject_cast<QAbstractButton*>(dialog.item(xfr::GpsDetectDlg_t::kButton))->click();
    });
    // Clicking the button then ends the dialog with OK and an empty result.
    EXPECT_EQ(result, afx::kIdOk);
    EXPECT_TRUE(dialog.result().empty());
}

}  // namespace
}  // namespace app
