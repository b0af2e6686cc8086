// The connection panel of the main window: a serial port (typed or picked, found by the
// detection dialog) and its speed, or a unit attached by USB. It checks the choice on request,
// tells its parent of every change (CommSettingNotifyEvent, sent at once), and keeps the USB
// list up to date as units come and go.
#pragma once

#include <cstdint>
#include <string>

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "afx/AFX_Ctrl.h"
#include "afx/AFX_Dialog.h"
#include "glo/GLO_NonCopyable.h"
#include "glo/GLO_Optional.h"
#include "iou/IOU_Notifier.h"
#include "iou/IOU_Utilities.h"

namespace xfr {

enum LinkType : int32_t { kLinkSerial = 0, kLinkUsb = 1 };

// What changed, sent to the panel's parent.
enum CommSettingChange : int32_t {
    kPortChosen = 0,
    kPortEdited = 1,
    kBaudChosen = 2,
    kUnitChosen = 3,
    kLinkTypeChanged = 4,
};

class CommSettingNotifyEvent : public QEvent {
public:
    static QEvent::Type Type();
    CommSettingNotifyEvent(int32_t controlId, int32_t changeCode) : QEvent(Type()), id(controlId), code(changeCode) {}
    int32_t id;
    int32_t code;
};

// The serial part: port list, optional speed list and its label, detect button.
class SerialCommSettingCtrl_t {
public:
    SerialCommSettingCtrl_t(std::string initialPort, glo::Optional_t<uint32_t> initialBaud)
        : initialPort_(std::move(initialPort)), initialBaud_(initialBaud) {}

    void init(afx::Dialog_t& panel, const std::vector<std::string>& ports);
    void enable(bool enable);
    // The selected item's text, or the typed text when none is selected.
    std::string currentText() const;
    bool validate(QWidget* owner) const;
    glo::Optional_t<std::string> port() const;
    uint32_t baudRate() const;
    // Runs the detection dialog over the listed ports; true when it chose another port.
    bool detect(QWidget* owner);

    afx::Ctrl_t<QComboBox> portList;
    afx::Ctrl_t<QComboBox> baudList;
    afx::Ctrl_t<QLabel> baudLabel;
    afx::Ctrl_t<QPushButton> detectButton;

private:
    std::string initialPort_;
    glo::Optional_t<uint32_t> initialBaud_;
};

// The USB part: the list of attached units.
class UsbCommSettingCtrl_t {
public:
    explicit UsbCommSettingCtrl_t(glo::Optional_t<uint32_t> initialUnit) : initialUnit_(initialUnit) {}

    void init(afx::Dialog_t& panel);
    void refresh(QWidget* owner);
    bool validate(QWidget* owner) const;
    // The selected unit, when one is.
    glo::Optional_t<std::pair<uint32_t, iou::UnitRecord>> selectedUnit() const;
    glo::Optional_t<uint32_t> selectedUnitId() const;
    const iou::UnitList& units() const { return units_; }

    afx::Ctrl_t<QComboBox> unitList;

private:
    glo::Optional_t<uint32_t> initialUnit_;
    iou::UnitList units_;
};

class CommSettingCtrlDlg_t : public afx::Dialog_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kSerialRadio = 5833;
    static constexpr int32_t kUsbRadio = 5834;
    static constexpr int32_t kPortList = 5835;
    static constexpr int32_t kBaudList = 5836;
    static constexpr int32_t kUnitList = 5837;
    static constexpr int32_t kDetectButton = 5838;
    static constexpr int32_t kBaudLabel = 5841;
    // The speeds offered, fastest first.
    static constexpr uint32_t kBaudRates[] = {115200, 57600, 38400, 19200, 9600};

    CommSettingCtrlDlg_t(int32_t templateId, std::string initialPort, glo::Optional_t<uint32_t> initialBaud,
                         glo::Optional_t<uint32_t> initialUnit, LinkType initialLinkType);
    ~CommSettingCtrlDlg_t() override;

    // Makes the panel a child of the parent, with its template number as its control ID.
    void attach(QWidget& parent);

    LinkType linkType() const { return linkType_; }
    bool validateSerial() { return serial_.validate(this); }
    glo::Optional_t<std::string> serialPort() const { return serial_.port(); }
    std::string serialPortText() const { return serial_.currentText(); }
    uint32_t baudRate() const { return serial_.baudRate(); }
    bool validateUsb() { return usb_.validate(this); }
    glo::Optional_t<std::pair<uint32_t, iou::UnitRecord>> selectedUnit() const { return usb_.selectedUnit(); }
    void refreshUnits();

    // Where the ports come from; by default the ports of this machine.
    void setPortSource(std::function<std::vector<std::string>()> source) { portSource_ = std::move(source); }

protected:
    bool onInitDialog() override;
    void onOK() override {}
    void onCancel() override {}
    void onCommand(int32_t id) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyRadioButtons(bool notify);
    void notify(int32_t code);

    afx::Ctrl_t<QRadioButton> serialRadio_;
    afx::Ctrl_t<QRadioButton> usbRadio_;
    SerialCommSettingCtrl_t serial_;
    UsbCommSettingCtrl_t usb_;
    LinkType linkType_;
    int32_t controlId_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    iou::Registration_t registration_;
    std::function<std::vector<std::string>()> portSource_;
};

}  // namespace xfr
