// Moving the line to another speed, agreed with the receiver and proved by probes at the new
// speed; when the probes fail, step down and finally return to 9600.
#include <iterator>

#include "ios/IOS_BaudPackets.h"
#include "ios/IOS_SerialLink.h"
#include "iol/IOL_Exception.h"
#include "thr/THR_Deadline.h"
#include "thr/THR_Delay.h"

namespace ios {
namespace {

constexpr uint32_t kBaseRate = 9600;
constexpr int kProbesNeeded = 2;
constexpr int kFailuresToGiveUp = 3;
constexpr double kRateTolerance = 0.025;

// A command packet that asks nothing of the receiver but its ACK.
iol::Frame_t ProbeFrame() { return iol::Frame_t(10, std::vector<uint8_t>{58, 0}); }

}  // namespace

uint32_t SerialLink_t::nearestSupportedRate(uint32_t rate) const {
    uint32_t nearest = 0;
    uint64_t bestDistance = UINT64_MAX;
    for (uint32_t candidate : supportedRates_) {  // ascending: a tie keeps the lower rate
        const uint64_t distance = candidate > rate ? uint64_t{candidate} - rate : uint64_t{rate} - candidate;
        if (distance < bestDistance) {
            bestDistance = distance;
            nearest = candidate;
        }
    }
    return static_cast<double>(bestDistance) / nearest <= kRateTolerance ? nearest : kBaseRate;
}

void SerialLink_t::switchPortTo(uint32_t rate) {
    const uint32_t current = port_.getBaudRate();
    // Lets the last frame (our ACK) leave at the old speed before the line changes.
    thr::delay(timing_.switchDelayDividend / (current == 0 ? 1 : current), cancelEvent());
    port_.setBaudRate(rate);
}

uint32_t SerialLink_t::fallBack(uint32_t rate) {
    const auto found = supportedRates_.find(rate);
    glo::Check(found != supportedRates_.end(), GLO_WHERE);
    thr::delay(timing_.settleDelay, cancelEvent());
    switchPortTo(kBaseRate);
    const uint32_t lower = found == supportedRates_.begin() ? rate : *std::prev(found);
    tell(RateStep::FallingBack, lower);
    sendPacket(BaudRqst_t(lower), defaultTimeout);
    BaudAcpt_t accepted;
    receivePacket(accepted, defaultTimeout);
    return nearestSupportedRate(accepted.rate);
}

void SerialLink_t::changeBaudRate(uint32_t requested) {
    const uint32_t current = port_.getBaudRate();
    BaudAcpt_t accepted;
    tell(RateStep::Asking, requested);
    try {
        sendPacket(BaudRqst_t(requested), defaultTimeout);
        receivePacket(accepted, defaultTimeout);
    } catch (const iol::Timeout_t&) {
        return;  // a unit that does not change rates keeps the current one
    }
    uint32_t rate = nearestSupportedRate(accepted.rate);
    if (rate == current) return;
    switchPortTo(rate);
    tell(RateStep::Trying, rate);

    thr::Deadline_t stopwatch(timing_.giveUpAfter);
    int failures = 0;
    int probes = 0;
    while (probes < kProbesNeeded) {
        try {
            sendFrame(ProbeFrame(), timing_.probeTimeout);
            ++probes;
        } catch (const glo::CommunicationsError_t&) {
            ++failures;
            if (stopwatch.expired() || failures == kFailuresToGiveUp) {
                tell(RateStep::GivingUp, kBaseRate);
                thr::delay(timing_.settleDelay, cancelEvent());
                switchPortTo(kBaseRate);
                return;
            }
            rate = fallBack(rate);
            switchPortTo(rate);
            tell(RateStep::Trying, rate);
            stopwatch = thr::Deadline_t(timing_.giveUpAfter);
            if (rate == kBaseRate) return;
            probes = 0;
        }
    }
}

}  // namespace ios
