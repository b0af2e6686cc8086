// The program's window: the last captured screen at its own pixel size, the connection panel,
// Capture and Save. It can be made larger than it starts, never smaller; the picture grows with
// it, the buttons keep to the right and the panel to the bottom.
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
#include "glo/GLO_NonCopyable.h"
#include "xfr/XFR_CommSettingCtrlDlg.h"

class QMenu;

namespace app {

class MainDialog_t : public afx::Dialog_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kTemplate = 102;
    static constexpr int32_t kSave = 1000;
    static constexpr int32_t kCapture = 1001;
    static constexpr int32_t kPanelPlace = 1002;
    static constexpr int32_t kPicture = 1003;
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

    // The two commands, as the buttons give them.
    void capture();
    void save();
    // Writes the picture: a name ending in ".png" gets a PNG, any other a Windows bitmap.
    void saveTo(const std::string& path) const;
    void copyPicture() const;
    void showAbout();

protected:
    bool onInitDialog() override;
    void onCommand(int32_t id) override;
    void onOK() override {}
    void onCancel() override { endDialog(afx::kIdCancel); }
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placePanel();

    bool initialised_ = false;
    QSize minimumSize_;
    afx::SizeGrip_t sizeGrip_;
    afx::AnchoredCtrl_t<QLabel> picture_;
    afx::AnchoredCtrl_t<QPushButton> captureButton_;
    afx::AnchoredCtrl_t<QPushButton> saveButton_;
    afx::AnchoredCtrl_t<QLabel> placeholder_;
    std::unique_ptr<xfr::CommSettingCtrlDlg_t> panel_;
    QImage image_;
    std::vector<uint8_t> imageInfo_;
    std::vector<uint8_t> imageBits_;
    QString lastFolder_;  // for this run only
};

}  // namespace app
