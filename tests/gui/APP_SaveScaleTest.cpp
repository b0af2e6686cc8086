// The save dialog's Scale, as a person uses it with the keyboard alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "GuiSupport.h"
#include "SIM_SerialReceiver.h"
#include "afx/AFX_GetDlgItem.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_MainDialog.h"
#include "app/APP_SaveScale.h"
#include "glo/GLO_StringResource.h"

namespace app {
namespace {

using testing_support::RunModal;
using testing_support::WhenShown;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Captures the simulated unit's screen into the window.
void Capture(MainDialog_t& window, const sim::SerialReceiver_t& unit) {
    auto* list = qobject_cast<QComboBox*>(window.panel().item(xfr::CommSettingCtrlDlg_t::kPortList));
    list->setCurrentIndex(-1);
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), QString::fromStdString(unit.slavePath()));
    qobject_cast<QAbstractButton*>(window.item(MainDialog_t::kCapture))->click();
}

TEST(SaveDialog, ScaleChosenByKeysWritesTheFileThatManyTimesLarger) {
    MainDialog_t window;
    window.panel().setPortSource([] { return std::vector<std::string>{}; });
    sim::ReceiverConfig config;
    config.productId = 530;  // 122 pixels a row: the row padding of the enlarged bitmap changes
    config.paced = false;
    sim::SerialReceiver_t unit(config);
    QTemporaryDir folder;
    const std::string saved = folder.filePath(QStringLiteral("double")).toStdString();
    QString listName, shownScale;
    RunModal(window, [&] {
        Capture(window, unit);
        ASSERT_TRUE(window.hasPicture());
        WhenShown<QFileDialog>(&window, [&](QFileDialog* dialog) {
            // A failed step below must end the test, not leave it waiting on the dialog.
            const auto closeIfLeftOpen = qScopeGuard([dialog] {
                if (dialog->isVisible()) dialog->reject();
            });
            EXPECT_TRUE(dialog->isModal());
            // Its mnemonics work once it is the active window. An activation of the main window
            // still queued would take that from it; asked for after that one, it is served last.
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }));
            auto* scale = qobject_cast<QComboBox*>(afx::FindDlgItem(*dialog, SaveScale_t::kList));
            ASSERT_NE(scale, nullptr);
            EXPECT_EQ(scale->currentIndex(), 0);
            testing_support::SaveScreenshot(*dialog, "save-dialog-scale");
            // The label's mnemonic, then the arrow key: 2x.
            QTest::keyClick(dialog, Qt::Key_A, Qt::AltModifier);
            EXPECT_EQ(QApplication::focusWidget(), scale);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            shownScale = scale->currentText();
            listName = scale->accessibleName();
            // Back to the name by its own mnemonic, typed, and Enter.
            QTest::keyClick(dialog, Qt::Key_N, Qt::AltModifier);
            auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_NE(name, nullptr);
            QTest::keyClicks(name, QString::fromStdString(saved));
            QTest::keyClick(name, Qt::Key_Return);
        });
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(window.item(MainDialog_t::kCapture), Qt::Key_S, Qt::ControlModifier);
        window.endDialog(afx::kIdCancel);
    });
    EXPECT_EQ(shownScale, QStringLiteral("2×"));
    EXPECT_EQ(listName, QStringLiteral("Scale"));

    // The default extension is added; the file is the picture's blocks in its own bit count.
    const auto file = ReadFile(saved + ".bmp");
    ASSERT_GT(file.size(), 14u);
    const size_t offset = file[10] | size_t{file[11]} << 8;
    const std::span<const uint8_t> info(file.data() + 14, offset - 14), bits(file.data() + offset, file.size() - offset);
    const Bitmap_t expected = ScaleBitmap(window.imageInfo(), window.imageBits(), 2);
    EXPECT_TRUE(std::equal(info.begin(), info.end(), expected.info.begin(), expected.info.end()));
    const ColourImage small = BitmapColours(window.imageInfo(), window.imageBits());
    const ColourImage large = BitmapColours(info, bits, kMaxScaledBytes);
    ASSERT_EQ(large.width, 2 * small.width);
    ASSERT_EQ(large.height, 2 * small.height);
    for (uint32_t y = 0; y < large.height; ++y)
        for (uint32_t x = 0; x < large.width; ++x)
            ASSERT_EQ(large.pixels[size_t{y} * large.width + x], small.pixels[size_t{y / 2} * small.width + x / 2])
                << x << "," << y;
}

// Every scale the list offers, in order, and Tab reaches it from the file type.
TEST(SaveDialog, ScaleListOffersOneToEightAfterTheFileType) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const SaveScale_t scale(dialog);
    auto* list = qobject_cast<QComboBox*>(afx::FindDlgItem(dialog, SaveScale_t::kList));
    auto* label = qobject_cast<QLabel*>(afx::FindDlgItem(dialog, SaveScale_t::kLabel));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), list);
    ASSERT_EQ(list->count(), 8);
    for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        EXPECT_EQ(scale.scale(), static_cast<uint32_t>(i + 1));
        EXPECT_EQ(list->currentText(), QStringLiteral("%1×").arg(i + 1));
    }
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->nextInFocusChain(), list);
}

}  // namespace
}  // namespace app
