// The link over a serial port. Every data frame sent waits for its ACK (retransmitted on NAK,
// on a bad block and on time-out); every data frame received is ACKed at once and every bad
// block NAKed. No thread of its own: all work happens on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "ios/IOS_Framing.h"
#include "iol/IOL_Link.h"
#include "iol/IOL_LongPackets.h"
#include "spo/SPO_SerialPort.h"

namespace ios {

// Long packets: fragments and their confirmations.
constexpr uint16_t kFirstFragmentId = 123;
constexpr uint16_t kNextFragmentId = 124;
constexpr uint16_t kConfirmationId = 125;
constexpr uint16_t kRejectionId = 126;
constexpr std::size_t kFirstFragmentData = 249;
constexpr std::size_t kNextFragmentData = 254;

// The waits of a baud-rate change. Production code keeps the defaults.
struct BaudTiming {
    uint32_t probeTimeout = 300;
    uint32_t giveUpAfter = 5000;
    uint32_t settleDelay = 5500;
    uint32_t switchDelayDividend = 140000;  // switch delay = this / current rate, in ms
};

// The steps of a rate change, for whoever shows the user what the line is doing.
enum class RateStep {
    Asking,       // the rate is being asked of the unit
    Trying,       // the line runs at the rate and is being probed
    FallingBack,  // the probes failed; the lower rate is being asked for
    GivingUp,     // back to the base rate for good
};

class SerialLink_t : public iol::Link_t, public iol::LongPackets_t {
public:
    SerialLink_t(int callerCancelEvent, const std::string& portName, uint32_t baudRate);
    ~SerialLink_t() override = default;

    void receiveFrame(iol::Frame_t& frame, uint32_t timeout) override;
    void sendFrame(const iol::Frame_t& frame, uint32_t timeout) override;

    void enableLongPackets(bool enable) override { longPacketsEnabled_ = enable; }
    bool longPacketsEnabled() const { return longPacketsEnabled_; }

    // Negotiates a faster (or slower) line with the receiver, probing the new rate and falling
    // back to lower rates, then 9600, when the probes fail.
    void changeBaudRate(uint32_t requested);
    uint32_t currentBaudRate() const { return port_.getBaudRate(); }
    const std::set<uint32_t>& supportedRates() const { return supportedRates_; }
    // The supported rate within 2.5 % of the given one, else 9600.
    uint32_t nearestSupportedRate(uint32_t rate) const;
    const std::string& portName() const { return portName_; }

    // Called on the link's thread at each step of changeBaudRate; must not call the link.
    void setRateObserver(std::function<void(RateStep step, uint32_t rate)> observer) {
        rateObserver_ = std::move(observer);
    }

    // Shorter waits for tests.
    void setBaudTimingForTests(const BaudTiming& timing) { timing_ = timing; }

private:
    void acknowledgedSend(const iol::Frame_t& frame, uint32_t timeout);
    iol::Frame_t receiveWithAck(uint32_t timeout);

    void sendLongFrame(const iol::Frame_t& frame, uint32_t timeout);
    void awaitConfirmation(uint16_t kind, uint16_t id, uint8_t sequence, uint32_t timeout);
    iol::Frame_t receiveLongFrame(const iol::Frame_t& first, uint32_t timeout);
    void sendFragmentAnswer(uint16_t answerId, uint16_t kind, uint16_t id, uint8_t sequence, uint32_t timeout);

    void switchPortTo(uint32_t rate);
    uint32_t fallBack(uint32_t rate);
    void tell(RateStep step, uint32_t rate) const {
        if (rateObserver_) rateObserver_(step, rate);
    }

    spo::SerialPort_t port_;
    Transmitter_t transmitter_;
    Receiver_t receiver_;
    bool longPacketsEnabled_ = false;
    std::set<uint32_t> supportedRates_;
    std::string portName_;
    BaudTiming timing_;
    std::function<void(RateStep, uint32_t)> rateObserver_;
};

}  // namespace ios
