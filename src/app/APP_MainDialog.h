// The program's window: the last captured screen at its own pixel size, the connection panel,
// Capture, Live and Save. It can be made larger than it starts, never smaller; the picture grows
// with it, the buttons keep to the right, the live status line and the panel to the bottom.
//
// Live shows the unit's display as it changes, each screen as soon as it is complete, until it
// is pressed again, Escape is pressed, Capture keeps the newest screen, or a failure ends it. The
// window stays usable meanwhile; closing it stops the session first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QPushButton>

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

namespace app {

struct LiveJob_t;

class MainDialog_t : public afx::Dialog_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kTemplate = 102;
    static constexpr int32_t kSave = 1000;
    static constexpr int32_t kCapture = 1001;
    static constexpr int32_t kPanelPlace = 1002;
    static constexpr int32_t kPicture = 1003;
    static constexpr int32_t kLive = 1007;
    static constexpr int32_t kLiveStatus = 1008;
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
    afx::AnchoredCtrl_t<QLabel> picture_;
    afx::AnchoredCtrl_t<QPushButton> captureButton_;
    afx::AnchoredCtrl_t<QPushButton> saveButton_;
    afx::AnchoredCtrl_t<QLabel> placeholder_;
    afx::AnchoredCtrl_t<QPushButton> liveButton_;
    afx::AnchoredCtrl_t<QLabel> liveStatus_;
    std::unique_ptr<xfr::CommSettingCtrlDlg_t> panel_;
    QImage image_;
    std::vector<uint8_t> imageInfo_;
    std::vector<uint8_t> imageBits_;
    QString lastFolder_;  // for this run only

    // What the live worker reaches the user through.
    xfr::MessageBox_t messageBox_{this};
    err::FatalDialog_t fatalDialog_;
    xfr::MessageBoxRef_t messageBoxRef_{&messageBox_};
    err::FatalDialogRef_t fatalRef_{&fatalDialog_};
    std::shared_ptr<LiveJob_t> liveJob_;
    std::unique_ptr<dio::Thread_t> liveWorker_;
    bool liveShowing_ = false;  // screens are still shown (the view has not ended)
    bool closeWhenStopped_ = false;
    uint64_t liveScreens_ = 0;
    uint64_t liveDropped_ = 0;
};

}  // namespace app
