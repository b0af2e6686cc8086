#include "app/APP_ReceiveThread.h"

#include <memory>

#include "app/APP_CaptureSession.h"
#include "dio/DIO_Exception.h"
#include "iol/IOL_Exception.h"
#include "iol/IOL_Link.h"
#include "iou/IOU_Exception.h"
#include "thr/THR_Event.h"
#include "win/WIN_Error.h"
#include "win/WIN_StructuredException.h"

namespace app {

const char* const kUnsupportedUnitText = "Your unit does not support screen download.";
const char* const kSerialNotRespondingText =
    "The GPS is not responding. Please ensure the following and try again:\n\n"
    "1. The GPS's Interface option is set to TOLVAN or Host mode.\n"
    "2. The cable is connected to the correct serial port.\n"
    "3. The GPS is turned on.";
const char* const kUsbNotRespondingText =
    "The GPS is not responding. Please ensure the following and try again:\n\n"
    "1. The GPS is turned on.\n"
    "2. The cable is connected to your computer.\n";
const char* const kBaudResetText =
    "There was an error resetting the baud rate on your unit.\nPlease restart your unit in order to reset the "
    "baud rate.";

std::string UnitBusyText(const std::string& unit) {
    return "The GPS unit " + unit + " is being used by another program. Close that program and try again.";
}

// A unit may send the largest screen in one data record (its type field and offset, then the
// image): the links take packets up to that size.
static_assert(kMaxImageBytes + 8 <= iol::kLargestPayload);

namespace {

constexpr const char* kModule = "ReceiveThread";

// Ends the transaction early without an error: the unit cannot do it and has been told so.
struct Declined {};

}  // namespace

ReceiveThread_t::ReceiveThread_t(int terminateEvent, xfr::ProgressDlgIntf_t& progressDialog,
                                 xfr::MessageBoxIntf_t& messageBox, err::FatalDialogIntf_t& fatalDialog,
                                 const ReceiveParams& params)
    : terminateEvent_(terminateEvent),
      progressDialog_(progressDialog),
      messageBox_(messageBox),
      fatalDialog_(fatalDialog),
      progress_(progressDialog),
      portName_(params.portName),
      baudRate_(params.baudRate),
      usbDevice_(params.usbDevice),
      imageInfo_(params.imageInfo),
      imageBits_(params.imageBits) {}

void ReceiveThread_t::run() noexcept {
    RunCaptureWork([this] { transaction(); }, usbDevice_.present() && !portName_.present(), progressDialog_,
                   messageBox_, fatalDialog_);
}

void RunCaptureWork(const std::function<void()>& work, bool overUsb, xfr::ProgressDlgIntf_t& progressDialog,
                    xfr::MessageBoxIntf_t& messageBox, err::FatalDialogIntf_t& fatalDialog) noexcept {
    // Each handler's report may fail in turn; then the worker just ends.
    try {
        try {
            work();
        } catch (const Declined&) {
        } catch (const dio::ExitThread_t&) {
            progressDialog.close();
        } catch (const glo::Terminate_t&) {
            // The dialog is closing; nothing to say.
        } catch (const iol::Timeout_t&) {
            messageBox.show(overUsb ? kUsbNotRespondingText : kSerialNotRespondingText, 0, 0);
            progressDialog.close();
        } catch (const iou::UnitBusy_t& e) {
            // Not a failure of this program: the user can free the unit.
            messageBox.show(UnitBusyText(e.devicePath), 0, 0);
            progressDialog.close();
        } catch (const dio::Exception_t& e) {
            // The way to the window thread is broken: report from here.
            err::FatalDialog_t report(e);
        } catch (const glo::Exception_t& e) {
            fatalDialog.report(e.file, e.line, e.what());
            progressDialog.close();
        } catch (const win::StructuredException_t& e) {
            fatalDialog.report(kModule, 450, e.what());
            progressDialog.close();
        } catch (const std::exception& e) {
            fatalDialog.report(kModule, 459, e.what());
            progressDialog.close();
        } catch (...) {
            fatalDialog.report(kModule, 468, "Unknown error");
            progressDialog.close();
        }
    } catch (...) {
    }
}

void ReceiveThread_t::transaction() {
    std::unique_ptr<CaptureSession_t> session;
    try {
        session = std::make_unique<CaptureSession_t>(terminateEvent_, CaptureSession_t::Connection{portName_, baudRate_, usbDevice_},
                                                     serialLinkHook_);
    } catch (const UnsupportedUnit_t&) {
        messageBox_.show(kUnsupportedUnitText, 0, 0);
        progressDialog_.close();
        throw Declined{};
    }

    progressDialog_.disableCancel();  // from here on the unit is committed to the transfer

    Bitmap_t bitmap = session->takeScreen(
        progress_, [this] { progressDialog_.setItemText(xfr::kProgressTextItem, "Receiving bitmap..."); });
    imageInfo_ = std::move(bitmap.info);
    imageBits_ = std::move(bitmap.bits);

    try {
        session->close();
    } catch (...) {
        messageBox_.show(kBaudResetText, 0, 0);
    }

    const bool cancelled = thr::WaitForAny({thr::Waitable::EventHandle(terminateEvent_)}, 0).has_value();
    if (!cancelled) {
        progressDialog_.finish();
        progressDialog_.close();
    }
}

}  // namespace app
