#include "afx/AFX_Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "afx/AFX_GetDlgItem.h"

namespace afx {

OClipboard_t::OClipboard_t() : data_(std::make_unique<QMimeData>()) {}

OClipboard_t::~OClipboard_t() {
    // A transaction that put nothing (it failed on the way) leaves the user's clipboard alone.
    if (!filled_) return;
    try {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setMimeData(data_.release());
    } catch (...) {
        // A destructor never raises; the clipboard simply keeps what it had.
    }
}

void OClipboard_t::putText(const std::string& text) {
    data_->setText(ToQString(text));
    filled_ = true;
}

}  // namespace afx
