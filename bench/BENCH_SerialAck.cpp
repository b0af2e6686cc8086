// Measured run (not a test): how fast the serial link answers a received frame with its ACK,
// and what waiting for a frame that never comes costs in CPU time.
//
// This program plays the receiver on a pseudo-terminal. For each of 1000 frames it notes the
// time its write of the frame's last byte returned and the time the first byte of the ACK
// arrived; the link under test runs receiveFrame on another thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "ios/IOS_Framing.h"
#include "ios/IOS_SerialLink.h"
#include "iol/IOL_Exception.h"
#include "spo/SPO_PseudoTerminal.h"
#include "thr/THR_Event.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 1000;

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

}  // namespace

int main() {
    spo::PseudoTerminal_t line;
    thr::Event_t cancel(true, false);
    thr::Event_t idle(true, false);
    ios::SerialLink_t link(cancel.handle(), line.slavePath(), 9600);

    int received = 0;
    std::thread program([&] {
        try {
            for (; received < kFrames; ++received) {
                iol::Frame_t frame;
                link.receiveFrame(frame, iol::kNoTimeout);
            }
        } catch (const glo::Terminate_t&) {
        }
    });

    ios::Transmitter_t encoder(nullptr);
    std::vector<double> turnaround;
    turnaround.reserve(kFrames);
    uint8_t buffer[256];
    for (int i = 0; i < kFrames; ++i) {
        const auto wire = encoder.encode(iol::Frame_t(77, std::vector<uint8_t>{1, 2, 3, 4, static_cast<uint8_t>(i)}));
        line.write(wire.data(), wire.size());
        const auto sent = Clock::now();
        size_t count = 0;
        if (line.read(buffer, 1, count, 2000, idle.handle()) != spo::PseudoTerminal_t::Data) {
            std::fprintf(stderr, "no ACK for frame %d\n", i);
            return 1;
        }
        turnaround.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        // The rest of the ACK (8 bytes in all).
        size_t rest = 7;
        while (rest > 0 && line.read(buffer, rest, count, 2000, idle.handle()) == spo::PseudoTerminal_t::Data)
            rest -= std::min(rest, count);
    }
    program.join();
    std::printf("ACK turnaround over %d frames: median %.0f us, 99th percentile %.0f us, max %.0f us\n", kFrames,
                Percentile(turnaround, 0.5), Percentile(turnaround, 0.99), Percentile(turnaround, 1.0));

    // Ten seconds of waiting for a frame that never comes.
    const std::clock_t cpuBefore = std::clock();
    const auto wallBefore = Clock::now();
    try {
        iol::Frame_t frame;
        link.receiveFrame(frame, 10000);
    } catch (const iol::Timeout_t&) {
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - wallBefore).count();
    std::printf("waiting %.0f ms for a frame that never came took %.2f ms of CPU time\n", wallMs, cpuMs);
    return 0;
}
