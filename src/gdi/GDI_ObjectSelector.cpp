/*
 * Swaps a painter's pen and brush and restores them on destruction. Only the first select of each
 * saves the old value, so destruction restores the state before the first selection.
 */
#include "gdi/GDI_ObjectSelector.h"

#include <cerrno>

#include <QPainter>

#include "win/WIN_Error.h"

namespace gdi {

ObjectSelector_t::~ObjectSelector_t() {
    // A painter that has stopped painting is left alone.
    if (!painter_.isActive()) return;
    if (previousPen_) painter_.setPen(*previousPen_);
    if (previousBrush_) painter_.setBrush(*previousBrush_);
}

void ObjectSelector_t::checkActive(int line) const {
    if (!painter_.isActive()) throw win::Error_t("GDI_ObjectSelector", line, EINVAL);
}

void ObjectSelector_t::select(const QPen& pen) {
    checkActive(__LINE__);
    if (!previousPen_) previousPen_ = painter_.pen();
    painter_.setPen(pen);
}

void ObjectSelector_t::select(const QBrush& brush) {
    checkActive(__LINE__);
    if (!previousBrush_) previousBrush_ = painter_.brush();
    painter_.setBrush(brush);
}

}  // namespace gdi
