// A control that keeps its distances to chosen edges of its parent when the parent is resized.
// Per axis: 0 keeps the distance to the left (top) edge, 1 to the right (bottom) edge, 2 to both,
// so the control stretches.
#pragma once

#include <cstdint>

#include <QRect>

#include "afx/AFX_Ctrl.h"
#include "glo/GLO_Optional.h"

namespace afx {

enum Anchor : int32_t { kAnchorNear = 0, kAnchorFar = 1, kAnchorBoth = 2 };

// Distances from the parent's edges, where recorded.
struct Anchors_t {
    glo::Optional_t<int32_t> left, right, top, bottom;
};

// The distances of the control's rectangle (in the parent's client coordinates) to the edges of
// a parent client area of that size, for the given modes.
Anchors_t MakeAnchors(int32_t horizontal, int32_t vertical, const QRect& control, const QSize& parentClient);

// Where the control goes in a parent client area of the new size. A horizontal (vertical)
// position without either distance fails glo::Check.
QRect AnchoredRect(const Anchors_t& anchors, const QRect& current, int32_t width, int32_t height);

template <class W>
class AnchoredCtrl_t : public Ctrl_t<W> {
public:
    // From the control's present place in its parent.
    void setAnchors(int32_t horizontal, int32_t vertical, const QRect& parentClient) {
        anchors_ = MakeAnchors(horizontal, vertical, this->get()->geometry(), parentClient.size());
    }

    // Moves the control for a parent client area of the new size; nothing when its place
    // stays the same.
    void reposition(int32_t width, int32_t height) {
        W* control = this->get();
        const QRect place = AnchoredRect(anchors_, control->geometry(), width, height);
        if (place == control->geometry()) return;
        control->setGeometry(place);
        control->update();
    }

    const Anchors_t& anchors() const { return anchors_; }

private:
    Anchors_t anchors_;
};

}  // namespace afx
