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
#include "app/APP_ReceiveDialog.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"
#include "xfr/XFR_MessageBox.h"

namespace app {

namespace {

constexpr const char* kModule = "MainDialog";

}  // namespace

MainDialog_t::MainDialog_t() : afx::Dialog_t(kTemplate, nullptr) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    panel_ = std::make_unique<xfr::CommSettingCtrlDlg_t>(5832, kDefaultPort, glo::Optional_t<uint32_t>(kDefaultBaud),
                                                         glo::Optional_t<uint32_t>(0), xfr::kLinkSerial);
}

MainDialog_t::~MainDialog_t() = default;

bool MainDialog_t::onInitDialog() {
    setWindowIcon(afx::LoadIcon(128));
    minimumSize_ = size();
    setMinimumSize(minimumSize_);
    sizeGrip_.create(*form());

    afx::InitControlMember(*this, kPicture, picture_);
    afx::InitControlMember(*this, kCapture, captureButton_);
    afx::InitControlMember(*this, kSave, saveButton_);
    afx::InitControlMember(*this, kPanelPlace, placeholder_);
    const QRect client = form()->rect();
    picture_.setAnchors(afx::kAnchorBoth, afx::kAnchorBoth, client);
    captureButton_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    saveButton_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    placeholder_.setAnchors(afx::kAnchorNear, afx::kAnchorFar, client);
    placeholder_->hide();

    if (!panel_->parentWidget()) panel_->attach(*form());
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
        placePanel();
        update();
    });
}

void MainDialog_t::onCommand(int32_t id) {
    if (id == kCapture) capture();
    if (id == kSave) save();
}

void MainDialog_t::capture() {
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
    glo::Optional_t<std::string> port;
    glo::Optional_t<uint32_t> baud;
    glo::Optional_t<std::string> device;
    if (panel_->linkType() == xfr::kLinkSerial) {
        // An unusable port is the user's to fix: the panel says what is wrong, nothing starts.
        // (A port that went away since is no port: nothing starts either.)
        if (!panel_->validateSerial()) return;
        port = panel_->serialPort();
        if (!port.present()) return;
        baud = panel_->baudRate();
    } else {
        if (!panel_->validateUsb()) return;
        const auto unit = panel_->selectedUnit();
        glo::Check(unit.present(), kModule, 163);
        device = unit->second.devicePath;
    }
    // The worker writes into the dialog's own vectors; the window's stay as they were unless a
    // picture arrived.
    ReceiveDialog_t dialog(ReceiveParams{port, baud, device, info, bits}, this);
    if (dialog.doModal() != afx::kIdOk) return;
    QImage image = BitmapImage(info, bits, kModule, 198);
    image_ = std::move(image);
    imageInfo_ = std::move(info);
    imageBits_ = std::move(bits);
    picture_->setPixmap(QPixmap::fromImage(image_));
    saveButton_->setEnabled(true);
}

void MainDialog_t::save() {
    glo::Check(hasPicture(), kModule, 100);
    QFileDialog dialog(this, afx::ToQString(glo::StringResource(105, GLO_WHERE)), lastFolder_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Bitmap Files (*.bmp)"), QStringLiteral("PNG Images (*.png)"),
                           QStringLiteral("All Files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, afx::GuardedSlot([&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QStringLiteral("*.png")) ? QStringLiteral("png") : QStringLiteral("bmp"));
    }));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().front();
    lastFolder_ = dialog.directory().absolutePath();
    try {
        saveTo(afx::FromQString(path));
    } catch (const std::exception& e) {
        // The picture is still here and the old file untouched; the user can pick another place.
        const std::string text = glo::StringReplace(glo::StringResource(103, GLO_WHERE), {afx::FromQString(path), e.what()},
                                                    GLO_WHERE);
        xfr::MessageBox_t(this).show(text, xfr::kMbOk | xfr::kMbIconError, 0);
    }
}

void MainDialog_t::saveTo(const std::string& path) const { WritePicture(path, imageInfo_, imageBits_); }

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

bool MainDialog_t::event(QEvent* event) {
    // The panel's changes need nothing here: the connection is read when Capture is pressed.
    if (event->type() == xfr::CommSettingNotifyEvent::Type()) return true;
    return afx::Dialog_t::event(event);
}

}  // namespace app
