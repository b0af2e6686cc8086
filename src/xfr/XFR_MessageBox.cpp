/*
 * Shows a QMessageBox chosen by the style flags. ButtonsOf turns the low four bits into Qt
 * buttons, each paired with the id to return, and IconOf turns the next four bits into an icon.
 * show takes the default button from bits 8 to 11, sets the escape button, runs the box and maps
 * the pressed button back to its id.
 */
#include "xfr/XFR_MessageBox.h"

#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>

#include "afx/AFX_GetDlgItem.h"
#include "glo/GLO_ApplicationInfo.h"

namespace xfr {

namespace {

using Button = std::pair<QMessageBox::StandardButton, int32_t>;

std::vector<Button> ButtonsOf(uint32_t style) {
    // Any value without a case, kMbOk included, gives a lone OK.
    switch (style & 0xF) {
        case kMbOkCancel: return {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
        case kMbAbortRetryIgnore:
            return {{QMessageBox::Abort, kIdAbort}, {QMessageBox::Retry, kIdRetry}, {QMessageBox::Ignore, kIdIgnore}};
        case kMbYesNoCancel:
            return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
        case kMbYesNo: return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
        case kMbRetryCancel: return {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
        case kMbCancelTryContinue:
            // Qt has no Try Again and Continue of its own: Retry and Ignore stand in with the
            // right captions.
            return {{QMessageBox::Cancel, kIdCancel}, {QMessageBox::Retry, kIdTryAgain}, {QMessageBox::Ignore, kIdContinue}};
        default: return {{QMessageBox::Ok, kIdOk}};
    }
}

QMessageBox::Icon IconOf(uint32_t style) {
    switch (style & 0xF0) {
        case kMbIconError: return QMessageBox::Critical;
        case kMbIconQuestion: return QMessageBox::Question;
        case kMbIconWarning: return QMessageBox::Warning;
        case kMbIconInformation: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int32_t MessageBox_t::show(const std::string& text, uint32_t style, uint32_t) {
    QWidget* owner = owner_.data();
    // The QPointer is null once the owner is deleted; a hidden owner is passed over too.
    if (owner == nullptr || !owner->isVisible()) owner = QApplication::activeModalWidget();
    QMessageBox box(IconOf(style), afx::ToQString(glo::ApplicationInfo_t::instance().productName),
                    afx::ToQString(text), QMessageBox::NoButton, owner);
    const std::vector<Button> buttons = ButtonsOf(style);
    for (const auto& [button, id] : buttons) {
        QAbstractButton* made = box.addButton(button);
        // Captions are set by id, because Retry and Ignore stand in for these two buttons.
        if (id == kIdTryAgain) made->setText(QStringLiteral("&Try Again"));
        if (id == kIdContinue) made->setText(QStringLiteral("&Continue"));
    }
    // kMbDefButton2 gives index 1, the second button. An index past the end, such as kMbDefButton3
    // on a Yes/No box, falls back to the first.
    const size_t defaultIndex = (style >> 8) & 0xF;
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].first);
    // Escape answers Cancel where there is one, else the only button.
    for (const auto& [button, id] : buttons)
        if (id == kIdCancel || buttons.size() == 1) box.setEscapeButton(button);
    box.exec();
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const auto& [button, id] : buttons)
        if (button == pressed) return id;
    // When the clicked button matches none in the list, the result is the lone button's id, or
    // kIdCancel where there are several buttons.
    return buttons.size() == 1 ? buttons.front().second : kIdCancel;
}

void MessageBox_t::showNoWait(const std::string& text, uint32_t style, uint32_t helpId) { show(text, style, helpId); }

}  // namespace xfr
