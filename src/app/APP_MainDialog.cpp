/*
 * The main window receives screen pictures from a unit, over a serial port or USB. It shows them
 * zoomed in a scrolling area, and lets the user save, copy or drag them out. Capture either runs a
 * modal receive dialog for one screen or, during a live view, keeps the screen being shown and
 * stops the view. A live view runs a worker thread that shares a LiveJob_t with the window. The
 * worker's mailbox posts LiveNoticeEvent; event() hands it to onLiveNotice, which collects the
 * newest frame and status and updates the picture and status line. Every new picture passes
 * through showScreen, which keeps the raw info and bits used for saving beside the QImage shown.
 * autoSave then writes a numbered file when automatic saving is on. The status line is rebuilt
 * from statusText_ and savedNote_ together.
 */
#include "app/APP_MainDialog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_Resources.h"
#include "app/APP_AboutDialog.h"
#include "app/APP_AutoSave.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_BitmapImage.h"
#include "app/APP_LiveView.h"
#include "app/APP_ReceiveDialog.h"
#include "app/APP_SaveScale.h"
#include "glo/GLO_StringReplace.h"
#include "dio/DIO_RefKey.h"
#include "drv/DRV_Discovery.h"
#include "glo/GLO_StringResource.h"
#include "win/WIN_Error.h"
#include "win/WIN_Folder.h"
#include "xfr/XFR_DeviceChange.h"

namespace app {

namespace {

constexpr const char* kModule = "MainDialog";
// Keys under which this window's message box and fatal-error dialog are registered on its local
// access point; the live worker reports its failures through them.
constexpr dio::RefKey_t kMessageBoxKey{dio::kMessageBoxInterface, dio::kInstance};
constexpr dio::RefKey_t kFatalKey{dio::kFatalDialogInterface, dio::kInstance};

// One decimal place, so a rate of 12.06 screens a second shows as "12.1".
std::string Rate(double screensPerSecond) { return QString::number(screensPerSecond, 'f', 1).toStdString(); }

// However large a screen a unit announces, its zoomed copy stays within this.
constexpr qint64 kLargestZoomedBytes = qint64{64} << 20;

// Loads a string resource; the second form also fills its placeholders from values through
// StringReplace.
QString Text(uint32_t id) { return afx::ToQString(glo::StringResource(id, GLO_WHERE)); }

QString Text(uint32_t id, const std::vector<std::string>& values) {
    return afx::ToQString(glo::StringReplace(glo::StringResource(id, GLO_WHERE), values, GLO_WHERE));
}

// The user's Pictures folder where there is one, else the home folder.
QString DefaultFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}

}  // namespace

// Enlarges by copying pixels: each source pixel becomes a factor×factor block, so a 320×240
// picture at factor 3 becomes 960×720. A factor of 1 or less, or a null picture, returns the input
// as it is. The first row of each block is filled pixel by pixel, and the other factor−1 rows are
// copied from it whole; rowBytes is width×factor×4. A zoomed image that could not be allocated
// comes back null.
QImage ZoomedPicture(const QImage& picture, int factor) {
    if (factor <= 1 || picture.isNull()) return picture;
    // Converted to 32-bit pixels, so that each pixel is copied as one uint32_t.
    const QImage source = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    const int width = source.width();
    QImage zoomed(width * factor, source.height() * factor, QImage::Format_RGB32);
    if (zoomed.isNull()) return zoomed;
    const size_t rowBytes = size_t(width) * size_t(factor) * sizeof(uint32_t);
    for (int y = 0; y < source.height(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(source.constScanLine(y));
        auto* first = reinterpret_cast<uint32_t*>(zoomed.scanLine(y * factor));
        for (int x = 0; x < width; ++x) std::fill_n(first + size_t(x) * size_t(factor), factor, from[x]);
        for (int k = 1; k < factor; ++k) std::memcpy(zoomed.scanLine(y * factor + k), first, rowBytes);
    }
    return zoomed;
}

// Registers the message box and fatal dialog on the local access point under their keys. Builds
// the connection panel with the default port and baud and the serial link type.
MainDialog_t::MainDialog_t() : afx::Dialog_t(kTemplate, nullptr) {
    localAccessPoint().add(kMessageBoxKey, &messageBoxRef_);
    localAccessPoint().add(kFatalKey, &fatalRef_);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    panel_ = std::make_unique<xfr::CommSettingCtrlDlg_t>(5832, kDefaultPort, glo::Optional_t<uint32_t>(kDefaultBaud),
                                                         glo::Optional_t<uint32_t>(0), xfr::kLinkSerial);
}

// The live worker is ended first, because its mailbox could otherwise still post to this window.
// Any exception from key removal is swallowed, so destruction cannot throw.
MainDialog_t::~MainDialog_t() {
    endLiveWorker();
    for (const auto& key : {kMessageBoxKey, kFatalKey}) {
        try {
            localAccessPoint().remove(key);
        } catch (...) {
        }
    }
}

// Binds the template's controls, records their anchors for resizing, and wires the zoom, folder,
// name and shortcut handling. initialised_ is set only at the end, so resizeEvent does nothing
// until the controls exist.
bool MainDialog_t::onInitDialog() {
    setWindowIcon(afx::LoadIcon(128));
    // The size laid out in the template becomes the smallest the window may take.
    minimumSize_ = size();
    setMinimumSize(minimumSize_);
    sizeGrip_.create(*form());

    afx::InitControlMember(*this, kPictureArea, pictureArea_);
    afx::InitControlMember(*this, kPicture, picture_);
    afx::InitControlMember(*this, kCapture, captureButton_);
    afx::InitControlMember(*this, kSave, saveButton_);
    afx::InitControlMember(*this, kPanelPlace, placeholder_);
    afx::InitControlMember(*this, kLive, liveButton_);
    afx::InitControlMember(*this, kLiveStatus, liveStatus_);
    afx::InitControlMember(*this, kZoomLabel, zoomLabel_);
    afx::InitControlMember(*this, kZoom, zoom_);
    afx::InitControlMember(*this, kAutoSave, autoSave_);
    afx::InitControlMember(*this, kFolder, folder_);
    afx::InitControlMember(*this, kBrowse, browse_);
    afx::InitControlMember(*this, kFileNameLabel, fileNameLabel_);
    afx::InitControlMember(*this, kFileName, fileName_);
    const QRect client = form()->rect();
    // Each control records its place relative to the client area as laid out now, so that
    // reposition keeps it there when the window is resized.
    pictureArea_.setAnchors(afx::kAnchorBoth, afx::kAnchorBoth, client);
    captureButton_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    saveButton_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    placeholder_.setAnchors(afx::kAnchorNear, afx::kAnchorFar, client);
    liveButton_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    liveStatus_.setAnchors(afx::kAnchorBoth, afx::kAnchorFar, client);
    zoomLabel_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    zoom_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    autoSave_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    folder_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    browse_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    fileNameLabel_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    fileName_.setAnchors(afx::kAnchorFar, afx::kAnchorNear, client);
    // The placeholder only marks where the panel goes; placePanel copies its geometry.
    placeholder_->hide();
    liveStatus_->clear();
    // The picture's mouse events pass through eventFilter, which starts drags from them.
    picture_->installEventFilter(this);

    // Every run starts from the same choices: nothing is kept between runs.
    zoom_->setCurrentIndex(0);
    autoSave_->setChecked(false);
    // A zoom change redraws the picture and may enlarge the window to fit it.
    connect(zoom_.get(), &QComboBox::currentIndexChanged, this, afx::GuardedSlot([this] {
        showPicture();
        growToPicture();
    }));
    // A long path shows only in part; all of it on hovering.
    connect(folder_.get(), &QLineEdit::textChanged, this,
            afx::GuardedSlot([this](const QString& text) { folder_->setToolTip(text); }));
    for (QLineEdit* edit : {folder_.get(), fileName_.get()}) {
        // Any edit of the folder or the name restarts automatic numbering at 1.
        connect(edit, &QLineEdit::textChanged, this, afx::GuardedSlot([this] { nextNumber_ = 1; }));
        // A folder or name changed while saving is on is checked as when it was turned on.
        connect(edit, &QLineEdit::editingFinished, this, afx::GuardedSlot([this] {
            if (autoSaving()) setAutoSave(true);
        }));
    }
    folder_->setText(QDir::toNativeSeparators(DefaultFolder()));

    // The panel is made in the constructor but needs the form as its parent; it is attached only
    // once.
    if (!panel_->parentWidget()) panel_->attach(*form());
    // The panel's events also pass through eventFilter, which watches them for a unit's removal.
    panel_->installEventFilter(this);
    placePanel();

    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, afx::GuardedSlot([this] { copyPicture(); }));
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this, afx::GuardedSlot([this] {
        // Ctrl+S saves only when the Save button would, which is once a picture has been shown.
        if (saveButton_->isEnabled()) save();
    }));
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, afx::GuardedSlot([this] { showAbout(); }));
    // Ctrl+= too: on many keyboards plus is Shift and =.
    const std::pair<QKeySequence, int> zoomKeys[] = {{QKeySequence::ZoomIn, +1},
                                                     {QKeySequence(Qt::CTRL | Qt::Key_Equal), +1},
                                                     {QKeySequence::ZoomOut, -1},
                                                     {QKeySequence(Qt::CTRL | Qt::Key_0), 0}};
    // Step 0 (Ctrl+0) returns to 1×. Other steps are added to the zoom and setZoom clamps the
    // result, so ZoomOut at 1× asks for 0 and stays at 1.
    for (const auto& [keys, step] : zoomKeys) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
                afx::GuardedSlot([this, step = step] { setZoom(step == 0 ? 1 : zoom() + step); }));
    }

    initialised_ = true;
    captureButton_->setFocus(Qt::OtherFocusReason);
    return false;
}

// Keeps the panel over the placeholder's rectangle, both at start and after every resize.
void MainDialog_t::placePanel() { panel_->setGeometry(placeholder_->geometry()); }

void MainDialog_t::resizeEvent(QResizeEvent* event) {
    afx::Dialog_t::resizeEvent(event);
    // Before onInitDialog has bound the controls there is nothing to move.
    if (!initialised_) return;
    // Every anchored control moves for the new client size, and then the panel follows its
    // placeholder.
    guarded([&] {
        sizeGrip_.reposition();
        const QSize client = form()->size();
        pictureArea_.reposition(client.width(), client.height());
        captureButton_.reposition(client.width(), client.height());
        saveButton_.reposition(client.width(), client.height());
        placeholder_.reposition(client.width(), client.height());
        liveButton_.reposition(client.width(), client.height());
        liveStatus_.reposition(client.width(), client.height());
        zoomLabel_.reposition(client.width(), client.height());
        zoom_.reposition(client.width(), client.height());
        autoSave_.reposition(client.width(), client.height());
        folder_.reposition(client.width(), client.height());
        browse_.reposition(client.width(), client.height());
        fileNameLabel_.reposition(client.width(), client.height());
        fileName_.reposition(client.width(), client.height());
        placePanel();
        update();
    });
}

void MainDialog_t::onCommand(int32_t id) {
    if (id == kCapture) capture();
    if (id == kSave) save();
    // The checkbox's new state goes through setAutoSave, which unchecks it again if the folder or
    // name cannot be used.
    if (id == kAutoSave) setAutoSave(autoSave_->isChecked());
    if (id == kBrowse) browseFolder();
    // The window sets the Live button's state itself as the view starts and ends.
    if (id == kLive) {
        if (live())
            stopLive();
        else
            startLive();
    }
}

// Reads the panel into a Connection: port and baud for a serial link, otherwise the unit's device
// path, with the rest left absent. Returns empty when the choice is unusable, so the caller starts
// nothing.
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
        // Once validateUsb has passed, a unit must be selected; this is checked.
        glo::Check(unit.present(), kModule, 163);
        device = unit->second.devicePath;
    }
    return CaptureSession_t::Connection{port, baud, device};
}

void MainDialog_t::capture() {
    // During a live view, Capture keeps the screen being shown and ends the view instead of
    // starting a transfer.
    if (live()) {
        // The newest complete screen is the capture; no other transfer is waited for.
        const bool showing = liveShowing_;
        // Pulls in any screen still waiting in the mailbox, so the newest one becomes the picture.
        if (showing) onLiveNotice();
        // A picture from before the view is no capture of it.
        const bool kept = showing && liveShown_;
        // Stopped first: no newer screen may take its place while a message about saving it is up.
        stopLive();
        // Only a screen kept from this view is auto-saved; a view that showed nothing saves
        // nothing.
        if (kept) autoSave();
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
    // A cancelled or failed reception leaves the old picture, status and note as they were.
    if (dialog.doModal() != afx::kIdOk) return;
    // BitmapImage turns the received info and bits into the QImage shown.
    QImage image = BitmapImage(info, bits, kModule, 198);
    // The note about an earlier save is cleared so the status line speaks only of this picture.
    savedNote_.clear();
    showScreen(std::move(info), std::move(bits), std::move(image));
    setStatus({});
    autoSave();
}

// Takes over a new picture: the QImage shown plus the raw info and bits kept for saving. The
// window is grown only when the size changed, so a run of equal-sized live screens leaves a window
// the user resized alone.
void MainDialog_t::showScreen(std::vector<uint8_t> info, std::vector<uint8_t> bits, QImage image) {
    const QSize before = image_.size();
    image_ = std::move(image);
    imageInfo_ = std::move(info);
    imageBits_ = std::move(bits);
    showPicture();
    saveButton_->setEnabled(true);
    if (image_.size() != before) growToPicture();
}

// Combo index 0 is 1×, so index + 1 is the zoom factor.
int MainDialog_t::zoom() const { return zoom_->currentIndex() + 1; }

// Requests outside 1..kLargestZoom are clamped, so the combo's index is always valid.
void MainDialog_t::setZoom(int zoom) { zoom_->setCurrentIndex(std::clamp(zoom, 1, kLargestZoom) - 1); }

void MainDialog_t::showPicture() {
    if (!hasPicture()) return;
    // Whole device pixels for each pixel of the screen, so that nothing is smoothed, also where a
    // logical pixel is several device pixels.
    const qreal ratio = devicePixelRatioF();
    // For example, zoom 2 at a ratio of 1.5 gives factor 3. The loop then lowers the factor until
    // the copy fits kLargestZoomedBytes: a 640×480 picture of 4 bytes a pixel is 1,228,800 bytes,
    // so factor 7 (about 60 MB) fits while 8 (about 79 MB) would not.
    int factor = std::max(1, qRound(zoom() * ratio));
    while (factor > 1 && image_.sizeInBytes() * factor * factor > kLargestZoomedBytes) --factor;
    QImage zoomed = ZoomedPicture(image_, factor);
    // Marked with the ratio, so the pixmap's logical size is zoom × picture size; 3 device pixels
    // at ratio 1.5 cover 2 logical pixels.
    zoomed.setDevicePixelRatio(ratio);
    picture_->setPixmap(QPixmap::fromImage(std::move(zoomed)));
    picture_->setCursor(Qt::OpenHandCursor);
    // The area scrolls once the picture is larger than what it shows.
    picture_->setMinimumSize(picture_->pixmap().deviceIndependentSize().toSize());
}

// Enlarges the window, never shrinks it, so the zoomed picture is seen whole where the screen's
// available area allows. The picture area wants the picture plus its frame, and the window wants
// that plus what it holds beside the area. This is bounded by the available area less the window's
// decoration. A maximized or full-screen window is left alone.
void MainDialog_t::growToPicture() {
    if (!hasPicture() || isMaximized() || isFullScreen()) return;
    QScrollArea* area = pictureArea_.get();
    const QSize picture = picture_->minimumSize();
    const int frame = 2 * area->frameWidth();
    QSize wanted = picture + QSize(frame, frame);
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    const QSize decoration = frameGeometry().size() - size();
    const QSize largest = available.size() - decoration;
    const QSize others = size() - area->size();  // what the window holds beside the picture
    // A direction that cannot show all of it needs room for the other's scroll bar.
    if (others.width() + wanted.width() > largest.width())
        wanted.rheight() += area->horizontalScrollBar()->sizeHint().height();
    if (others.height() + wanted.height() > largest.height())
        wanted.rwidth() += area->verticalScrollBar()->sizeHint().width();
    // boundedTo keeps the window within the screen, and expandedTo keeps it from becoming smaller
    // than it is now.
    const QSize target = (others + wanted).boundedTo(largest).expandedTo(size());
    if (target == size()) return;
    resize(target);
    // Kept on its screen: moved left and up as far as it grew past the screen's edges.
    QRect outer = frameGeometry();
    outer.moveRight(std::min(outer.right(), available.right()));
    outer.moveBottom(std::min(outer.bottom(), available.bottom()));
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    // The window is moved only if clamping changed its corner.
    if (outer.topLeft() != frameGeometry().topLeft()) move(outer.topLeft());
}

// Carries the picture as image data and, where a PNG could be written, also as a file URL.
// cacheKey identifies the image, so dragging the same picture again reuses its file unless that
// file was deleted. Names made within the same second get a suffix: screen-<time>.png, then
// screen-<time>-2.png.
std::unique_ptr<QMimeData> MainDialog_t::pictureMimeData() {
    if (!hasPicture()) return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setImageData(image_);
    // One file for each picture dragged, named by when, so that drops of several pictures into
    // one folder do not clash; the folder goes with the window.
    if (draggedKey_ != image_.cacheKey() || !QFileInfo::exists(draggedFile_)) {
        draggedFile_.clear();
        // The temporary folder is made on the first drag and kept as long as the window, so
        // dropped files remain readable until it goes.
        if (!dragFolder_) dragFolder_ = std::make_unique<QTemporaryDir>();
        if (dragFolder_->isValid()) {
            const QString stem = QStringLiteral("screen-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QString path = dragFolder_->filePath(stem + QStringLiteral(".png"));
            for (int n = 2; QFileInfo::exists(path); ++n) path = dragFolder_->filePath(stem + QStringLiteral("-%1.png").arg(n));
            if (image_.save(path, "PNG")) {
                draggedFile_ = path;
                draggedKey_ = image_.cacheKey();
            }
        }
    }
    // Without a file the picture still goes to targets that take images.
    if (!draggedFile_.isEmpty()) mime->setUrls({QUrl::fromLocalFile(draggedFile_)});
    return mime;
}

void MainDialog_t::startDrag() {
    auto mime = pictureMimeData();
    if (!mime) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime.release());
    // The drag image is the picture shrunk to at most 96×96 with its proportions kept; a smaller
    // picture keeps its size.
    drag->setPixmap(QPixmap::fromImage(image_.scaled(image_.size().boundedTo(QSize(96, 96)), Qt::KeepAspectRatio)));
    // The QPointer notices if the drag was deleted during exec, so only a surviving one is
    // disposed of.
    QPointer<QDrag> held(drag);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (held) held->deleteLater();
}

bool MainDialog_t::autoSaving() const { return autoSave_->isChecked(); }

// Turning saving on is refused when the folder or name cannot be used; autoSaveUsable shows why
// and the box is left unchecked. Each time saving is turned on, numbering starts again at 1.
void MainDialog_t::setAutoSave(bool on) {
    if (on && !autoSaveUsable()) on = false;
    autoSave_->setChecked(on);
    if (on) nextNumber_ = 1;
}

// Expands a leading ~ to the home folder (so "~/shots" becomes <home>/shots), makes relative paths
// absolute under home, and cleans out "." and ".." parts. Empty text stays empty, which callers
// treat as no folder.
QString MainDialog_t::chosenFolder() const {
    QString folder = folder_->text().trimmed();
    if (folder == QStringLiteral("~") || folder.startsWith(QStringLiteral("~/"))) folder = QDir::homePath() + folder.mid(1);
    // A folder typed without its path is taken to be in the home folder, not wherever the
    // program was started.
    if (!folder.isEmpty() && QDir::isRelativePath(folder)) folder = QDir::home().absoluteFilePath(folder);
    return folder.isEmpty() ? folder : QDir::cleanPath(folder);
}

// Checks that the folder can be written and that the name pattern is not empty, has no folder part
// and has exactly one place for the number. The first problem found is shown in a warning box and
// false is returned. Known errno codes from CheckWritableFolder pick their own message; any other
// code is shown with the system's text.
bool MainDialog_t::autoSaveUsable() {
    const QString folder = chosenFolder();
    const std::string shown = afx::FromQString(QDir::toNativeSeparators(folder));
    const std::string pattern = afx::FromQString(fileName_->text());
    QString problem;
    if (folder.isEmpty()) {
        problem = Text(124);
    } else {
        try {
            win::CheckWritableFolder(afx::FromQString(folder));
        } catch (const win::FileError_t& e) {
            switch (e.errorCode) {
            case ENOENT: problem = Text(113, {shown}); break;
            case ENOTDIR: problem = Text(114, {shown}); break;
            case EACCES:
            case EPERM: problem = Text(115, {shown}); break;
            case EROFS: problem = Text(117, {shown}); break;
            default: problem = Text(116, {shown, win::SystemErrorText(e.errorCode)}); break;
            }
        }
    }
    if (problem.isEmpty()) {
        switch (CheckNamePattern(pattern)) {
        case NamePatternProblem::kNone: break;
        case NamePatternProblem::kNoNumber: problem = Text(118, {pattern}); break;
        case NamePatternProblem::kSeveralNumbers: problem = Text(119, {pattern}); break;
        case NamePatternProblem::kEmpty:
        case NamePatternProblem::kHasFolder: problem = Text(120); break;
        }
    }
    if (problem.isEmpty()) return true;
    messageBox_.show(afx::FromQString(problem), xfr::kMbOk | xfr::kMbIconWarning, 0);
    return false;
}

// Writes the current picture to the next numbered file when saving is on. nextNumber_ then moves
// past the number actually used, so the next save continues after it.
void MainDialog_t::autoSave() {
    if (!autoSaving() || !hasPicture()) return;
    const QString folder = chosenFolder();
    const std::string pattern = afx::FromQString(fileName_->text());
    // A name changed into one without a place for the number since it was turned on.
    if (CheckNamePattern(pattern) != NamePatternProblem::kNone || folder.isEmpty()) {
        savedNote_ = Text(123);
        setStatus(statusText_);
        // Running the checks again tells the user what is wrong and turns saving off.
        setAutoSave(true);
        return;
    }
    try {
        const SavedPicture saved = SaveNumberedPicture(afx::FromQString(folder), pattern, nextNumber_, imageInfo_, imageBits_);
        nextNumber_ = saved.number + 1;
        savedNote_ = Text(112, {afx::FromQString(QDir::toNativeSeparators(afx::ToQString(saved.path)))});
        setStatus(statusText_);
    } catch (const std::exception& e) {
        // The picture stays, to be saved some other way; saving stays on for the next capture.
        savedNote_ = Text(123);
        setStatus(statusText_);
        messageBox_.show(afx::FromQString(Text(121, {afx::FromQString(QDir::toNativeSeparators(folder)), e.what()})),
                         xfr::kMbOk | xfr::kMbIconError, 0);
    }
}

void MainDialog_t::browseFolder() {
    // The picker opens at the chosen folder; a cancelled picker returns an empty path, which
    // changes nothing.
    const QString chosen = QFileDialog::getExistingDirectory(this, Text(122), chosenFolder());
    if (chosen.isEmpty()) return;
    folder_->setText(QDir::toNativeSeparators(chosen));
    // With saving on, the new folder is checked at once.
    if (autoSaving()) setAutoSave(true);
}

// statusText_ keeps the live or capture text apart from savedNote_, so either can be replaced and
// the line rebuilt. When both are present, the note goes on a second line.
void MainDialog_t::setStatus(const QString& text) {
    statusText_ = text;
    if (savedNote_.isEmpty())
        liveStatus_->setText(text);
    else
        liveStatus_->setText(text.isEmpty() ? savedNote_ : text + QLatin1Char('\n') + savedNote_);
}

// Live is unchecked first, so a refused connection leaves the button off; it is checked only once
// the worker is about to start. The job is shared with the worker, so it stays alive for a worker
// that outlasts a stop.
void MainDialog_t::startLive() {
    if (live()) return;
    liveButton_->setChecked(false);
    const auto connection = chosenConnection();
    if (!connection.present()) return;
    liveJob_ = std::make_shared<LiveJob_t>(this, *connection);
    liveScreens_ = liveDropped_ = 0;
    liveShowing_ = true;
    liveShown_ = false;
    savedNote_.clear();
    closeWhenStopped_ = false;
    liveButton_->setChecked(true);
    setStatus(afx::ToQString(glo::StringResource(106, GLO_WHERE)));
    // The worker starts last, after the counters and flags its notices are read against have been
    // reset.
    liveWorker_ = std::make_unique<dio::Thread_t>(LiveThreadProc, windowHandle(), dio::kCallMessage,
                                                  std::shared_ptr<void>(liveJob_));
}

// When requestStop returns true, the session is cancelled at once: the mailbox is ended, the
// worker is stopped and the window goes idle. Otherwise the worker finishes by itself, and Live is
// greyed out until its finished notice reaches onLiveNotice. Screens that arrive in the meantime
// are counted but not shown.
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
    setStatus(afx::ToQString(glo::StringResource(110, GLO_WHERE)));
}

// Takes the newest screen and the status from the mailbox; after collect, later news posts a new
// notice. A screen is shown only while liveShowing_ is set. A finished worker ends the view. A
// view that is over greys Live out while the worker reports its failure. Otherwise the status line
// shows the rate and, over serial, the progress of the screen in transit.
void MainDialog_t::onLiveNotice() {
    if (!liveJob_) return;
    LiveMailbox_t::Status status;
    auto frame = liveJob_->mailbox.collect(status);
    liveScreens_ = status.screens;
    liveDropped_ = status.dropped;
    if (frame && liveShowing_) {
        showScreen(std::move(frame->info), std::move(frame->bits), std::move(frame->image));
        liveShown_ = true;
    }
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
        setStatus(afx::ToQString(glo::StringResource(111, GLO_WHERE)));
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
        // Progress shows only while a screen is part way through; position 30000 of 76800 gives 39
        // percent. The 64-bit product keeps position × 100 from overflowing.
        if (status.total > 0 && status.position < status.total)
            text = glo::StringReplace(glo::StringResource(109, GLO_WHERE),
                                      {port, baud, Rate(status.screensPerSecond),
                                       std::to_string(uint64_t{status.position} * 100 / status.total)},
                                      GLO_WHERE);
        else
            text = glo::StringReplace(glo::StringResource(108, GLO_WHERE), {port, baud, Rate(status.screensPerSecond)},
                                      GLO_WHERE);
    }
    setStatus(afx::ToQString(text));
}

// Returns the window to idle once the worker has ended, and closes it now if the user asked to
// close during the view.
void MainDialog_t::liveOver() {
    liveShowing_ = false;
    liveButton_->setChecked(false);
    liveButton_->setEnabled(true);
    setStatus(afx::ToQString(glo::StringResource(111, GLO_WHERE)));
    if (closeWhenStopped_) endDialog(afx::kIdCancel);
}

void MainDialog_t::endLiveWorker() {
    if (!liveJob_) return;
    // Detached first, so the worker cannot post to the window while it is being stopped.
    liveJob_->mailbox.detach();
    // Sets the worker's terminate event unless it has ended, and waits for it (bounded).
    liveWorker_.reset();
    LiveMailbox_t::Status status;
    // After the thread is gone, a last collect reads the final counts; any screen it returns is
    // discarded.
    liveJob_->mailbox.collect(status);
    liveScreens_ = status.screens;
    liveDropped_ = status.dropped;
    liveJob_.reset();
}

void MainDialog_t::unitRemoved() {
    // Only a USB live view is affected, and only when its own unit is no longer among the attached
    // device paths.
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
    // The view is already ended by this call, so the worker is told to stop and the window goes
    // idle before the user is told.
    liveJob_->control.requestStop();
    endLiveWorker();
    liveOver();
    messageBox_.show(kUsbNotRespondingText, 0, 0);
}

// Asks for a path and a scale and writes the picture there. A failure is reported in a message box
// and leaves the picture in place.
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
    // The chosen filter sets the suffix added to a name typed without one, so "shot" becomes
    // shot.png under the PNG filter.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, afx::GuardedSlot([&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QStringLiteral("*.png")) ? QStringLiteral("png") : QStringLiteral("bmp"));
    }));
    // SaveScale_t adds its scale choice to the dialog and is read after exec.
    const SaveScale_t scale(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().front();
    // Remembered so that the next Save opens in the same folder.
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
    // Written from the received info and bits, not from the QImage shown, at the chosen scale.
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
        // Copy is offered only when there is a picture; About only when its text resource is not
        // empty.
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
        // Remembered so that liveOver closes the window once the worker has ended.
        closeWhenStopped_ = true;
        stopLive();
        return;
    }
    endDialog(afx::kIdCancel);
}

void MainDialog_t::keyPressEvent(QKeyEvent* event) {
    // Escape alone stops a live view and goes no further; any other key gets the dialog's usual
    // handling.
    if (live() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        guarded([&] { stopLive(); });
        return;
    }
    afx::Dialog_t::keyPressEvent(event);
}

bool MainDialog_t::eventFilter(QObject* watched, QEvent* event) {
    // The picture is dragged out once the mouse has moved far enough with its button held.
    if (watched == picture_.widget() && hasPicture()) {
        // mouse is read only for the three mouse event types tested below.
        const auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            dragFrom_ = mouse->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            dragFrom_.reset();
        } else if (event->type() == QEvent::MouseMove && dragFrom_.present() && (mouse->buttons() & Qt::LeftButton) &&
                   (mouse->position().toPoint() - *dragFrom_).manhattanLength() >= QApplication::startDragDistance()) {
            dragFrom_.reset();
            guarded([&] { startDrag(); });
            // The move that began the drag is consumed, so the picture does not also handle it.
            return true;
        }
    }
    // A unit that goes away during a live view ends it; the panel updates its list after.
    if (watched == panel_.get() && event->type() == xfr::DeviceChangeEvent::Type() &&
        static_cast<xfr::DeviceChangeEvent*>(event)->code == iou::kDeviceRemoveComplete)
        guarded([&] { unitRemoved(); });
    // Every event, the panel's device changes included, still goes on to the base filter.
    return afx::Dialog_t::eventFilter(watched, event);
}

bool MainDialog_t::event(QEvent* event) {
    // The panel's changes need nothing here: the connection is read when Capture is pressed.
    if (event->type() == xfr::CommSettingNotifyEvent::Type()) return true;
    // Another screen may have other device pixels to a pixel.
    if (event->type() == QEvent::ScreenChangeInternal) guarded([&] { showPicture(); });
    // Each notice from the mailbox is handled here, on the window's thread.
    if (event->type() == LiveNoticeEvent::Type()) {
        guarded([&] { onLiveNotice(); });
        return true;
    }
    return afx::Dialog_t::event(event);
}

}  // namespace app
