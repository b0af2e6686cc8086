/*
 * Shows the detection worker's progress. The constructor publishes this dialog and a fatal-error
 * dialog under fixed keys on the local access point, and onInitDialog starts the worker thread.
 * The worker then calls back through portList, searching, found or notFound, and close. When the
 * search ends the button's caption changes, and onCommand reads that caption to choose OK or
 * Cancel. The destructor stops the worker before it withdraws the keys.
 */
#include "xfr/XFR_GpsDetectDlg.h"

#include "afx/AFX_GetDlgItem.h"
#include "dio/DIO_RefKey.h"
#include "glo/GLO_Locale.h"
#include "glo/GLO_NoCase.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"
#include "xfr/XFR_GpsDetectThread.h"

namespace xfr {

namespace {

constexpr dio::RefKey_t kDetectKey{dio::kDetectDialogInterface, dio::kInstance};
constexpr dio::RefKey_t kFatalKey{dio::kFatalDialogInterface, dio::kInstance};

}  // namespace

GpsDetectDlg_t::GpsDetectDlg_t(const std::vector<std::string>& ports, QWidget* parent)
    : afx::Dialog_t(kTemplate, parent), ports_(ports) {
    localAccessPoint().add(kDetectKey, &detectRef_);
    localAccessPoint().add(kFatalKey, &fatalRef_);
}

GpsDetectDlg_t::~GpsDetectDlg_t() {
    // Sets the worker's stop event, which also aborts its serial link, and waits up to 3000 ms.
    worker_.reset();
    for (const auto& key : {kDetectKey, kFatalKey}) {
        // A destructor must not throw, so a key that cannot be removed is passed over.
        try {
            localAccessPoint().remove(key);
        } catch (...) {
        }
    }
}

bool GpsDetectDlg_t::onInitDialog() {
    // Any earlier worker is stopped first, so only one search runs.
    worker_.reset();
    worker_ = std::make_unique<dio::Thread_t>(GpsDetectThreadProc, windowHandle(), dio::kCallMessage, nullptr);
    return true;
}

// Returns a copy, so the worker gets its own list rather than the reference the dialog holds.
std::vector<std::string> GpsDetectDlg_t::portList() { return ports_; }

void GpsDetectDlg_t::searching(const std::string& port) {
    afx::SetItemText(*item(kStatus),
                     afx::ToQString(glo::StringReplace(glo::StringResource(5818, GLO_WHERE), port, GLO_WHERE)));
    fitContents();
}

void GpsDetectDlg_t::finished() {
    fitContents();
    // onCommand compares the button against this caption to tell a finished search from a running
    // one.
    afx::SetItemText(*item(kButton), afx::ToQString(glo::StringResource(5817, GLO_WHERE)));
    item(kButton)->setFocus(Qt::OtherFocusReason);
}

void GpsDetectDlg_t::notFound() {
    afx::SetItemText(*item(kStatus), afx::ToQString(glo::StringResource(5819, GLO_WHERE)));
    afx::SetItemText(*item(kDetail), afx::ToQString(glo::StringResource(5820, GLO_WHERE)));
    finished();
}

void GpsDetectDlg_t::found(const std::string& description, const std::string& port) {
    afx::SetItemText(*item(kStatus),
                     afx::ToQString(glo::StringReplace(glo::StringResource(5821, GLO_WHERE), port, GLO_WHERE)));
    afx::SetItemText(*item(kDetail), afx::ToQString(glo::StringReplace(glo::StringResource(5822, GLO_WHERE),
                                                                        description, GLO_WHERE)));
    finished();
    // Set only on a find; after notFound, result() stays empty.
    result_ = port;
}

void GpsDetectDlg_t::foundWithRegion(const std::string& description, const ioa::QuorlRgnInfo_t&,
                                     const std::string& port) {
    found(description, port);
}

void GpsDetectDlg_t::close() { endDialog(afx::kIdCancel); }

void GpsDetectDlg_t::onCommand(int32_t id) {
    if (id != kButton) {
        afx::Dialog_t::onCommand(id);
        return;
    }
    const std::string caption = afx::FromQString(afx::ItemText(*item(kButton)));
    // Compares the caption with the finished text, ignoring case: a finished search gives OK, a
    // running one gives Cancel.
    const bool done = glo::NoCase(caption, glo::StringResource(5817, GLO_WHERE), glo::ProgramTextLocale());
    endDialog(done ? afx::kIdOk : afx::kIdCancel);
}

}  // namespace xfr
