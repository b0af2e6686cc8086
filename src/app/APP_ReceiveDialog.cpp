#include "app/APP_ReceiveDialog.h"

#include "app/APP_ReceiveThreadProc.h"

namespace app {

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
    workerParams_ = std::make_unique<ReceiveParams>(ReceiveParams{portName_, baudRate_, usbDevice_, imageInfo_, imageBits_});
    worker_ = std::make_unique<dio::Thread_t>(ReceiveThreadProc, windowHandle(), kCallMessage, workerParams_.get());
    return result;
}

void ReceiveDialog_t::stopWorker() {
    // Sets the worker's terminate event and waits up to 3000 ms for it to end.
    worker_.reset();
}

}  // namespace app
