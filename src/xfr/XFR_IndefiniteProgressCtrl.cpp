/*
 * Animates the bar. attached starts a 25 ms timer, and each tick advances phase_ modulo 26 and
 * repaints. filter answers every paint event by drawing Render's off-screen picture for the
 * current phase.
 */
#include "xfr/XFR_IndefiniteProgressCtrl.h"

#include <QPainter>
#include <QPixmap>
#include <QTimerEvent>

#include "gdi/GDI_ObjectSelector.h"
#include "glo/GLO_Exception.h"

namespace xfr {

void IndefiniteProgressCtrl_t::attached(QWidget& item) {
    // Everything is painted here: the item's own background would only flicker through.
    item.setAttribute(Qt::WA_OpaquePaintEvent);
    timer_ = startTimer(kPeriodMs);
}

void IndefiniteProgressCtrl_t::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return;
    killTimer(timer_);
    phase_ = (phase_ + 1) % kPhases;
    if (QWidget* bar = widget()) bar->repaint();
    timer_ = startTimer(kPeriodMs);
}

QPixmap IndefiniteProgressCtrl_t::Render(const QSize& size, int32_t phase, const QPalette& palette) {
    QPixmap picture(size);
    glo::Check(!picture.isNull() || size.isEmpty(), GLO_WHERE);
    // An empty size yields the null picture, which the check above allows.
    if (size.isEmpty()) return picture;
    // Made once: the style's colours do not change while the program runs.
    static const QBrush background = palette.brush(QPalette::Button);
    static const QPen stripe(palette.color(QPalette::Highlight), 1);
    QPainter painter(&picture);
    gdi::ObjectSelector_t selector(painter);
    painter.fillRect(picture.rect(), background);
    selector.select(stripe);
    const int32_t width = size.width();
    const int32_t height = size.height();
    // Stripes start one period left of 0, and one extra stripe covers the right edge: a 100-pixel
    // bar at phase 0 gets 100/26+2 = 5 stripes, at x = -26, 0, 26, 52 and 78.
    const int32_t stripes = width / kPhases + 2;
    int32_t x = phase - kPhases;
    for (int32_t n = 0; n < stripes; ++n, x += kPhases) {
        // Thirteen one-pixel lines, each moving height pixels across as it drops height pixels,
        // make a 45-degree band half a period wide.
        for (int32_t i = 1; i <= kStripeWidth; ++i) painter.drawLine(x + i, 0, x + (height + 1) + i - 1, height);
    }
    return picture;
}

bool IndefiniteProgressCtrl_t::filter(QEvent& event) {
    if (event.type() != QEvent::Paint) return false;
    QWidget* bar = widget();
    const QPixmap picture = Render(bar->size(), phase_, bar->palette());
    QPainter painter(bar);
    painter.drawPixmap(0, 0, picture);
    // Returning true stops the bar's own painting, so only the picture shows.
    return true;
}

}  // namespace xfr
