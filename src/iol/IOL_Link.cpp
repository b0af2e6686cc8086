#include "iol/IOL_Link.h"

#include "iol/IOL_Exception.h"
#include "thr/THR_Deadline.h"

namespace iol {

Link_t::Link_t(int callerCancelEvent) : abortEvent(win::Handle_t::Duplicate(callerCancelEvent)) {}

void Link_t::sendPacket(const Packet_t& packet, uint32_t timeout) { sendFrame(packet.toFrame(), timeout); }

void Link_t::receivePacket(Packet_t& packet, uint32_t timeout) {
    const thr::Deadline_t deadline(timeout);
    for (;;) {
        // Checked before every attempt: at least one is made, and unrelated frames arriving
        // in time cannot hold the wait open past its time-out.
        if (deadline.expired()) throw Timeout_t(GLO_WHERE);
        Frame_t frame;
        receiveFrame(frame, timeout);
        if (frame.id == packet.packetId()) {
            packet.fromFrame(frame);
            return;
        }
    }
}

}  // namespace iol
