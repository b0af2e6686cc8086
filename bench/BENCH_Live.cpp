// Measured run (not a test): the live view against the simulated units, paced.
//
// Screens a second through the live view's own loop (app::ScreenSeries_t, each screen turned
// into its picture on the worker and left in a app::LiveMailbox_t, as the live worker does), over
// N screens after the first, so that opening the session does not count. Beside each, the ratio
// to what the link allows at all: the screen's own traffic from the unit divided into the link's
// bandwidth, counted from what the unit really sent.
//  - USB: the bulk-in bus packets of the screen's records (each read a packet per 64 bytes or
//    part, a read of no data one packet, the burst's closing read one more), 19 packets per 1 ms
//    frame. The data-available notice goes on the interrupt pipe beside it.
//  - serial: each frame as it goes on the line (DLE, id, size, data, checksum with every 0x10
//    doubled, DLE, ETX), 10 bits a byte, at the line rate. The link is stop-and-wait: the unit
//    sends a frame only once the one before is acknowledged, so the program's ACK of each record
//    and its screen command (with the unit's ACK of it) take their own time on the line between
//    the records, however fast both ends answer. The limit is the time of all of those frames
//    in turn; the records' time alone is printed beside (a bound even a program answering in
//    no time stays well below, by as much as the ACKs weigh against a small screen's few frames).
// Then the window side: the real main window, offscreen, in a live view over USB; from the end
// of the bus frame that carried a screen's last packet to that screen being painted in the
// window, and the window thread's own time for it (taking it from the mailbox, showing it,
// painting the window), at each zoom asked for (each pixel of the screen drawn as zoom × zoom
// pixels; the picture scrolls where the offscreen screen is too small for it).
//
//   bench_live [N [ZOOM...]]        default N: 30, zooms 1 and 4
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "afx/AFX_Resources.h"
#include "app/APP_BitmapImage.h"
#include "app/APP_LiveView.h"
#include "app/APP_MainDialog.h"
#include "app/APP_ReceiveThread.h"
#include "app/APP_ScreenSeries.h"
#include "drv/DRV_Device.h"
#include "err/ERR_ErrDlg.h"
#include "glo/GLO_ResourceHandle.h"
#include "xfr/XFR_CommSettingCtrlDlg.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kScreenRecordId = 69;
constexpr double kBusPacketsPerMs = 19;
constexpr size_t kBusPacketSize = 64;

struct Quiet : xfr::ProgressDlgIntf_t, xfr::MessageBoxIntf_t {
    void setItemText(int32_t, const std::string&) override {}
    void setPos(int32_t) override {}
    void setTitle(const std::string&) override {}
    void hideBar() override {}
    void disableCancel() override {}
    void enableCancel() override {}
    void finish() override {}
    void close() override {}
    int32_t show(const std::string& text, uint32_t, uint32_t) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return 1;
    }
    void showNoWait(const std::string& text, uint32_t s, uint32_t h) override { show(text, s, h); }
};

class NullProgress_t : public thr::Progress_t {
protected:
    void changed() override {}
};

// Runs count screens through the live view's loop; the end time of each screen.
// `afterFirst` runs once the first screen is in, outside the measured span.
std::vector<Clock::time_point> RunSeries(const app::CaptureSession_t::Connection& connection, uint64_t count,
                                         const std::function<void()>& afterFirst = {}) {
    thr::Event_t cancel(true, false);
    app::SeriesControl_t control(connection.portName.present());
    app::LiveMailbox_t mailbox(nullptr);
    NullProgress_t progress;
    Quiet quiet;
    std::vector<Clock::time_point> ends;
    app::ScreenSeries_t series(cancel.handle(), connection, count, control, progress, quiet, quiet);
    app::ScreenSeries_t::Steps steps;
    steps.screen = [&](uint64_t, app::Bitmap_t& screen) {
        QImage image = app::BitmapImage(screen.info, screen.bits, "BENCH_Live", __LINE__);
        ends.push_back(Clock::now());
        mailbox.deliver({std::move(screen.info), std::move(screen.bits), std::move(image)}, 0);
        app::LiveMailbox_t::Status status;
        mailbox.collect(status);
        if (ends.size() == 1 && afterFirst) {
            afterFirst();
            ends.back() = Clock::now();
        }
        return true;
    };
    series.run(steps);
    return ends;
}

// The screens' record packets as sent, screen by screen.
template <typename Packet, typename IsRecord>
std::vector<std::vector<const Packet*>> ByScreen(const std::vector<Packet>& sent,
                                                 const std::vector<std::shared_ptr<const sim::ScreenTransfer>>& screens,
                                                 IsRecord isRecord) {
    std::vector<std::vector<const Packet*>> out(screens.size());
    size_t screen = 0;
    for (const auto& packet : sent) {
        if (!isRecord(packet) || screen >= screens.size()) continue;
        out[screen].push_back(&packet);
        if (out[screen].size() == screens[screen]->records.size()) ++screen;
    }
    return out;
}

uint64_t BusPackets(size_t packetBytes) {
    uint64_t packets = 0;
    size_t left = packetBytes;
    for (;;) {
        const size_t read = std::min(drv::kMaxBulkTransfer, left);
        packets += std::max<uint64_t>(1, (read + kBusPacketSize - 1) / kBusPacketSize);
        left -= read;
        if (read < drv::kMaxBulkTransfer) return packets;
    }
}

double Span(const std::vector<Clock::time_point>& ends) {
    return std::chrono::duration<double>(ends.back() - ends.front()).count();
}

void Usb(uint16_t model, uint64_t n) {
    sim::UsbUnitConfig config;
    config.productId = model;
    sim::UsbUnit_t unit(config);
    app::CaptureSession_t::Connection connection;
    connection.usbDevice = unit.path();
    const auto ends = RunSeries(connection, n + 1);
    const auto record = unit.record();
    if (ends.size() != n + 1) return (void)std::printf("USB model %u: FAILED after %zu screens\n", model, ends.size());
    const auto screens = ByScreen(record.sent, record.screens, [](const sim::UsbPacketRecord& p) {
        return p.pipe == sim::UsbPacketRecord::Pipe::BulkIn && p.id == kScreenRecordId;
    });
    uint64_t packets = 0, bytes = 0;
    for (size_t s = 1; s < screens.size(); ++s) {
        for (const auto* p : screens[s]) {
            packets += BusPackets(sim::usb::kHeaderSize + p->data.size());
            bytes += sim::usb::kHeaderSize + p->data.size();
        }
        packets += 1;  // the burst's closing read
    }
    const double perScreenMs = packets / kBusPacketsPerMs / n;
    const double limit = 1000.0 / perScreenMs;
    const double achieved = n / Span(ends);
    const auto& first = *record.screens.front();
    std::printf("USB, model %u (%ux%u), paced: %.3f screens/s over %llu screens; a screen is %.0f bus packets "
                "(%.0f bytes with headers) = %.1f ms of bus, limit %.3f screens/s; ratio %.3f\n",
                model, first.expected.width, first.expected.height, achieved, static_cast<unsigned long long>(n),
                double(packets) / n, double(bytes) / n, perScreenMs, limit, achieved / limit);
}

size_t WireBytes(uint8_t id, const std::vector<uint8_t>& payload) {
    size_t bytes = 3;
    uint8_t sum = 0;
    auto count = [&](uint8_t b) {
        sum = static_cast<uint8_t>(sum + b);
        bytes += b == 0x10 ? 2 : 1;
    };
    count(id);
    count(static_cast<uint8_t>(payload.size()));
    for (uint8_t b : payload) count(b);
    const uint8_t checksum = static_cast<uint8_t>(0u - sum);
    bytes += checksum == 0x10 ? 2 : 1;
    return bytes;
}

void Serial(uint16_t model, uint32_t rate, uint64_t n) {
    sim::ReceiverConfig config;
    config.productId = model;
    sim::SerialReceiver_t unit(config);
    app::CaptureSession_t::Connection connection;
    connection.portName = unit.slavePath();
    connection.baudRate = rate;
    uint64_t waitedBefore = 0;
    const auto ends = RunSeries(connection, n + 1, [&] { waitedBefore = unit.record().waitedForProgramUs; });
    const auto record = unit.record();
    const double waitedMs = (record.waitedForProgramUs - waitedBefore) / 1000.0 / n;
    if (ends.size() != n + 1)
        return (void)std::printf("serial model %u: FAILED after %zu screens\n", model, ends.size());
    const auto screens = ByScreen(record.sent, record.screens, [](const sim::FrameRecord& f) {
        return f.id == kScreenRecordId && !f.repeated && f.fault == sim::FrameFault::None;
    });
    // Only the records: the unit's ACKs of the program's commands are counted apart.
    double seconds = 0, bytes = 0;
    for (size_t s = 1; s < screens.size(); ++s)
        for (const auto* f : screens[s]) {
            bytes += WireBytes(f->id, f->payload);
            seconds += 10.0 * WireBytes(f->id, f->payload) / f->rate;
        }
    // Everything the unit sent between the first screen's end and the last screen's end.
    const auto* from = screens[0].back();
    const auto* to = screens.back().back();
    double allBytes = 0;
    uint64_t retransmitted = 0;
    for (const auto* f = from + 1; f <= to; ++f) {
        if (f->fault == sim::FrameFault::Dropped) continue;
        allBytes += WireBytes(f->id, f->payload);
        if (f->repeated) ++retransmitted;
    }
    // The unit sends a frame only once the one before is acknowledged, so the program's ACKs and
    // its screen commands keep the unit's line idle for their own time on the wire at least.
    double programSeconds = 0;
    for (const auto& f : record.received)
        if (f.atMs > from->atMs && f.atMs <= to->atMs) programSeconds += 10.0 * WireBytes(f.id, f.payload) / f.rate;
    const double limit = n / (seconds + programSeconds + 10.0 * (allBytes - bytes) / rate);
    const double recordsLimit = n / seconds;
    const double achieved = n / Span(ends);
    const auto& first = *record.screens.front();
    std::printf("serial at %u baud, model %u (%ux%u): %.3f screens/s over %llu screens; a screen is %.0f bytes of "
                "records on the line (all the unit sent: %.0f, %llu repeated frames) and %.0f bytes of the program's "
                "ACKs and command, in turn: limit %.3f screens/s; ratio %.3f; a screen takes %.1f ms against %.1f ms "
                "of frames in turn, the unit's line stood idle waiting for the program %.1f ms of it; against the "
                "records alone (limit %.3f screens/s) the ratio is %.3f\n",
                rate, model, first.expected.width, first.expected.height, achieved, static_cast<unsigned long long>(n),
                bytes / n, allBytes / n, static_cast<unsigned long long>(retransmitted),
                programSeconds * rate / 10.0 / n, limit, achieved / limit, 1000 / achieved, 1000 / limit, waitedMs,
                recordsLimit, achieved / recordsLimit);
}

// The main window, timing its handling of the live view's notices.
class MeasuredWindow_t : public app::MainDialog_t {
public:
    struct Shown {
        uint64_t screen;  // from 1
        Clock::time_point at;
        double windowMs;
    };
    std::vector<Shown> shown;
    uint64_t unpainted = 0;  // screens taken whose picture was not painted before the time was read

protected:
    bool event(QEvent* e) override {
        if (e->type() != app::LiveNoticeEvent::Type()) return MainDialog_t::event(e);
        if (!watching_) {
            item(kPicture)->installEventFilter(this);
            watching_ = true;
        }
        const uint64_t before = liveScreens();
        const uint64_t paintsBefore = paints_;
        const auto start = Clock::now();
        const bool result = MainDialog_t::event(e);
        // Shown: laid out and painted now, as the event loop would do next, and only what the
        // screen changed, as there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const auto end = Clock::now();
        if (liveScreens() != before && hasPicture()) {
            shown.push_back({liveScreens(), end, std::chrono::duration<double, std::milli>(end - start).count()});
            if (paints_ == paintsBefore) ++unpainted;
        }
        return result;
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints_;
        return MainDialog_t::eventFilter(watched, e);
    }

private:
    bool watching_ = false;
    uint64_t paints_ = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Window(uint64_t n, int zoom) {
    const auto beforeUnit = Clock::now();
    sim::UsbUnitConfig config;
    config.productId = 1500;
    sim::UsbUnit_t unit(config);
    const auto afterUnit = Clock::now();
    MeasuredWindow_t window;
    window.panel().setPortSource([] { return std::vector<std::string>{}; });
    bool ok = false;
    QTimer::singleShot(0, &window, [&] {
        window.setZoom(zoom);
        qobject_cast<QAbstractButton*>(window.panel().item(xfr::CommSettingCtrlDlg_t::kUsbRadio))->click();
        auto* units = qobject_cast<QComboBox*>(window.panel().item(xfr::CommSettingCtrlDlg_t::kUnitList));
        QElapsedTimer timer;
        timer.start();
        while (!(units->count() == 1 && window.panel().selectedUnit().present()) && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        window.startLive();
        while (window.liveScreens() < n + 1 && timer.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ok = window.liveScreens() >= n + 1;
        window.stopLive();
        while (window.live() && timer.elapsed() < 130000) QApplication::processEvents(QEventLoop::AllEvents, 10);
        window.endDialog(afx::kIdCancel);
    });
    window.doModal();
    const auto record = unit.record();
    const auto screens = ByScreen(record.sent, record.screens, [](const sim::UsbPacketRecord& p) {
        return p.pipe == sim::UsbPacketRecord::Pipe::BulkIn && p.id == kScreenRecordId;
    });
    // The unit's clock starts between the two readings; a packet's time is the whole
    // milliseconds after it, taken as it went, so the last byte was on the bus no later than this.
    const auto unitStart = beforeUnit + (afterUnit - beforeUnit) / 2;
    std::vector<double> latency, windowMs;
    for (const auto& s : window.shown) {
        if (s.screen < 2 || s.screen > screens.size() || screens[s.screen - 1].empty()) continue;
        const auto lastByte = unitStart + std::chrono::milliseconds(screens[s.screen - 1].back()->atMs);
        latency.push_back(std::chrono::duration<double, std::milli>(s.at - lastByte).count());
        windowMs.push_back(s.windowMs);
    }
    std::printf("window, USB model 1500 live, offscreen, zoom %dx: %s, %zu screens shown of %llu delivered (%llu dropped); "
                "%llu not painted; last byte to painted: median %.2f ms, max %.2f ms (the unit's clock read to +-%.2f ms, "
                "its packet times in whole ms); window thread per screen: median %.3f ms, max %.3f ms\n",
                window.zoom(), ok && window.unpainted == 0 ? "ran" : "FAILED", latency.size(),
                static_cast<unsigned long long>(window.liveScreens()), static_cast<unsigned long long>(window.liveDropped()),
                static_cast<unsigned long long>(window.unpainted), Median(latency),
                latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end()),
                std::chrono::duration<double, std::milli>(afterUnit - beforeUnit).count() / 2, Median(windowMs),
                windowMs.empty() ? 0 : *std::max_element(windowMs.begin(), windowMs.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 30;
    QApplication app(argc, argv);
    glo::ResourceHandle();
    afx::SetResourceHandle();
    err::InstallErrorDialog();
    Usb(1500, n);
    Serial(310, 115200, n);
    std::vector<int> zooms;
    for (int i = 2; i < argc; ++i) zooms.push_back(std::atoi(argv[i]));
    if (zooms.empty()) zooms = {1, 4};
    for (const int zoom : zooms) Window(n, zoom);
    return 0;
}
