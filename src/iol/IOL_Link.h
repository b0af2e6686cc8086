// The link to a receiver, whatever the cable. Every wait inside a link ends with
// glo::Terminate_t once the caller's cancel event is set.
#pragma once

#include <cstdint>

#include "glo/GLO_NonCopyable.h"
#include "iol/IOL_Frame.h"
#include "iol/IOL_Packet.h"
#include "win/WIN_Handle.h"

namespace iol {

constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

// The largest packet payload a unit can have reason to send: a screen data record that carries
// a whole image buffer of the largest size the program accepts (16 MiB) behind its type field
// and offset (4 + 4 bytes). A link refuses a larger announcement before it allocates anything.
constexpr uint32_t kLargestPayload = 16 * 1024 * 1024 + 8;

class Link_t : glo::NonCopyable_t {
public:
    virtual ~Link_t() = default;

    // The next frame the receiver sent.
    virtual void receiveFrame(Frame_t& frame, uint32_t timeout) = 0;
    // Delivers one frame to the receiver.
    virtual void sendFrame(const Frame_t& frame, uint32_t timeout) = 0;

    void sendPacket(const Packet_t& packet, uint32_t timeout);
    // Waits for a frame of the packet's id, dropping frames of other ids, and decodes it.
    // The time-out covers the whole wait, however many other frames arrive.
    void receivePacket(Packet_t& packet, uint32_t timeout);

    int cancelEvent() const { return abortEvent.get(); }

protected:
    // Keeps a duplicate of the caller's cancel event for the link's own waits.
    explicit Link_t(int callerCancelEvent);

    win::Handle_t abortEvent;

public:
    uint32_t defaultTimeout = 3000;
};

}  // namespace iol
