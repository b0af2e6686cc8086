#include "app/APP_ReceiveDialog.h"

#include "app/APP_ReceiveThreadProc.h"

namespace app {

struct ReceiveDialog_t::WorkerRecord_t {
    WorkerRecord_t(const glo::Optional_t<std::string>& port, const glo::Optional_t<uint32_t>& baud,
                   const glo::Optional_t<std::string>& device)
        : params{port, baud, device, info, bits} {}

    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
    ReceiveParams params;  // refers to the two vectors above
};

ReceiveDialog_t::ReceiveDialog_t(const ReceiveParams& params, QWidget* parent)
    : xfr::ProgressDlg_t(parent, 0, false),
      portName_(params.portName),
      baudRate_(params.baudRate),
      usbDevice_(params.usbDevice),
      imageInfo_(params.imageInfo),
      imageBits_(params.imageBits) {}

ReceiveDialog_t::~ReceiveDialog_t() { stopWorker(); }

bool ReceiveDialog_t::onInitDialog() {
    const bool result = xfr::ProgressDlg_t::onInitDialog();
    setTitle("Progress");
    stopWorker();
    record_ = std::make_shared<WorkerRecord_t>(portName_, baudRate_, usbDevice_);
    // The start record's value is the parameters; the record around them is what it keeps alive.
    worker_ = std::make_unique<dio::Thread_t>(ReceiveThreadProc, windowHandle(), kCallMessage,
                                              std::shared_ptr<void>(record_, &record_->params));
    return result;
}

void ReceiveDialog_t::finish() {
    // The worker is blocked in this call and has written its picture before making it.
    if (record_) {
        imageInfo_ = std::move(record_->info);
        imageBits_ = std::move(record_->bits);
    }
    xfr::ProgressDlg_t::finish();
}

void ReceiveDialog_t::stopWorker() {
    // Sets the worker's terminate event and waits up to 3000 ms for it to end.
    worker_.reset();
}

}  // namespace app
