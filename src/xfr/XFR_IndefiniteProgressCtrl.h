// A progress bar for work of unknown length: slanted stripes that move one pixel every 25 ms and
// repeat every 26 steps. It paints the bar item itself, through a picture made off screen first,
// so nothing flickers.
#pragma once

#include <cstdint>

#include <QProgressBar>

#include "afx/AFX_Ctrl.h"
#include "glo/GLO_NonCopyable.h"

class QPixmap;

namespace xfr {

class IndefiniteProgressCtrl_t : public afx::Ctrl_t<QProgressBar>, glo::NonCopyable_t {
public:
    static constexpr int32_t kTimerId = 1;
    static constexpr int32_t kPeriodMs = 25;
    static constexpr int32_t kPhases = 26;
    static constexpr int32_t kStripeWidth = 13;

    int32_t phase() const { return phase_; }

    // The bar's picture for a phase, at a size.
    static QPixmap Render(const QSize& size, int32_t phase, const QPalette& palette);

protected:
    void attached(QWidget& item) override;
    bool filter(QEvent& event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int timer_ = 0;
    int32_t phase_ = 0;
};

}  // namespace xfr
