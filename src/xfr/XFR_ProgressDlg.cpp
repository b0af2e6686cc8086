/*
 * A progress dialog for a worker. The constructor picks a plain or striped bar and publishes a
 * fatal-error dialog, a message box and this dialog under fixed keys on the local access point;
 * the destructor withdraws them. onInitDialog sets up the bar and texts, and with a show delay it
 * keeps the dialog hidden until the timer decides. finish turns Cancel into the closing button and
 * sets finished_. finished_ decides whether OK works and whether closing ends with OK or Cancel.
 */
#include "xfr/XFR_ProgressDlg.h"

#include <QAbstractButton>
#include <QScreen>

#include "afx/AFX_GetDlgItem.h"
#include "dio/DIO_RefKey.h"
#include "glo/GLO_StringResource.h"
#include "xfr/XFR_IndefiniteProgressCtrl.h"

namespace xfr {

namespace {

constexpr dio::RefKey_t kFatalKey{dio::kFatalDialogInterface, dio::kInstance};
constexpr dio::RefKey_t kMessageBoxKey{dio::kMessageBoxInterface, dio::kInstance};
constexpr dio::RefKey_t kProgressKey{dio::kProgressDialogInterface, dio::kInstance};

}  // namespace

ProgressDlg_t::ProgressDlg_t(QWidget* parent, uint32_t showDelay, bool indefinite)
    : afx::Dialog_t(kTemplate, parent),
      indefinite_(indefinite),
      bar_(indefinite ? std::make_unique<IndefiniteProgressCtrl_t>() : std::make_unique<afx::Ctrl_t<QProgressBar>>()),
      messageBox_(this),
      progressRef_(std::make_unique<ProgressDlgRef_t>(this)),
      showDelay_(showDelay) {
    localAccessPoint().add(kFatalKey, &fatalRef_);
    localAccessPoint().add(kMessageBoxKey, &messageBoxRef_);
    localAccessPoint().add(kProgressKey, progressRef_.get());
}

ProgressDlg_t::~ProgressDlg_t() {
    // Removed in the reverse order of adding.
    for (const auto& key : {kProgressKey, kMessageBoxKey, kFatalKey}) {
        try {
            localAccessPoint().remove(key);
        } catch (...) {
            // Nothing registered under it; nothing to undo.
        }
    }
}

bool ProgressDlg_t::onInitDialog() {
    glo::Check(bar_ != nullptr, GLO_WHERE);
    // The bar is bound to its item only once.
    if (!bar_->attached()) afx::InitControlMember(*this, kBar, *bar_);
    (*bar_)->setRange(0, 100);
    afx::SetItemText(*item(kLine2), QString());
    afx::SetItemText(*item(kLabel), afx::ToQString(glo::StringResource(5810, GLO_WHERE)));
    afx::SetItemText(*item(kLine1), QString());
    item(kLine1)->setFocus(Qt::OtherFocusReason);
    adjustSize();
    // The size after adjustSize, kept for centring later.
    initialRect_ = frameGeometry();
    setPos(50);
    update();
    (*bar_)->repaint();
    if (showDelay_ != 0) {
        shrinkAway();
        setTimer(kShowTimer, static_cast<int32_t>(showDelay_));
    }
    return false;
}

void ProgressDlg_t::shrinkAway() {
    // Not shown until the delay says so: a window the size of nothing is no window here.
    keepHidden(true);
}

void ProgressDlg_t::showCentered() {
    QWidget* owner = parentWidget();
    glo::Check(owner != nullptr, GLO_WHERE);
    const QRect parent = owner->window()->frameGeometry();
    const int width = initialRect_.width();
    const int height = initialRect_.height();
    // Centres on the owner's window: a parent 800 wide at left 100 and a dialog 300 wide give
    // (100+100+800)/2 - 150 = 350.
    const int left = (parent.left() + parent.left() + parent.width()) / 2 - width / 2;
    const int top = (parent.top() + parent.top() + parent.height()) / 2 - height / 2;
    keepHidden(false);
    move(left, top);
    show();
    if (QWidget* window = owner->window(); window != nullptr) window->setEnabled(true);
    raise();
    activateWindow();
}

void ProgressDlg_t::onTimer(int32_t id) {
    if (id != kShowTimer) return;
    // Killed first, so the timer acts only once.
    killTimer(kShowTimer);
    if (indefinite_) return;
    // Shown only if the bar stands below 50 when the delay ends. onInitDialog set it to 50, so the
    // worker must have set a lower value by then. An indefinite dialog is never shown here.
    if (position() < 50) showCentered();
}

// 0 while no bar is attached.
int32_t ProgressDlg_t::position() const { return bar_->attached() ? (*bar_)->value() : 0; }

void ProgressDlg_t::setItemText(int32_t id, const std::string& text) {
    afx::SetItemText(*item(id), afx::ToQString(text));
    fitContents();
}

void ProgressDlg_t::setPos(int32_t position) { (*bar_)->setValue(position); }

void ProgressDlg_t::setTitle(const std::string& text) { setWindowTitle(afx::ToQString(text)); }

void ProgressDlg_t::hideBar() { (*bar_)->hide(); }

void ProgressDlg_t::setCloseBox(bool present) {
    const bool visible = isVisible();
    const QRect place = geometry();
    Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags.setFlag(Qt::WindowCloseButtonHint, present);
    flags.setFlag(Qt::WindowSystemMenuHint, present);
    // Changing the frame hides a window; it comes back where it was.
    setWindowFlags(flags);
    // Only a dialog that was showing is shown again. A hidden one, such as one still waiting out
    // its delay, stays hidden.
    if (visible) {
        setGeometry(place);
        show();
    }
}

// The close box goes away with the Cancel button, and cancelDisabled_ makes onCancel do nothing.
void ProgressDlg_t::disableCancel() {
    item(afx::kIdCancel)->setEnabled(false);
    setCloseBox(false);
    cancelDisabled_ = true;
}

void ProgressDlg_t::enableCancel() {
    item(afx::kIdCancel)->setEnabled(true);
    setCloseBox(true);
    cancelDisabled_ = false;
}

void ProgressDlg_t::finish() {
    QWidget* cancel = item(afx::kIdCancel);
    cancel->setFocus(Qt::OtherFocusReason);
    afx::SetItemText(*cancel, afx::ToQString(glo::StringResource(5809, GLO_WHERE)));
    finished_ = true;
}

void ProgressDlg_t::close() { endDialog(finished_ ? afx::kIdOk : afx::kIdCancel); }

void ProgressDlg_t::onOK() {
    // Before finish there is no OK to give, so the request is ignored.
    if (!finished_) return;
    stopWorker();
    endDialog(afx::kIdOk);
}

void ProgressDlg_t::onCancel() {
    if (cancelDisabled_) return;
    stopWorker();
    // After finish, Cancel carries the closing caption and ends the dialog with OK.
    endDialog(finished_ ? afx::kIdOk : afx::kIdCancel);
}

}  // namespace xfr
