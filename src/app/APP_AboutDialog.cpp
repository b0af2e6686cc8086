#include "app/APP_AboutDialog.h"

#include <QMouseEvent>

#include "afx/AFX_GetDlgItem.h"
#include "glo/GLO_ApplicationInfo.h"
#include "win/WIN_FileVerInfo.h"
#include "win/WIN_Module.h"

namespace app {

namespace {

constexpr const char* kReleaseAccount = "SQA";

std::string LegalNotice() {
    // Version information that cannot be read falls back to a fixed notice instead of failing
    // initialisation.
    try {
        return win::FileVerInfo_t(win::ExecutablePath()).stringValue("LegalCopyright");
    } catch (const std::exception&) {
        return "Copyright (c) The Glimmerbox Project";
    }
}

}  // namespace

std::string AboutDialog_t::BuildStamp(const glo::ApplicationInfo_t& info) {
    return info.buildDate + ", " + info.buildTime + " (" + info.buildAccount + ")";
}

bool AboutDialog_t::onInitDialog() {
    const auto& info = info_;
    afx::SetItemText(*item(kProductLine), afx::ToQString(info.productName + " Version " + glo::ApplicationInfo_t::kVersionText));
    afx::SetItemText(*item(kNoticeLine), afx::ToQString(LegalNotice()));
    afx::SetItemText(*item(kBuildLine), info.buildAccount == kReleaseAccount ? QString() : afx::ToQString(BuildStamp(info)));
    return true;
}

void AboutDialog_t::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))
        guarded([&] { afx::SetItemText(*item(kBuildLine), afx::ToQString(BuildStamp(info_))); });
    // The click still reaches the base class after the stamp is written.
    afx::Dialog_t::mousePressEvent(event);
}

}  // namespace app
