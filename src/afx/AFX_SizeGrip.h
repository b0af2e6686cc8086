// The grip in the lower right corner of a resizable window.
#pragma once

#include <QPointer>
#include <QSizeGrip>

namespace afx {

class SizeGrip_t {
public:
    // Made as a child of the window; the window owns it from then on.
    void create(QWidget& parent);
    // Into the corner of the window's present client area; a grip without a window fails
    // glo::Check.
    void reposition();

    QSizeGrip* grip() const { return grip_.data(); }

private:
    QPointer<QSizeGrip> grip_;
};

}  // namespace afx
