/*
 * Turns a control's rectangle into distances from the edges of its parent's client area, and back
 * into a rectangle for a new parent size, one axis at a time. MakeAnchors records the distances
 * once, and AnchoredRect runs Place on both axes at each resize.
 */
#include "afx/AFX_AnchoredCtrl.h"

namespace afx {

namespace {

constexpr const char* kModule = "AFX_AnchoredCtrl";

// One axis: the start and length of the control on it, in a parent of that length.
void Place(const glo::Optional_t<int32_t>& nearDistance, const glo::Optional_t<int32_t>& farDistance,
           int32_t currentLength, int32_t parentLength, int32_t& start, int32_t& length, int32_t line) {
    // With the near distance kept, the start stays fixed. With both distances kept, the length
    // follows the parent: near 10 and far 20 in 300 give start 10 and length 270.
    if (nearDistance.present()) {
        start = *nearDistance;
        const int32_t end = farDistance.present() ? parentLength - *farDistance : start + currentLength;
        length = end - start;
        return;
    }
    // With only the far distance kept, the length stays and the control slides: far 20 and length
    // 50 in 300 give start 230.
    glo::Check(farDistance.present(), kModule, line);
    const int32_t end = parentLength - *farDistance;
    start = end - currentLength;
    length = currentLength;
}

}  // namespace

Anchors_t MakeAnchors(int32_t horizontal, int32_t vertical, const QRect& control, const QSize& parentClient) {
    Anchors_t anchors;
    // Right and bottom edges as the first pixel past the control.
    const int32_t right = control.x() + control.width();
    const int32_t bottom = control.y() + control.height();
    if (horizontal == kAnchorNear || horizontal == kAnchorBoth) anchors.left = control.x();
    if (horizontal == kAnchorFar || horizontal == kAnchorBoth) anchors.right = parentClient.width() - right;
    if (vertical == kAnchorNear || vertical == kAnchorBoth) anchors.top = control.y();
    if (vertical == kAnchorFar || vertical == kAnchorBoth) anchors.bottom = parentClient.height() - bottom;
    return anchors;
}

QRect AnchoredRect(const Anchors_t& anchors, const QRect& current, int32_t width, int32_t height) {
    int32_t x = 0, w = 0, y = 0, h = 0;
    Place(anchors.left, anchors.right, current.width(), width, x, w, 40);
    Place(anchors.top, anchors.bottom, current.height(), height, y, h, 41);
    return {x, y, w, h};
}

}  // namespace afx
