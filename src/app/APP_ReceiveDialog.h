// The progress dialog of one capture: it starts the capture worker when it opens and stops it
// when it ends. It ends with 1 when the worker delivered a picture into the two vectors, else 2.
// The worker writes into vectors of its own that live as long as it does (a worker let go after
// its stop may still be running when the caller's vectors are gone); they are handed to the
// caller's when the worker reports the picture complete.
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

    // The worker's picture is complete: it becomes the caller's.
    void finish() override;

protected:
    bool onInitDialog() override;
    void stopWorker() override;

private:
    struct WorkerRecord_t;

    std::unique_ptr<dio::Thread_t> worker_;
    glo::Optional_t<std::string> portName_;
    glo::Optional_t<uint32_t> baudRate_;
    glo::Optional_t<std::string> usbDevice_;
    std::vector<uint8_t>& imageInfo_;
    std::vector<uint8_t>& imageBits_;
    std::shared_ptr<WorkerRecord_t> record_;  // shared with the worker
};

}  // namespace app
