// The program's window: the last captured screen, each of its pixels a block of 1 to 4 whole
// pixels (Zoom), the connection panel, Capture, Live and Save, and the choice to save each
// capture at once in a folder. It can be made larger than it starts, never smaller; the picture
// grows with it and scrolls where the window cannot show all of it, the buttons and choices keep
// to the right, the live status line and the panel to the bottom. The picture can be dragged
// out into a folder or a document.
//
// Live shows the unit's display as it changes, each screen as soon as it is complete, until it
// is pressed again, Escape is pressed, Capture keeps the newest screen, or a failure ends it. The
// window stays usable meanwhile; closing it stops the session first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "afx/AFX_AnchoredCtrl.h"
#include "afx/AFX_Dialog.h"
#include "afx/AFX_SizeGrip.h"
#include "app/APP_CaptureSession.h"
#include "dio/DIO_Thread.h"
#include "err/ERR_FatalDialog.h"
#include "err/ERR_FatalDialogProxy.h"
#include "glo/GLO_NonCopyable.h"
#include "glo/GLO_Optional.h"
#include "xfr/XFR_CommSettingCtrlDlg.h"
#include "xfr/XFR_MessageBox.h"
#include "xfr/XFR_Proxies.h"

class QMenu;
class QMimeData;
class QTemporaryDir;

namespace app {

struct LiveJob_t;

// The picture with each pixel a block of factor × factor pixels, copied exactly, never blended.
QImage ZoomedPicture(const QImage& picture, int factor);

class MainDialog_t : public afx::Dialog_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kTemplate = 102;
    static constexpr int32_t kSave = 1000;
    static constexpr int32_t kCapture = 1001;
    static constexpr int32_t kPanelPlace = 1002;
    static constexpr int32_t kPicture = 1003;
    static constexpr int32_t kLive = 1007;
    static constexpr int32_t kLiveStatus = 1008;
    static constexpr int32_t kPictureArea = 1009;
    static constexpr int32_t kZoom = 1010;
    static constexpr int32_t kZoomLabel = 1011;
    static constexpr int32_t kAutoSave = 1012;
    static constexpr int32_t kFolder = 1013;
    static constexpr int32_t kBrowse = 1014;
    static constexpr int32_t kFileNameLabel = 1015;
    static constexpr int32_t kFileName = 1016;
    static constexpr int kLargestZoom = 4;
    static constexpr int32_t kAboutCommand = 16;
    // The first serial port, as the defaults have always been.
    static constexpr const char* kDefaultPort = "/dev/ttyS0";
    static constexpr uint32_t kDefaultBaud = 115200;

    MainDialog_t();
    ~MainDialog_t() override;

    xfr::CommSettingCtrlDlg_t& panel() { return *panel_; }
    const std::vector<uint8_t>& imageInfo() const { return imageInfo_; }
    const std::vector<uint8_t>& imageBits() const { return imageBits_; }
    bool hasPicture() const { return !image_.isNull(); }
    const QImage& picture() const { return image_; }
    QSize minimumDialogSize() const { return minimumSize_; }

    // The commands, as the buttons give them. Capture while live keeps the newest screen shown.
    void capture();
    void startLive();
    // Stops at once where nothing is at stake; over a serial line at a raised speed the screen on
    // its way is taken and dropped and the line goes back to 9600 first.
    void stopLive();
    // A live view is on (also while it stops).
    bool live() const { return liveWorker_ != nullptr; }
    // Screens the live view handed over, and those of them never shown because a newer came.
    uint64_t liveScreens() const { return liveScreens_; }
    uint64_t liveDropped() const { return liveDropped_; }
    void save();
    // Writes the picture: a name ending in ".png" gets a PNG, any other a Windows bitmap; `scale`
    // times larger, each pixel a block.
    void saveTo(const std::string& path, uint32_t scale = 1) const;
    void copyPicture() const;
    void showAbout();

    // Each pixel of the screen drawn as zoom × zoom pixels (1 to 4; more device pixels on a
    // screen that has them), never smoothed.
    int zoom() const;
    void setZoom(int zoom);
    // What dragging the picture out carries: the image itself, and a PNG file of it in a
    // private temporary folder, for targets that take files. Null when there is no picture.
    std::unique_ptr<QMimeData> pictureMimeData();
    // Turns saving each capture on, when the folder can take files and the name has a place for
    // the number (else the user is told why, and it stays off), or off.
    void setAutoSave(bool on);
    bool autoSaving() const;

protected:
    bool onInitDialog() override;
    void onCommand(int32_t id) override;
    void onOK() override {}
    void onCancel() override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placePanel();
    void showPicture();
    // Makes the window large enough to show the whole picture, as far as its screen allows.
    void growToPicture();
    void startDrag();
    // Says why the folder and name cannot be used, or nothing when they can.
    bool autoSaveUsable();
    // Saves the picture shown under the next free number, when saving each capture is on.
    void autoSave();
    void browseFolder();
    // The status line under the picture: the text, and what became of the last capture saved.
    void setStatus(const QString& text);
    // The folder as typed, a leading ~ and a path without its start taken from the home folder.
    QString chosenFolder() const;
    // The chosen connection; absent when the panel has told the user what is missing.
    glo::Optional_t<CaptureSession_t::Connection> chosenConnection();
    void showScreen(std::vector<uint8_t> info, std::vector<uint8_t> bits, QImage image);
    void onLiveNotice();
    void liveOver();
    void endLiveWorker();
    void unitRemoved();

    bool initialised_ = false;
    QSize minimumSize_;
    afx::SizeGrip_t sizeGrip_;
    afx::AnchoredCtrl_t<QScrollArea> pictureArea_;
    afx::Ctrl_t<QLabel> picture_;
    afx::AnchoredCtrl_t<QPushButton> captureButton_;
    afx::AnchoredCtrl_t<QPushButton> saveButton_;
    afx::AnchoredCtrl_t<QLabel> placeholder_;
    afx::AnchoredCtrl_t<QPushButton> liveButton_;
    afx::AnchoredCtrl_t<QLabel> liveStatus_;
    afx::AnchoredCtrl_t<QLabel> zoomLabel_;
    afx::AnchoredCtrl_t<QComboBox> zoom_;
    afx::AnchoredCtrl_t<QCheckBox> autoSave_;
    afx::AnchoredCtrl_t<QLineEdit> folder_;
    afx::AnchoredCtrl_t<QPushButton> browse_;
    afx::AnchoredCtrl_t<QLabel> fileNameLabel_;
    afx::AnchoredCtrl_t<QLineEdit> fileName_;
    std::unique_ptr<xfr::CommSettingCtrlDlg_t> panel_;
    QImage image_;
    std::vector<uint8_t> imageInfo_;
    std::vector<uint8_t> imageBits_;
    QString lastFolder_;  // for this run only
    // The number the next saved capture tries first; back to 1 when the folder or name changes.
    uint64_t nextNumber_ = 1;
    // What the status line says of the last saved capture, beside the live view's state.
    QString savedNote_;
    QString statusText_;  // the line's own text, beside that
    // Dragging: where the press was, and the file of the picture last dragged.
    glo::Optional_t<QPoint> dragFrom_;
    std::unique_ptr<QTemporaryDir> dragFolder_;
    qint64 draggedKey_ = 0;
    QString draggedFile_;

    // What the live worker reaches the user through.
    xfr::MessageBox_t messageBox_{this};
    err::FatalDialog_t fatalDialog_;
    xfr::MessageBoxRef_t messageBoxRef_{&messageBox_};
    err::FatalDialogRef_t fatalRef_{&fatalDialog_};
    std::shared_ptr<LiveJob_t> liveJob_;
    std::unique_ptr<dio::Thread_t> liveWorker_;
    bool liveShowing_ = false;  // screens are still shown (the view has not ended)
    bool liveShown_ = false;    // the picture is one the view showed
    bool closeWhenStopped_ = false;
    uint64_t liveScreens_ = 0;
    uint64_t liveDropped_ = 0;
};

}  // namespace app
