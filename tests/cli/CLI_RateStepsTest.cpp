// The steps of a rate change that the status line shows, as the serial link tells them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SIM_SerialReceiver.h"
#include "ios/IOS_SerialLink.h"
#include "thr/THR_Event.h"

namespace {

using Steps = std::vector<std::pair<ios::RateStep, uint32_t>>;

// Makes one baud change against a simulated unit and returns every step the link reports, in
// order.
Steps StepsOfAChangeTo(uint32_t requested, uint32_t failAbove) {
    sim::ReceiverConfig config;
    config.paced = false;
    config.rates.failAbove = failAbove;
    sim::SerialReceiver_t unit(config);
    const thr::Event_t cancel(true, false);
    ios::SerialLink_t link(cancel.handle(), unit.slavePath(), 9600);
    // These test timings replace the link's own, bounding how long a rate that gets no answer is
    // tried.
    link.setBaudTimingForTests({.probeTimeout = 300, .giveUpAfter = 5000, .settleDelay = 50, .switchDelayDividend = 140000});
    Steps steps;
    // The observer appends to steps by reference, and steps is returned right after
    // changeBaudRate. So the test expects every step to be reported before that call returns.
    link.setRateObserver([&steps](ios::RateStep step, uint32_t rate) { steps.emplace_back(step, rate); });
    link.changeBaudRate(requested);
    return steps;
}

TEST(RateSteps, AskedTriedAndFallenBack) {
    // With failAbove 0 the change succeeds: the link only asks for 57600 and tries it.
    EXPECT_EQ(StepsOfAChangeTo(57600, 0),
              (Steps{{ios::RateStep::Asking, 57600}, {ios::RateStep::Trying, 57600}}));
    // With failAbove 38400 the try at 57600 fails. The link reports falling back to 38400 and then
    // tries that rate.
    EXPECT_EQ(StepsOfAChangeTo(57600, 38400),
              (Steps{{ios::RateStep::Asking, 57600},
                     {ios::RateStep::Trying, 57600},
                     {ios::RateStep::FallingBack, 38400},
                     {ios::RateStep::Trying, 38400}}));
}

}  // namespace
