// The progress dialog of one capture: it starts the capture worker when it opens and stops it
// when it ends. It ends with 1 when the worker delivered a picture into the two vectors, else 2.
#pragma once

#include <memory>

#include "app/APP_ReceiveThread.h"
#include "dio/DIO_Thread.h"
#include "xfr/XFR_ProgressDlg.h"

namespace app {

class ReceiveDialog_t : public xfr::ProgressDlg_t {
public:
    // The application's first private message: the worker's calls arrive as it.
    static constexpr uint32_t kCallMessage = 32769;

    explicit ReceiveDialog_t(const ReceiveParams& params, QWidget* parent = nullptr);
    ~ReceiveDialog_t() override;

    bool workerRunning() const { return worker_ != nullptr && !worker_->ended(); }

protected:
    bool onInitDialog() override;
    void stopWorker() override;

private:
    std::unique_ptr<dio::Thread_t> worker_;
    glo::Optional_t<std::string> portName_;
    glo::Optional_t<uint32_t> baudRate_;
    glo::Optional_t<std::string> usbDevice_;
    std::vector<uint8_t>& imageInfo_;
    std::vector<uint8_t>& imageBits_;
    std::unique_ptr<ReceiveParams> workerParams_;  // what the worker reads; kept until it ends
};

}  // namespace app
