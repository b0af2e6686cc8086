// Measured run (not a test): a whole capture against the simulated receiver, paced at the line
// rate. The ratio is the wall time divided by the time the unit's bytes need on the wire (10
// bits a byte, each frame at the rate the line had then): the line is full duplex, so the
// program's ACKs overlap the unit's frames, and no capture can go below 1.00, a unit that never
// stops sending. Beside it, the program's own share: how long the unit waited for the program's
// answers (its ACKs, requests and the pauses of a rate change).
//
//   bench_capture [MODEL RATE]...     default: 1500 115200, 200 115200, 200 9600
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "SIM_SerialReceiver.h"
#include "app/APP_ReceiveThread.h"
#include "thr/THR_Event.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Quiet : xfr::ProgressDlgIntf_t, xfr::MessageBoxIntf_t, err::FatalDialogIntf_t {
    void setItemText(int32_t, const std::string&) override {}
    void setPos(int32_t) override {}
    void setTitle(const std::string&) override {}
    void hideBar() override {}
    void disableCancel() override {}
    void enableCancel() override {}
    void finish() override { finished = true; }
    void close() override {}
    int32_t show(const std::string& text, uint32_t, uint32_t) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return 1;
    }
    void showNoWait(const std::string& text, uint32_t s, uint32_t h) override { show(text, s, h); }
    void report(const std::string& file, int32_t line, const std::string& message) override {
        std::fprintf(stderr, "failure %s:%d %s\n", file.c_str(), line, message.c_str());
    }
    bool finished = false;
};

// Bytes of the frame on the wire: DLE, id, size, data, checksum (each 0x10 doubled), DLE, ETX.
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

double WireSeconds(const std::vector<sim::FrameRecord>& frames) {
    double seconds = 0;
    for (const auto& frame : frames)
        if (frame.fault != sim::FrameFault::Dropped) seconds += 10.0 * WireBytes(frame.id, frame.payload) / frame.rate;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<uint16_t, uint32_t>> runs = {{1500, 115200}, {200, 115200}, {200, 9600}};
    if (argc > 2) {
        runs.clear();
        for (int i = 1; i + 1 < argc; i += 2)
            runs.emplace_back(static_cast<uint16_t>(std::atoi(argv[i])), static_cast<uint32_t>(std::atol(argv[i + 1])));
    }
    for (auto [model, rate] : runs) {
        sim::ReceiverConfig config;
        config.productId = model;
        sim::SerialReceiver_t unit(config);
        Quiet dialogs;
        thr::Event_t cancel(true, false);
        std::vector<uint8_t> info, bits;
        app::ReceiveParams params{unit.slavePath(), rate, {}, info, bits};
        app::ReceiveThread_t worker(cancel.handle(), dialogs, dialogs, dialogs, params);
        const auto start = Clock::now();
        std::thread thread([&] { worker.run(); });
        thread.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const auto record = unit.record();
        const double wire = WireSeconds(record.sent);
        const double waited = record.waitedForProgramUs / 1e6;
        std::printf("model %u at %u baud: %s, wall %.2f s, unit's bytes on the wire %.2f s, ratio %.3f; "
                    "the unit waited %.2f s (%.1f %%) for the program\n",
                    unsigned{model}, rate, dialogs.finished ? "captured" : "FAILED", wall, wire, wall / wire, waited,
                    100 * waited / wall);
    }
    return 0;
}
