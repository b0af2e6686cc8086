// The main window's choices as a person uses them: each capture saved at once under the next free
// number, the zoom in whole pixels with the picture scrolling where the screen is too small, and
// the picture dragged out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "GuiSupport.h"
#include "SIM_SerialReceiver.h"
#include "app/APP_AutoSave.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_MainDialog.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing_support::RunModal;
using testing_support::WaitFor;
using testing_support::WhenShown;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string Text(uint32_t id, const std::vector<std::string>& values = {}) {
    const std::string text = glo::StringResource(id, GLO_WHERE);
    return values.empty() ? text : glo::StringReplace(text, values, GLO_WHERE);
}

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The files in the folder, by name.
std::vector<std::string> Files(const QString& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.toStdString())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class MainDialogChoices : public ::testing::Test {
protected:
    MainDialogChoices() {
        window.panel().setPortSource([] { return std::vector<std::string>{}; });
        config.productId = 200;
        config.paced = false;
        unit = std::make_unique<sim::SerialReceiver_t>(config);
    }

    template <class W>
    W* item(int32_t id) {
        return qobject_cast<W*>(window.item(id));
    }
    QString status() { return item<QLabel>(MainDialog_t::kLiveStatus)->text(); }

    // Everything by keys, as a person would: the port typed in, then the window made active.
    // Keys reach the window's shortcuts once it is active again (after a dialog or message).
    bool activate() {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    void start() {
        ASSERT_TRUE(activate());
        auto* list = qobject_cast<QComboBox*>(window.panel().item(xfr::CommSettingCtrlDlg_t::kPortList));
        list->setCurrentIndex(-1);
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), QString::fromStdString(unit->slavePath()));
    }
    void typeInto(int32_t id, const QString& text) {
        auto* edit = item<QLineEdit>(id);
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Tab out of the field, as when done typing in it.
    void leave(int32_t id) { QTest::keyClick(item<QLineEdit>(id), Qt::Key_Tab); }
    // Alt+E, the check box's own key; returns what a message said, if one came.
    std::string pressAutoSave() {
        std::string said;
        auto* box = item<QCheckBox>(MainDialog_t::kAutoSave);
        const bool was = box->isChecked();
        QPointer<QTimer> answer = WhenShown<QMessageBox>(&window, [&](QMessageBox* message) {
            said = message->text().toStdString();
            message->button(QMessageBox::Ok)->click();
        });
        EXPECT_TRUE(activate());
        QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
        // The check box changes, or a message comes and it goes back.
        WaitFor([&] { return box->isChecked() != was || !said.empty(); });
        if (!said.empty()) WaitFor([&] { return !box->isChecked(); });
        if (answer) delete answer;
        return said;
    }
    void capture() {
        auto* button = item<QAbstractButton>(MainDialog_t::kCapture);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_TRUE(activate());
    }

    sim::ReceiverConfig config;
    std::unique_ptr<sim::SerialReceiver_t> unit;
    MainDialog_t window;
};

TEST(MainDialogAutoSaveNames, TheRunOfHashesIsTheNumber) {
    struct Case {
        std::string pattern;
        NamePatternProblem problem;
        uint64_t number;
        std::string name;
    };
    const Case cases[] = {
        {"screen-###.png", NamePatternProblem::kNone, 1, "screen-001.png"},
        {"screen-###.png", NamePatternProblem::kNone, 999, "screen-999.png"},
        // Past what the run holds the number grows, never wraps or repeats.
        {"screen-###.png", NamePatternProblem::kNone, 1000, "screen-1000.png"},
        {"#.bmp", NamePatternProblem::kNone, 12, "12.bmp"},
        {"trip ##### day.PNG", NamePatternProblem::kNone, 42, "trip 00042 day.PNG"},
        {"screen.png", NamePatternProblem::kNoNumber, 0, ""},
        {"a-#-#.png", NamePatternProblem::kSeveralNumbers, 0, ""},
        {"trip/###.png", NamePatternProblem::kHasFolder, 0, ""},
        {"", NamePatternProblem::kEmpty, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(CheckNamePattern(c.pattern), c.problem);
        if (c.problem == NamePatternProblem::kNone) {
            EXPECT_EQ(NumberedName(c.pattern, c.number), c.name);
        }
    }
}

TEST_F(MainDialogChoices, StartsFromTheDefaultsEveryRun) {
    RunModal(window, [&] {
        EXPECT_FALSE(item<QCheckBox>(MainDialog_t::kAutoSave)->isChecked());
        EXPECT_FALSE(window.autoSaving());
        EXPECT_EQ(item<QLineEdit>(MainDialog_t::kFileName)->text(), QStringLiteral("screen-###.png"));
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString expected = QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
        EXPECT_EQ(item<QLineEdit>(MainDialog_t::kFolder)->text(), QDir::toNativeSeparators(expected));
        // All of a long path shows on hovering.
        EXPECT_EQ(item<QLineEdit>(MainDialog_t::kFolder)->toolTip(), QDir::toNativeSeparators(expected));
        EXPECT_EQ(window.zoom(), 1);
        EXPECT_EQ(item<QComboBox>(MainDialog_t::kZoom)->currentIndex(), 0);
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(MainDialogChoices, EachCaptureIsSavedAtOnceUnderTheNextFreeNumber) {
    QTemporaryDir folder;
    // A file that is there already keeps its number and its bytes.
    {
        std::ofstream(folder.filePath(QStringLiteral("screen-002.png")).toStdString()) << "an older picture";
    }
    RunModal(window, [&] {
        start();
        typeInto(MainDialog_t::kFolder, folder.path());
        EXPECT_EQ(pressAutoSave(), "");
        ASSERT_TRUE(window.autoSaving());
        const char* expected[] = {"screen-001.png", "screen-003.png", "screen-004.png"};
        for (const char* name : expected) {
            SCOPED_TRACE(name);
            capture();
            ASSERT_TRUE(window.hasPicture());
            EXPECT_EQ(testing_support::OpenMessageBox(), nullptr);
            const QString path = folder.filePath(QString::fromLatin1(name));
            const QImage written(path);
            ASSERT_FALSE(written.isNull()) << "nothing readable at " << path.toStdString();
            EXPECT_EQ(Rgb(written), Rgb(window.picture()));
            EXPECT_EQ(status().toStdString(), Text(112, {path.toStdString()}));
        }
        EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("screen-002.png")).toStdString()),
                  std::vector<uint8_t>(std::string_view("an older picture").begin(), std::string_view("an older picture").end()));
        // Nothing else is left in the folder: no half-written or temporary file.
        EXPECT_EQ(Files(folder.path()),
                  (std::vector<std::string>{"screen-001.png", "screen-002.png", "screen-003.png", "screen-004.png"}));

        // A name ending in .bmp saves Windows bitmaps, numbered anew for the new name.
        typeInto(MainDialog_t::kFileName, QStringLiteral("shot-#.bmp"));
        leave(MainDialog_t::kFileName);
        ASSERT_TRUE(window.autoSaving());
        capture();
        EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("shot-1.bmp")).toStdString()),
                  BitmapFileBytes(window.imageInfo(), window.imageBits()));
        testing_support::SaveScreenshot(window, "102-main-window-saved-each-capture");

        // Turned off, a capture writes nothing.
        EXPECT_EQ(pressAutoSave(), "");
        EXPECT_FALSE(window.autoSaving());
        capture();
        EXPECT_EQ(Files(folder.path()).size(), 5u);
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(MainDialogChoices, AFolderOrNameThatCannotBeUsedIsRefusedWhenTurnedOn) {
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("a-file"));
    std::ofstream(file.toStdString()) << "x";
    const QString closed = scratch.filePath(QStringLiteral("closed"));
    QDir().mkdir(closed);
    ::chmod(closed.toLocal8Bit().constData(), 0555);
    const std::string missing = scratch.filePath(QStringLiteral("missing")).toStdString();
    struct Case {
        QString folder;
        QString name;
        std::string said;
        bool rootToo;  // refused for root as well
    };
    const Case cases[] = {
        {QString::fromStdString(missing), QStringLiteral("screen-###.png"), Text(113, {missing}), true},
        {file, QStringLiteral("screen-###.png"), Text(114, {file.toStdString()}), true},
        {closed, QStringLiteral("screen-###.png"), Text(115, {closed.toStdString()}), false},
        {QString(), QStringLiteral("screen-###.png"), Text(124), true},
        {scratch.path(), QStringLiteral("screen.png"), Text(118, {"screen.png"}), true},
        {scratch.path(), QStringLiteral("##-##.png"), Text(119, {"##-##.png"}), true},
        {scratch.path(), QStringLiteral("sub/###.png"), Text(120), true},
    };
    RunModal(window, [&] {
        start();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.folder.toStdString() + " " + c.name.toStdString());
            if (!c.rootToo && ::geteuid() == 0) continue;
            typeInto(MainDialog_t::kFolder, c.folder);
            typeInto(MainDialog_t::kFileName, c.name);
            EXPECT_EQ(pressAutoSave(), c.said);
            EXPECT_FALSE(item<QCheckBox>(MainDialog_t::kAutoSave)->isChecked());
        }
        // Once the folder is right, it is taken; changed into one that is not, it is refused
        // when the field is left, as when turned on.
        typeInto(MainDialog_t::kFolder, scratch.path());
        typeInto(MainDialog_t::kFileName, QStringLiteral("screen-###.png"));
        EXPECT_EQ(pressAutoSave(), "");
        EXPECT_TRUE(window.autoSaving());
        std::string said;
        WhenShown<QMessageBox>(&window, [&](QMessageBox* box) {
            said = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
        typeInto(MainDialog_t::kFolder, file);
        leave(MainDialog_t::kFolder);
        EXPECT_TRUE(WaitFor([&] { return !said.empty(); }));
        EXPECT_EQ(said, Text(114, {file.toStdString()}));
        EXPECT_FALSE(window.autoSaving());
        window.endDialog(afx::kIdCancel);
    });
    ::chmod(closed.toLocal8Bit().constData(), 0755);
}

TEST_F(MainDialogChoices, AFailedSaveAtCaptureIsToldAndThePictureStays) {
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("captures"));
    QDir().mkdir(folder);
    std::string said;
    RunModal(window, [&] {
        start();
        typeInto(MainDialog_t::kFolder, folder);
        EXPECT_EQ(pressAutoSave(), "");
        ASSERT_TRUE(window.autoSaving());
        // The folder goes away after it was chosen (a disk unplugged, say).
        QDir(folder).removeRecursively();
        WhenShown<QMessageBox>(&window, [&](QMessageBox* box) {
            said = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
        capture();
        EXPECT_TRUE(window.hasPicture());
        EXPECT_TRUE(item<QAbstractButton>(MainDialog_t::kSave)->isEnabled());
        EXPECT_EQ(status().toStdString(), Text(123));
        // Still on: the next capture into a folder that is back is saved.
        EXPECT_TRUE(window.autoSaving());
        QDir().mkdir(folder);
        capture();
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/screen-001.png")));
        window.endDialog(afx::kIdCancel);
    });
    const std::string start = Text(121, {folder.toStdString(), "@"});
    EXPECT_EQ(said.substr(0, start.find('@')), start.substr(0, start.find('@')));
    EXPECT_NE(said.find("The picture is still shown"), std::string::npos) << said;
}

// Every pixel of the picture that the window shows whole is a block of zoom × zoom logical
// pixels, each of the picture's own colour: nothing blended, at any device pixel ratio.
::testing::AssertionResult DrawnInWholeBlocks(MainDialog_t& window) {
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    auto* area = qobject_cast<QScrollArea*>(window.item(MainDialog_t::kPictureArea));
    QWidget* label = window.item(MainDialog_t::kPicture);
    const int zoom = window.zoom();
    const QPoint origin = label->mapTo(&window, QPoint(0, 0));
    const QRect visible(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
    const QImage picture = Rgb(window.picture());
    const int block = qRound(zoom * ratio);
    int checked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRect unit(origin + QPoint(x * zoom, y * zoom), QSize(zoom, zoom));
            if (!visible.contains(unit)) continue;
            const int left = qRound(origin.x() * ratio) + x * block;
            const int top = qRound(origin.y() * ratio) + y * block;
            for (int dy = 0; dy < block; ++dy)
                for (int dx = 0; dx < block; ++dx)
                    if (shot.pixel(left + dx, top + dy) != picture.pixel(x, y))
                        return ::testing::AssertionFailure()
                               << "pixel " << x << "," << y << " at " << zoom << "x, ratio " << ratio << ": device pixel "
                               << dx << "," << dy << " of its block is " << std::hex << shot.pixel(left + dx, top + dy)
                               << " for " << picture.pixel(x, y);
            ++checked;
        }
    if (checked == 0) return ::testing::AssertionFailure() << "no pixel of the picture is shown whole";
    return ::testing::AssertionSuccess() << checked << " pixels";
}

TEST_F(MainDialogChoices, ZoomDrawsWholeBlocksAndTheWindowGrowsOrScrolls) {
    RunModal(window, [&] {
        start();
        capture();
        ASSERT_TRUE(window.hasPicture());
        auto* area = qobject_cast<QScrollArea*>(window.item(MainDialog_t::kPictureArea));
        auto* label = qobject_cast<QLabel*>(window.item(MainDialog_t::kPicture));
        const QSize size = window.picture().size();
        const QRect available = window.screen()->availableGeometry();
        // Keys as the window takes them, each with the zoom it leads to.
        struct Step {
            Qt::Key key;
            int zoom;
        };
        const Step steps[] = {{Qt::Key_Plus, 2}, {Qt::Key_Equal, 3}, {Qt::Key_Plus, 4}, {Qt::Key_Plus, 4},
                              {Qt::Key_Minus, 3}, {Qt::Key_0, 1}, {Qt::Key_Minus, 1}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.zoom);
            const QSize before = window.size();
            QTest::keyClick(&window, step.key, Qt::ControlModifier);
            QApplication::processEvents();
            ASSERT_EQ(window.zoom(), step.zoom);
            EXPECT_EQ(item<QComboBox>(MainDialog_t::kZoom)->currentIndex(), step.zoom - 1);
            EXPECT_EQ(label->pixmap().deviceIndependentSize().toSize(), size * step.zoom);
            // Each way: the whole picture is seen, or the window is as large as the screen
            // allows and the picture scrolls by what is not seen.
            const QSize view = area->viewport()->size();
            const QSize shown = size * step.zoom;
            EXPECT_TRUE(view.width() >= shown.width() ||
                        (window.frameGeometry().width() >= available.width() &&
                         area->horizontalScrollBar()->maximum() == shown.width() - view.width()))
                << view.width() << " of " << shown.width() << ", window " << window.frameGeometry().width() << " in " << available.width()
                << ", scroll range " << area->horizontalScrollBar()->maximum();
            EXPECT_TRUE(view.height() >= shown.height() ||
                        (window.frameGeometry().height() >= available.height() &&
                         area->verticalScrollBar()->maximum() == shown.height() - view.height()))
                << view.height() << " of " << shown.height();
            // Grown within the screen, never past it; never shrunk.
            EXPECT_GE(window.width(), before.width());
            EXPECT_GE(window.height(), before.height());
            if (window.width() > before.width()) {
                EXPECT_LE(window.frameGeometry().right(), available.right());
                EXPECT_GE(window.frameGeometry().left(), available.left());
            }
            if (window.height() > before.height()) {
                EXPECT_LE(window.frameGeometry().bottom(), available.bottom());
                EXPECT_GE(window.frameGeometry().top(), available.top());
            }
            EXPECT_TRUE(DrawnInWholeBlocks(window));
            if (step.zoom == 4 && step.key == Qt::Key_Plus) {
                // The far corner, scrolled to.
                area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                EXPECT_TRUE(DrawnInWholeBlocks(window));
                area->horizontalScrollBar()->setValue(0);
                area->verticalScrollBar()->setValue(0);
            }
            if (step.zoom == 3 && step.key == Qt::Key_Minus)
                testing_support::SaveScreenshot(
                    window, "102-main-window-zoom-3x-ratio-" + std::to_string(qRound(window.devicePixelRatioF())));
        }
        // The zoom changes what is drawn, never the picture that is saved or copied.
        EXPECT_EQ(window.picture().size(), size);
        window.endDialog(afx::kIdCancel);
    });
}

TEST_F(MainDialogChoices, TheDraggedPictureCarriesTheImageAndAPngFileOfIt) {
    RunModal(window, [&] {
        EXPECT_EQ(window.pictureMimeData(), nullptr);
        start();
        capture();
        ASSERT_TRUE(window.hasPicture());
        window.setZoom(3);  // what is dragged is the picture, not its zoomed drawing
        const auto data = window.pictureMimeData();
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(data->hasImage());
        EXPECT_EQ(Rgb(qvariant_cast<QImage>(data->imageData())), Rgb(window.picture()));
        ASSERT_EQ(data->urls().size(), 1);
        const QUrl url = data->urls().front();
        ASSERT_TRUE(url.isLocalFile());
        const QString file = url.toLocalFile();
        EXPECT_TRUE(file.endsWith(QStringLiteral(".png")));
        EXPECT_EQ(Rgb(QImage(file, "PNG")), Rgb(window.picture()));
        // In a folder of its own that no one else can look into.
        EXPECT_EQ(QFileInfo(QFileInfo(file).path()).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
                  QFile::Permissions());
        EXPECT_EQ(window.pictureMimeData()->urls(), data->urls());

        // A new picture is a new file; a target may still be reading the last.
        capture();
        const auto next = window.pictureMimeData();
        ASSERT_EQ(next->urls().size(), 1);
        EXPECT_NE(next->urls().front(), url);
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(Rgb(QImage(next->urls().front().toLocalFile(), "PNG")), Rgb(window.picture()));
        window.endDialog(afx::kIdCancel);
    });
}

}  // namespace
}  // namespace app
