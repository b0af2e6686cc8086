// The program's message box: a text, buttons and an icon chosen by the system's message-box
// style flags, and the id of the button pressed.
#pragma once

#include <cstdint>
#include <string>

#include <QPointer>
#include <QWidget>

#include "xfr/XFR_MessageBoxIntf.h"

namespace xfr {

// Style flags: the buttons in the low four bits, the icon in the next four, the default button in
// the four after.
enum MessageBoxStyle : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbCancelTryContinue = 0x6,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbDefButton2 = 0x100,
    kMbDefButton3 = 0x200,
    kMbDefButton4 = 0x300,
};

// The ids of the buttons.
enum MessageBoxResult : int32_t {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
    kIdTryAgain = 10,
    kIdContinue = 11,
};

class MessageBox_t : public MessageBoxIntf_t {
public:
    // The box is shown over the owner, or over the active window when there is none.
    explicit MessageBox_t(QWidget* owner = nullptr) : owner_(owner) {}

    int32_t show(const std::string& text, uint32_t style, uint32_t helpId) override;
    void showNoWait(const std::string& text, uint32_t style, uint32_t helpId) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace xfr
