#include "app/APP_LiveView.h"

#include <chrono>
#include <deque>

#include <QCoreApplication>

#include "app/APP_BitmapImage.h"
#include "app/APP_ReceiveThread.h"
#include "dio/DIO_Exception.h"
#include "dio/DIO_RefKey.h"
#include "dio/DIO_Reference.h"
#include "drv/DRV_Discovery.h"
#include "err/ERR_FatalDialogProxy.h"
#include "iol/IOL_Exception.h"
#include "iou/IOU_Exception.h"
#include "win/WIN_StructuredException.h"
#include "xfr/XFR_Proxies.h"

namespace app {

namespace {

constexpr const char* kModule = "LiveView";
// The rate shown is that of the last few screens, so that it follows a change of picture size.
constexpr size_t kRateScreens = 8;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The progress of the screen on its way, for the status line.
class LiveProgress_t : public thr::Progress_t {
public:
    explicit LiveProgress_t(LiveMailbox_t& mailbox) : mailbox_(mailbox) {}

protected:
    void changed() override { mailbox_.progress(position(), total()); }

private:
    LiveMailbox_t& mailbox_;
};

// The live view has no progress dialog; what a capture tells its dialog has no place here.
class NoProgressDlg_t : public xfr::ProgressDlgIntf_t {
public:
    void setItemText(int32_t, const std::string&) override {}
    void setPos(int32_t) override {}
    void setTitle(const std::string&) override {}
    void hideBar() override {}
    void disableCancel() override {}
    void enableCancel() override {}
    void finish() override {}
    void close() override {}
};

// A failure ends the view before the user is told of it, and is told only by the side that
// ended the view: once the window has ended it (a unit pulled out), the worker says nothing.
class EndingMessageBox_t : public xfr::MessageBoxIntf_t {
public:
    EndingMessageBox_t(xfr::MessageBoxIntf_t& box, LiveMailbox_t& mailbox) : box_(box), mailbox_(mailbox) {}
    int32_t show(const std::string& text, uint32_t style, uint32_t helpId) override {
        if (!mailbox_.end()) return 0;
        return box_.show(text, style, helpId);
    }
    void showNoWait(const std::string& text, uint32_t style, uint32_t helpId) override {
        if (mailbox_.end()) box_.showNoWait(text, style, helpId);
    }

private:
    xfr::MessageBoxIntf_t& box_;
    LiveMailbox_t& mailbox_;
};

class EndingFatalDialog_t : public err::FatalDialogIntf_t {
public:
    EndingFatalDialog_t(err::FatalDialogIntf_t& dialog, LiveMailbox_t& mailbox) : dialog_(dialog), mailbox_(mailbox) {}
    void report(const std::string& file, int32_t line, const std::string& message) override {
        mailbox_.end();
        dialog_.report(file, line, message);
    }

private:
    err::FatalDialogIntf_t& dialog_;
    LiveMailbox_t& mailbox_;
};

bool UnitGone(const std::string& devicePath) {
    try {
        for (const auto& path : drv::AttachedDevicePaths())
            if (path == devicePath) return false;
        return true;
    } catch (...) {
        return false;  // cannot tell: the failure speaks for itself
    }
}

void RunLive(LiveJob_t& job, int cancelEvent, thr::Progress_t& progress, xfr::ProgressDlgIntf_t& progressDialog,
             xfr::MessageBoxIntf_t& messageBox) {
    ScreenSeries_t series(cancelEvent, job.connection, 0, job.control, progress, progressDialog, messageBox);
    std::deque<double> times;  // the start of the first screen, then the end of each
    ScreenSeries_t::Steps steps;
    steps.beforeScreen = [&](uint64_t number, CaptureSession_t&) {
        if (number == 1) {
            job.mailbox.opened();
            times.push_back(Now());
        }
        return true;
    };
    steps.screen = [&](uint64_t, Bitmap_t& screen) {
        QImage image = BitmapImage(screen.info, screen.bits, kModule, __LINE__);
        times.push_back(Now());
        if (times.size() > kRateScreens + 1) times.pop_front();
        const double span = times.back() - times.front();
        const double rate = span > 0 ? static_cast<double>(times.size() - 1) / span : 0;
        job.mailbox.deliver({std::move(screen.info), std::move(screen.bits), std::move(image)}, rate);
        return true;
    };
    try {
        series.run(steps);
    } catch (const glo::Terminate_t&) {
        throw;
    } catch (const iol::Timeout_t&) {
        throw;
    } catch (const iou::UnitBusy_t&) {
        throw;
    } catch (const dio::Exception_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        // A unit pulled out breaks its link in whatever way the driver sees it go; to the user it
        // is a unit that stopped answering, never a fault of the program.
        if (job.overUsb && UnitGone(*job.connection.usbDevice)) throw iol::Timeout_t(kModule, __LINE__);
        throw;
    }
}

}  // namespace

QEvent::Type LiveNoticeEvent::Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void LiveMailbox_t::opened() {
    std::lock_guard lock(mutex_);
    status_.opened = true;
    notify();
}

void LiveMailbox_t::deliver(Frame frame, double screensPerSecond) {
    std::lock_guard lock(mutex_);
    if (status_.over) return;
    if (frame_) ++status_.dropped;
    frame_ = std::move(frame);
    ++status_.screens;
    status_.screensPerSecond = screensPerSecond;
    status_.position = status_.total = 0;
    notify();
}

void LiveMailbox_t::progress(uint32_t position, uint32_t total) {
    std::lock_guard lock(mutex_);
    status_.position = position;
    status_.total = total;
    notify();
}

void LiveMailbox_t::finished() {
    std::lock_guard lock(mutex_);
    status_.finished = true;
    notify();
}

bool LiveMailbox_t::end() {
    std::lock_guard lock(mutex_);
    if (status_.over) return false;
    status_.over = true;
    notify();
    return true;
}

std::optional<LiveMailbox_t::Frame> LiveMailbox_t::collect(Status& status) {
    std::lock_guard lock(mutex_);
    noticePending_ = false;
    status = status_;
    std::optional<Frame> frame = std::move(frame_);
    frame_.reset();
    return frame;
}

LiveMailbox_t::Status LiveMailbox_t::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void LiveMailbox_t::detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

void LiveMailbox_t::notify() {
    // Under the lock: the window detaches under it before it goes.
    if (noticePending_ || window_ == nullptr) return;
    noticePending_ = true;
    QCoreApplication::postEvent(window_, new LiveNoticeEvent());
}

unsigned LiveThreadProc(dio::Thread_t::StartRecord_t& start) {
    win::InstallStructuredExceptionTranslator();
    auto& job = *static_cast<LiveJob_t*>(start.value);
    {
        dio::RemoteReference_t boxRef({dio::kMessageBoxInterface, dio::kInstance}, &start.accessPoint);
        dio::RemoteReference_t fatalRef({dio::kFatalDialogInterface, dio::kInstance}, &start.accessPoint);
        xfr::ProxyMessageBox_t boxProxy{&boxRef};
        err::ProxyFatalDialog_t fatalProxy{&fatalRef};
        EndingMessageBox_t box(boxProxy, job.mailbox);
        EndingFatalDialog_t fatal(fatalProxy, job.mailbox);
        NoProgressDlg_t progressDialog;
        LiveProgress_t progress(job.mailbox);
        RunCaptureWork(
            [&] { RunLive(job, start.accessPoint.terminateEvent(), progress, progressDialog, box); }, job.overUsb,
            progressDialog, box, fatal);
    }
    job.mailbox.end();
    job.mailbox.finished();
    return 0;
}

}  // namespace app
