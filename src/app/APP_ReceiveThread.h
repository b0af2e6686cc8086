// One screen capture, run on its own worker thread: open the link, learn the unit, raise the
// line speed, ask for the screen, assemble the records, build the bitmap and hand it over. It
// reaches the dialogs only through their interfaces (proxies on a real worker) and never lets
// an exception escape: a cancel ends quietly, a silent unit or one that another program is
// using gets a message, anything else goes to the fatal-error report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "err/ERR_FatalDialog.h"
#include "glo/GLO_Optional.h"
#include "thr/THR_Progress.h"
#include "xfr/XFR_MessageBoxIntf.h"
#include "xfr/XFR_ProgressDlgIntf.h"

namespace ios {
class SerialLink_t;
}

namespace app {

struct ReceiveParams {
    glo::Optional_t<std::string> portName;   // a serial capture
    glo::Optional_t<uint32_t> baudRate;      // its speed for the transfer
    glo::Optional_t<std::string> usbDevice;  // a USB capture
    std::vector<uint8_t>& imageInfo;         // receives the bitmap information block
    std::vector<uint8_t>& imageBits;         // receives the pixel rows
};

extern const char* const kUnsupportedUnitText;
extern const char* const kSerialNotRespondingText;
extern const char* const kUsbNotRespondingText;
extern const char* const kBaudResetText;
// A unit that another program is using, named by its device path.
std::string UnitBusyText(const std::string& unit);

// Runs a capture worker's work and ends it the way every capture ends: a cancel quietly, a silent
// unit with the not-responding text of its kind of link, anything else in the fatal-error report,
// then the progress dialog closed (unless it is closing already). Never raises.
void RunCaptureWork(const std::function<void()>& work, bool overUsb, xfr::ProgressDlgIntf_t& progressDialog,
                    xfr::MessageBoxIntf_t& messageBox, err::FatalDialogIntf_t& fatalDialog) noexcept;

class ReceiveThread_t {
public:
    // Forwards the counter's percentage to the progress dialog.
    class Progress_t : public thr::Progress_t {
    public:
        explicit Progress_t(xfr::ProgressDlgIntf_t& dialog) : dialog_(dialog) {}

    protected:
        void changed() override {
            dialog_.setCount(position(), total());
            dialog_.setPos(percentage());
        }

    private:
        xfr::ProgressDlgIntf_t& dialog_;
    };

    ReceiveThread_t(int terminateEvent, xfr::ProgressDlgIntf_t& progressDialog, xfr::MessageBoxIntf_t& messageBox,
                    err::FatalDialogIntf_t& fatalDialog, const ReceiveParams& params);

    // The whole transaction; never raises.
    void run() noexcept;

    // Called with a new serial link before it is used; lets tests shorten its waits.
    void setSerialLinkHook(std::function<void(ios::SerialLink_t&)> hook) { serialLinkHook_ = std::move(hook); }

private:
    void transaction();

    int terminateEvent_;
    xfr::ProgressDlgIntf_t& progressDialog_;
    xfr::MessageBoxIntf_t& messageBox_;
    err::FatalDialogIntf_t& fatalDialog_;
    Progress_t progress_;
    glo::Optional_t<std::string> portName_;
    glo::Optional_t<uint32_t> baudRate_;
    glo::Optional_t<std::string> usbDevice_;
    std::vector<uint8_t>& imageInfo_;
    std::vector<uint8_t>& imageBits_;
    std::function<void(ios::SerialLink_t&)> serialLinkHook_;
};

}  // namespace app
