/*
 * Puts a Qt size grip in the bottom-right corner of its parent. The grip stays where it was placed
 * until reposition is called again, for example after the parent resizes.
 */
#include "afx/AFX_SizeGrip.h"

#include "glo/GLO_Exception.h"

namespace afx {

void SizeGrip_t::create(QWidget& parent) {
    grip_ = new QSizeGrip(&parent);
    grip_->resize(grip_->sizeHint());
    grip_->setAccessibleName(QStringLiteral("Size grip"));
    grip_->show();
    reposition();
}

void SizeGrip_t::reposition() {
    glo::Check(!grip_.isNull() && grip_->parentWidget() != nullptr, "AFX_SizeGrip", 30);
    const QRect client = grip_->parentWidget()->rect();
    const QSize size = grip_->size();
    grip_->move(client.width() - size.width(), client.height() - size.height());
    grip_->raise();
    grip_->update();
}

}  // namespace afx
