#include "xfr/XFR_CommSettingCtrlDlg.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScopeGuard>

#include "afx/AFX_ComboBoxUtils.h"
#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_Utilities.h"
#include "glo/GLO_ApplicationInfo.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"
#include "iou/IOU_Exception.h"
#include "spo/SPO_Enumerate.h"
#include "spo/SPO_Exception.h"
#include "spo/SPO_SerialPort.h"
#include "xfr/XFR_DeviceChange.h"
#include "xfr/XFR_GpsDetectDlg.h"
#include "xfr/XFR_MessageBox.h"

namespace xfr {

namespace {

void Message(QWidget* owner, const std::string& text) { MessageBox_t(owner).show(text, kMbOk | kMbIconWarning, 0); }

}  // namespace

QEvent::Type CommSettingNotifyEvent::Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// ---- serial part ----

void SerialCommSettingCtrl_t::init(afx::Dialog_t& panel, const std::vector<std::string>& ports) {
    afx::InitControlMember(panel, CommSettingCtrlDlg_t::kPortList, portList);
    if (initialBaud_.present()) {
        afx::InitControlMember(panel, CommSettingCtrlDlg_t::kBaudList, baudList);
        afx::InitControlMember(panel, CommSettingCtrlDlg_t::kBaudLabel, baudLabel);
    }
    afx::InitControlMember(panel, CommSettingCtrlDlg_t::kDetectButton, detectButton);
    portList->clear();
    for (const std::string& port : ports) portList->addItem(afx::ToQString(port));
    portList->setCurrentIndex(-1);
    portList->setEditText(afx::ToQString(initialPort_));
    if (initialBaud_.present()) {
        baudList->clear();
        for (const uint32_t rate : CommSettingCtrlDlg_t::kBaudRates)
            baudList->addItem(QString::number(rate), QVariant::fromValue(rate));
        baudList->setCurrentIndex(0);
        const int index = baudList->findData(QVariant::fromValue(*initialBaud_));
        if (index >= 0) baudList->setCurrentIndex(index);
    } else {
        // Not offered: the speed list and its label stay out of sight.
        if (QWidget* list = afx::FindDlgItem(panel, CommSettingCtrlDlg_t::kBaudList)) list->hide();
        if (QWidget* label = afx::FindDlgItem(panel, CommSettingCtrlDlg_t::kBaudLabel)) label->hide();
    }
}

void SerialCommSettingCtrl_t::enable(bool enable) {
    portList->setEnabled(enable);
    if (baudList.attached()) baudList->setEnabled(enable);
    if (baudLabel.attached()) baudLabel->setEnabled(enable);
    detectButton->setEnabled(enable);
}

std::string SerialCommSettingCtrl_t::currentText() const {
    // An editable list shows the selected item's text in its edit field, or what was typed.
    return afx::FromQString(portList->currentText());
}

bool SerialCommSettingCtrl_t::validate(QWidget* owner) const {
    const std::string text = currentText();
    if (text.empty()) {
        Message(owner, glo::StringResource(5814, GLO_WHERE));
        return false;
    }
    if (spo::SerialPort_t::canOpen(text)) return true;
    // Refused, or held by another program (which the first attempt ran into, and which may have
    // let go since): the user needs the port's access, not another name. A name that is no
    // terminal is no port, however well it opens.
    const spo::SerialPort_t::Access again = spo::SerialPort_t::check(text);
    const bool refused = again == spo::SerialPort_t::Access::Usable || again == spo::SerialPort_t::Access::Refused;
    Message(owner, glo::StringReplace(glo::StringResource(refused ? 5829 : 5815, GLO_WHERE), text, GLO_WHERE));
    return false;
}

glo::Optional_t<std::string> SerialCommSettingCtrl_t::port() const {
    const std::string text = currentText();
    if (text.empty() || !spo::SerialPort_t::canOpen(text)) return {};
    return text;
}

uint32_t SerialCommSettingCtrl_t::baudRate() const {
    if (!initialBaud_.present()) return 9600;
    glo::Check(baudList->count() > 0 && baudList->currentIndex() >= 0, "XFR_SerialCommSettingCtrl", 140);
    return baudList->currentData().toUInt();
}

bool SerialCommSettingCtrl_t::detect(QWidget* owner) {
    std::vector<std::string> ports;
    for (int i = 0; i < portList->count(); ++i) ports.push_back(afx::FromQString(portList->itemText(i)));
    GpsDetectDlg_t dialog(ports, owner);
    if (dialog.doModal() != afx::kIdOk || dialog.result().empty()) return false;
    if (dialog.result() == currentText()) return false;
    // The port itself, not the first whose name merely starts with it (ttyUSB10 for ttyUSB1).
    const QString found = afx::ToQString(dialog.result());
    int index = portList->findText(found, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) index = portList->findText(found, Qt::MatchStartsWith);
    glo::Check(index >= 0, "XFR_SerialCommSettingCtrl", 171);
    portList->setCurrentIndex(index);
    return true;
}

// ---- USB part ----

void UsbCommSettingCtrl_t::init(afx::Dialog_t& panel) {
    afx::InitControlMember(panel, CommSettingCtrlDlg_t::kUnitList, unitList);
    refresh(&panel);
    if (unitList->count() > 0) unitList->setCurrentIndex(0);
    if (initialUnit_.present()) {
        const int index = unitList->findData(QVariant::fromValue(*initialUnit_));
        if (index >= 0) unitList->setCurrentIndex(index);
    }
}

void UsbCommSettingCtrl_t::refresh(QWidget* owner) {
    const glo::Optional_t<uint32_t> remembered = selectedUnitId();
    // Filling the list moves its selection; that is not the user choosing a unit.
    const QSignalBlocker quiet(unitList.get());
    unitList->clear();
    try {
        units_ = iou::EnumerateUnits();
    } catch (const iou::FutureApi_t&) {
        Message(owner, glo::StringReplace(glo::StringResource(5831, GLO_WHERE),
                                          glo::ApplicationInfo_t::instance().productName, GLO_WHERE));
    }
    for (const auto& [id, unit] : units_) unitList->addItem(afx::ToQString(unit.displayName), QVariant::fromValue(id));
    afx::FitComboDropWidth(*unitList.get());
    if (unitList->count() > 0) unitList->setCurrentIndex(0);
    if (remembered.present()) {
        const int index = unitList->findData(QVariant::fromValue(*remembered));
        if (index >= 0) unitList->setCurrentIndex(index);
    }
}

bool UsbCommSettingCtrl_t::validate(QWidget* owner) const {
    if (unitList->currentIndex() >= 0) return true;
    Message(owner, glo::StringResource(5830, GLO_WHERE));
    return false;
}

glo::Optional_t<uint32_t> UsbCommSettingCtrl_t::selectedUnitId() const {
    if (unitList->currentIndex() < 0) return {};
    return unitList->currentData().toUInt();
}

glo::Optional_t<std::pair<uint32_t, iou::UnitRecord>> UsbCommSettingCtrl_t::selectedUnit() const {
    if (unitList->currentIndex() < 0) return {};
    const uint32_t id = unitList->currentData().toUInt();
    const auto found = units_.find(id);
    glo::Check(found != units_.end(), "XFR_UsbCommSettingCtrl", 90);
    return std::make_pair(id, found->second);
}

// ---- the panel ----

CommSettingCtrlDlg_t::CommSettingCtrlDlg_t(int32_t templateId, std::string initialPort,
                                           glo::Optional_t<uint32_t> initialBaud,
                                           glo::Optional_t<uint32_t> initialUnit, LinkType initialLinkType)
    : afx::Dialog_t(templateId, nullptr),
      serial_(std::move(initialPort), initialBaud),
      usb_(initialUnit),
      linkType_(initialLinkType),
      controlId_(templateId),
      portSource_([] { return spo::EnumeratePorts(); }) {}

CommSettingCtrlDlg_t::~CommSettingCtrlDlg_t() { registration_.reset(); }

void CommSettingCtrlDlg_t::attach(QWidget& parent) {
    setParent(&parent, Qt::Widget);
    // Inside the window, the panel's edges are the placeholder's.
    if (layout() != nullptr) layout()->setContentsMargins(0, 0, 0, 0);
    setProperty(afx::kCtrlIdProperty, controlId_);
    create();
    show();
}

bool CommSettingCtrlDlg_t::onInitDialog() {
    afx::InitControlMember(*this, kSerialRadio, serialRadio_);
    afx::InitControlMember(*this, kUsbRadio, usbRadio_);
    serial_.init(*this, portSource_());
    usb_.init(*this);
    (linkType_ == kLinkUsb ? usbRadio_ : serialRadio_)->setChecked(true);
    applyRadioButtons(false);

    // Each control is followed by its state, however it was changed (mouse, keys, a screen
    // reader, code), and each change is told once. A radio button that is checked unchecks the
    // other one: only the one that became checked counts.
    for (QRadioButton* radio : {serialRadio_.get(), usbRadio_.get()})
        connect(radio, &QAbstractButton::toggled, this, [this](bool checked) {
            if (checked) guarded([&] { applyRadioButtons(true); });
        });
    // The list's text is the port: the selected item's text is a choice, any other text an edit.
    glo::Check(serial_.portList->lineEdit() != nullptr, GLO_WHERE);
    connect(serial_.portList->lineEdit(), &QLineEdit::textChanged, this, [this] {
        guarded([&] {
            const QComboBox& list = *serial_.portList.get();
            const bool chosen = list.currentIndex() >= 0 && list.itemText(list.currentIndex()) == list.currentText();
            notify(chosen ? kPortChosen : kPortEdited);
        });
    });
    if (serial_.baudList.attached())
        connect(serial_.baudList.get(), &QComboBox::currentIndexChanged, this,
                [this] { guarded([&] { notify(kBaudChosen); }); });
    connect(usb_.unitList.get(), &QComboBox::currentIndexChanged, this,
            [this] { guarded([&] { notify(kUnitChosen); }); });

    registration_ = RegisterForDeviceChanges(this);
    return true;
}

void CommSettingCtrlDlg_t::applyRadioButtons(bool notifyChange) {
    const int32_t checked = afx::GetCheckedRadioButton(*this, kSerialRadio);
    glo::Check(checked == kSerialRadio || checked == kUsbRadio, GLO_WHERE);
    const LinkType type = checked == kSerialRadio ? kLinkSerial : kLinkUsb;
    serial_.enable(type == kLinkSerial);
    afx::EnableComboBox(*usb_.unitList.get(), type == kLinkUsb);
    if (type == linkType_) return;
    linkType_ = type;
    if (notifyChange) notify(kLinkTypeChanged);
}

void CommSettingCtrlDlg_t::refreshUnits() {
    // A refresh can wait in a message box, whose loop delivers further notices: they are
    // answered by one more refresh once this one is done, never by one inside it.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    const auto done = qScopeGuard([this] { refreshing_ = false; });
    const auto before = usb_.selectedUnitId();
    do {
        refreshAgain_ = false;
        usb_.refresh(this);
    } while (refreshAgain_);
    afx::EnableComboBox(*usb_.unitList.get(), linkType_ == kLinkUsb);
    // Refilling the list says nothing; a unit chosen in place of the one that went does.
    if (usb_.selectedUnitId() != before) notify(kUnitChosen);
}

void CommSettingCtrlDlg_t::onCommand(int32_t id) {
    // The radio buttons are followed through their state; the port detection selects is told
    // by the list.
    if (id == kDetectButton) serial_.detect(this);
}

void CommSettingCtrlDlg_t::notify(int32_t code) {
    if (QWidget* parent = parentWidget()) {
        CommSettingNotifyEvent event(controlId_, code);
        QCoreApplication::sendEvent(parent, &event);
    }
}

bool CommSettingCtrlDlg_t::event(QEvent* event) {
    if (event->type() == DeviceChangeEvent::Type()) {
        const uint32_t code = static_cast<DeviceChangeEvent*>(event)->code;
        if (code == iou::kDeviceArrival || code == iou::kDeviceRemoveComplete) {
            guarded([&] { refreshUnits(); });
            return true;
        }
    }
    return afx::Dialog_t::event(event);
}

void CommSettingCtrlDlg_t::keyPressEvent(QKeyEvent* event) {
    if (afx::HandleEnterKey(*event, focusWidget(), nullptr)) return;
    // Everything else is the window's: Enter captures, Escape closes.
    event->ignore();
}

}  // namespace xfr
