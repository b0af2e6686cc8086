#include "app/APP_MainDialog.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QShortcut>

#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_Resources.h"
#include "app/APP_AboutDialog.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_BitmapImage.h"
#include "app/APP_LiveView.h"
#include "app/APP_ReceiveDialog.h"
#include "app/APP_SaveScale.h"
#include "glo/GLO_StringReplace.h"
#include "dio/DIO_RefKey.h"
#include "drv/DRV_Discovery.h"
#include "glo/GLO_StringResource.h"
#include "xfr/XFR_DeviceChange.h"

namespace app {

namespace {

constexpr const char* kModule = "MainDialog";
constexpr dio::RefKey_t kMessageBoxKey{dio::kMessageBoxInterface, dio::kInstance};
constexpr dio::RefKey_t kFatalKey{dio::kFatalDialogInterface, dio::kInstance};

std::string Rate(double screensPerSecond) { return QString::number(screensPerSecond, 'f', 1).toStdString(); }

}  // namespace

MainDialog_t::MainDialog_t() : afx::Dialog_t(kTemplate, nullptr) {
    localAccessPoint().add(kMessageBoxKey, &messageBoxRef_);
    localAccessPoint().add(kFatalKey, &fatalRef_);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    panel_ = std::make_unique<xfr::CommSettingCtrlDlg_t>(5832, kDefaultPort, glo::Optional_t<uint32_t>(kDefaultBaud),
                                                         glo::Optional_t<uint32_t>(0), xfr::kLinkSerial);
}

MainDialog_t::~MainDialog_t() {
    endLiveWorker();
    for (const auto& key : {kMessageBoxKey, kFatalKey}) {
        try {
            localAccessPoint().remove(key);
        } catch (...) {
        }
    }
}

bool MainDialog_t::onInitDialog() {
    setWindowIcon(afx::LoadIcon(128));
    minimumSize_ = size();
    setMinimumSize(minimumSize_);
    sizeGrip_.create(*form());

    afx::InitControlMember(*this, kPicture, picture_);
    afx::InitControlMember(*this, kCapture, captureButton_);
    afx::InitControlMember(*this, kSave, saveButton_);
    afx::InitControlMember(*this, kPanelPlace, placeholder_);
    afx::InitControlMember(*this, kLive, liveButton_);
    afx::InitControlMember(*this, kLiveStatus, liveStatus_);
    const QRect client = form()->rect();
    picture_.setAnchors(afx::kAnchorBoth, afx::kAnchorBoth, client);
    captureButton_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    saveButton_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    placeholder_.setAnchors(afx::kAnchorNear, afx::kAnchorFar, client);
    liveButton_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    liveStatus_.setAnchors(afx::kAnchorBoth, afx::kAnchorFar, client);
    placeholder_->hide();
    liveStatus_->clear();

    if (!panel_->parentWidget()) panel_->attach(*form());
    panel_->installEventFilter(this);
    placePanel();

    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, afx::GuardedSlot([this] { copyPicture(); }));
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this, afx::GuardedSlot([this] {
        if (saveButton_->isEnabled()) save();
    }));
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, afx::GuardedSlot([this] { showAbout(); }));

    initialised_ = true;
    captureButton_->setFocus(Qt::OtherFocusReason);
    return false;
}

void MainDialog_t::placePanel() { panel_->setGeometry(placeholder_->geometry()); }

void MainDialog_t::resizeEvent(QResizeEvent* event) {
    afx::Dialog_t::resizeEvent(event);
    if (!initialised_) return;
    guarded([&] {
        sizeGrip_.reposition();
        const QSize client = form()->size();
        picture_.reposition(client.width(), client.height());
        captureButton_.reposition(client.width(), client.height());
        saveButton_.reposition(client.width(), client.height());
        placeholder_.reposition(client.width(), client.height());
        liveButton_.reposition(client.width(), client.height());
        liveStatus_.reposition(client.width(), client.height());
        placePanel();
        update();
    });
}

void MainDialog_t::onCommand(int32_t id) {
    if (id == kCapture) capture();
    if (id == kSave) save();
    // The window sets the Live button's state itself as the view starts and ends.
    if (id == kLive) {
        if (live())
            stopLive();
        else
            startLive();
    }
}

glo::Optional_t<CaptureSession_t::Connection> MainDialog_t::chosenConnection() {
    glo::Optional_t<std::string> port;
    glo::Optional_t<uint32_t> baud;
    glo::Optional_t<std::string> device;
    if (panel_->linkType() == xfr::kLinkSerial) {
        // An unusable port is the user's to fix: the panel says what is wrong, nothing starts.
        // (A port that went away since is no port: nothing starts either.)
        if (!panel_->validateSerial()) return {};
        port = panel_->serialPort();
        if (!port.present()) return {};
        baud = panel_->baudRate();
    } else {
        if (!panel_->validateUsb()) return {};
        const auto unit = panel_->selectedUnit();
        glo::Check(unit.present(), kModule, 163);
        device = unit->second.devicePath;
    }
    return CaptureSession_t::Connection{port, baud, device};
}

void MainDialog_t::capture() {
    if (live()) {
        // The newest complete screen is the capture; no other transfer is waited for.
        if (liveShowing_) onLiveNotice();
        stopLive();
        return;
    }
    const auto connection = chosenConnection();
    if (!connection.present()) return;
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
    // The worker writes into the dialog's own vectors; the window's stay as they were unless a
    // picture arrived.
    ReceiveDialog_t dialog(ReceiveParams{connection->portName, connection->baudRate, connection->usbDevice, info, bits},
                           this);
    if (dialog.doModal() != afx::kIdOk) return;
    QImage image = BitmapImage(info, bits, kModule, 198);
    showScreen(std::move(info), std::move(bits), std::move(image));
}

void MainDialog_t::showScreen(std::vector<uint8_t> info, std::vector<uint8_t> bits, QImage image) {
    image_ = std::move(image);
    imageInfo_ = std::move(info);
    imageBits_ = std::move(bits);
    picture_->setPixmap(QPixmap::fromImage(image_));
    saveButton_->setEnabled(true);
}

void MainDialog_t::startLive() {
    if (live()) return;
    liveButton_->setChecked(false);
    const auto connection = chosenConnection();
    if (!connection.present()) return;
    liveJob_ = std::make_shared<LiveJob_t>(this, *connection);
    liveScreens_ = liveDropped_ = 0;
    liveShowing_ = true;
    closeWhenStopped_ = false;
    liveButton_->setChecked(true);
    liveStatus_->setText(afx::ToQString(glo::StringResource(106, GLO_WHERE)));
    liveWorker_ = std::make_unique<dio::Thread_t>(LiveThreadProc, windowHandle(), dio::kCallMessage,
                                                  std::shared_ptr<void>(liveJob_));
}

void MainDialog_t::stopLive() {
    if (!live()) return;
    if (liveJob_->control.requestStop()) {
        // Nothing at stake: the session is cancelled where it stands.
        liveJob_->mailbox.end();
        endLiveWorker();
        liveOver();
        return;
    }
    liveShowing_ = false;
    liveButton_->setChecked(false);
    liveButton_->setEnabled(false);
    liveStatus_->setText(afx::ToQString(glo::StringResource(110, GLO_WHERE)));
}

void MainDialog_t::onLiveNotice() {
    if (!liveJob_) return;
    LiveMailbox_t::Status status;
    auto frame = liveJob_->mailbox.collect(status);
    liveScreens_ = status.screens;
    liveDropped_ = status.dropped;
    if (frame && liveShowing_) showScreen(std::move(frame->info), std::move(frame->bits), std::move(frame->image));
    if (status.finished) {
        endLiveWorker();
        liveOver();
        return;
    }
    if (status.over) {
        // The worker is telling the user why; it ends by itself.
        liveShowing_ = false;
        liveButton_->setChecked(false);
        liveButton_->setEnabled(false);
        liveStatus_->setText(afx::ToQString(glo::StringResource(111, GLO_WHERE)));
        return;
    }
    if (!liveShowing_) return;
    std::string text;
    if (status.screens == 0) {
        text = glo::StringResource(106, GLO_WHERE);
    } else if (liveJob_->overUsb) {
        text = glo::StringReplace(glo::StringResource(107, GLO_WHERE), Rate(status.screensPerSecond), GLO_WHERE);
    } else {
        const std::string port = *liveJob_->connection.portName;
        const std::string baud = std::to_string(*liveJob_->connection.baudRate);
        if (status.total > 0 && status.position < status.total)
            text = glo::StringReplace(glo::StringResource(109, GLO_WHERE),
                                      {port, baud, Rate(status.screensPerSecond),
                                       std::to_string(uint64_t{status.position} * 100 / status.total)},
                                      GLO_WHERE);
        else
            text = glo::StringReplace(glo::StringResource(108, GLO_WHERE), {port, baud, Rate(status.screensPerSecond)},
                                      GLO_WHERE);
    }
    liveStatus_->setText(afx::ToQString(text));
}

void MainDialog_t::liveOver() {
    liveShowing_ = false;
    liveButton_->setChecked(false);
    liveButton_->setEnabled(true);
    liveStatus_->setText(afx::ToQString(glo::StringResource(111, GLO_WHERE)));
    if (closeWhenStopped_) endDialog(afx::kIdCancel);
}

void MainDialog_t::endLiveWorker() {
    if (!liveJob_) return;
    liveJob_->mailbox.detach();
    // Sets the worker's terminate event unless it has ended, and waits for it (bounded).
    liveWorker_.reset();
    LiveMailbox_t::Status status;
    liveJob_->mailbox.collect(status);
    liveScreens_ = status.screens;
    liveDropped_ = status.dropped;
    liveJob_.reset();
}

void MainDialog_t::unitRemoved() {
    if (!live() || !liveJob_->overUsb) return;
    const std::string& device = *liveJob_->connection.usbDevice;
    try {
        for (const auto& path : drv::AttachedDevicePaths())
            if (path == device) return;
    } catch (const std::exception&) {
        return;  // cannot tell; a unit really gone breaks the link anyway
    }
    // The worker may be telling of its broken link already; then it has ended the view.
    if (!liveJob_->mailbox.end()) return;
    liveJob_->control.requestStop();
    endLiveWorker();
    liveOver();
    messageBox_.show(kUsbNotRespondingText, 0, 0);
}

void MainDialog_t::save() {
    glo::Check(hasPicture(), kModule, 100);
    QFileDialog dialog(this, afx::ToQString(glo::StringResource(105, GLO_WHERE)), lastFolder_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog, which takes the Scale choice, on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({QStringLiteral("Bitmap Files (*.bmp)"), QStringLiteral("PNG Images (*.png)"),
                           QStringLiteral("All Files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, afx::GuardedSlot([&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QStringLiteral("*.png")) ? QStringLiteral("png") : QStringLiteral("bmp"));
    }));
    const SaveScale_t scale(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().front();
    lastFolder_ = dialog.directory().absolutePath();
    try {
        saveTo(afx::FromQString(path), scale.scale());
    } catch (const std::exception& e) {
        // The picture is still here and the old file untouched; the user can pick another place.
        const std::string text = glo::StringReplace(glo::StringResource(103, GLO_WHERE), {afx::FromQString(path), e.what()},
                                                    GLO_WHERE);
        xfr::MessageBox_t(this).show(text, xfr::kMbOk | xfr::kMbIconError, 0);
    }
}

void MainDialog_t::saveTo(const std::string& path, uint32_t scale) const {
    WritePicture(path, imageInfo_, imageBits_, scale);
}

void MainDialog_t::copyPicture() const {
    if (!hasPicture()) return;
    QGuiApplication::clipboard()->setImage(image_);
}

void MainDialog_t::showAbout() {
    AboutDialog_t about(this);
    about.doModal();
}

void MainDialog_t::contextMenuEvent(QContextMenuEvent* event) {
    guarded([&] {
        QMenu menu(this);
        const std::string aboutText = glo::StringResource(101, GLO_WHERE);
        if (hasPicture()) {
            menu.addAction(afx::ToQString(glo::StringResource(104, GLO_WHERE)), QKeySequence::Copy, this,
                           afx::GuardedSlot([this] { copyPicture(); }));
            menu.addSeparator();
        }
        if (!aboutText.empty()) {
            QAction* about = menu.addAction(afx::ToQString(aboutText), this, afx::GuardedSlot([this] { showAbout(); }));
            about->setShortcut(QKeySequence(Qt::Key_F1));
            about->setData(kAboutCommand);
        }
        menu.exec(event->globalPos());
    });
}

void MainDialog_t::onCancel() {
    // Closing stops a live session first; over serial the window goes once the line is back.
    if (live()) {
        closeWhenStopped_ = true;
        stopLive();
        return;
    }
    endDialog(afx::kIdCancel);
}

void MainDialog_t::keyPressEvent(QKeyEvent* event) {
    if (live() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        guarded([&] { stopLive(); });
        return;
    }
    afx::Dialog_t::keyPressEvent(event);
}

bool MainDialog_t::eventFilter(QObject* watched, QEvent* event) {
    // A unit that goes away during a live view ends it; the panel updates its list after.
    if (watched == panel_.get() && event->type() == xfr::DeviceChangeEvent::Type() &&
        static_cast<xfr::DeviceChangeEvent*>(event)->code == iou::kDeviceRemoveComplete)
        guarded([&] { unitRemoved(); });
    return afx::Dialog_t::eventFilter(watched, event);
}

bool MainDialog_t::event(QEvent* event) {
    // The panel's changes need nothing here: the connection is read when Capture is pressed.
    if (event->type() == xfr::CommSettingNotifyEvent::Type()) return true;
    if (event->type() == LiveNoticeEvent::Type()) {
        guarded([&] { onLiveNotice(); });
        return true;
    }
    return afx::Dialog_t::event(event);
}

}  // namespace app
