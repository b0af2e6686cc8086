/*
 * Returns the frame unchanged once its id fits one byte and its payload one block.
 */
#include "glo/GLO_Exception.h"
#include "ios/IOS_Framing.h"

namespace ios {

iol::Frame_t LowLevelFrame(const iol::Frame_t& frame) {
    glo::Check(frame.id < 256, GLO_WHERE);
    glo::Check(frame.size() <= kMaxPayload, GLO_WHERE);
    return frame;
}

}  // namespace ios
