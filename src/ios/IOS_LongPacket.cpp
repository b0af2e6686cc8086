// Packets beyond one serial frame travel as a first fragment and numbered next fragments, each
// confirmed by the other side.
#include <algorithm>
#include <string>

#include "ios/IOS_Exception.h"
#include "ios/IOS_SerialLink.h"
#include "iol/IOL_Exception.h"
#include "iol/IOL_FrameStream.h"
#include "iol/IOL_Link.h"

namespace ios {

// Sends a confirmation or rejection (answerId) naming the fragment kind, the packet id and the
// sequence byte; like any data frame, it waits for its ACK.
void SerialLink_t::sendFragmentAnswer(uint16_t answerId, uint16_t kind, uint16_t id, uint8_t sequence,
                                      uint32_t timeout) {
    iol::FrameStream_t stream;
    stream << kind << id;
    stream.writeByte(sequence);
    acknowledgedSend(iol::Frame_t(answerId, stream), timeout);
}

// Takes the next received frame as the answer to one fragment. The contents are checked before the
// id, so an answer naming another fragment is a bad frame even when it is a rejection, and a
// matching rejection aborts the transfer.
void SerialLink_t::awaitConfirmation(uint16_t kind, uint16_t id, uint8_t sequence, uint32_t timeout) {
    const iol::Frame_t answer = receiveWithAck(timeout);
    iol::FrameStream_t stream(answer);
    uint16_t readKind = 0, readId = 0;
    uint8_t readSequence = 0;
    stream >> readKind >> readId;
    stream.readByte(readSequence);
    if (stream.fail() || readKind != kind || readId != id || readSequence != sequence)
        throw iol::BadFrame_t(GLO_WHERE, answer);
    if (answer.id != kConfirmationId) throw TransAbort_t(GLO_WHERE);
}

void SerialLink_t::sendLongFrame(const iol::Frame_t& frame, uint32_t timeout) {
    const auto data = frame.payload();
    const auto total = static_cast<uint32_t>(data.size());
    // The first fragment spends six bytes on the 4-byte total and the 2-byte id, so it carries
    // fewer data bytes than a next fragment, which spends one byte on its sequence.
    std::size_t sent = std::min(data.size(), kFirstFragmentData);

    iol::FrameStream_t first;
    first << total << frame.id;
    first.write(data.data(), sent);
    acknowledgedSend(iol::Frame_t(kFirstFragmentId, first), timeout);
    // The receiver confirms the first fragment only when more follow, so a packet that fits in it
    // ends here.
    if (sent == data.size()) return;
    awaitConfirmation(kFirstFragmentId, frame.id, 0, timeout);

    // Numbering restarts at 0 after the first fragment's confirmation and wraps after 255. For 600
    // bytes, the first fragment carries 249, fragment 0 carries 254 and fragment 1 the last 97.
    uint8_t sequence = 0;
    while (sent < data.size()) {
        const std::size_t count = std::min(data.size() - sent, kNextFragmentData);
        iol::FrameStream_t next;
        next.writeByte(sequence);
        next.write(data.data() + sent, count);
        acknowledgedSend(iol::Frame_t(kNextFragmentId, next), timeout);
        awaitConfirmation(kNextFragmentId, frame.id, sequence, timeout);
        sent += count;
        sequence = static_cast<uint8_t>(sequence + 1);
    }
}

iol::Frame_t SerialLink_t::receiveLongFrame(const iol::Frame_t& first, uint32_t timeout) {
    iol::FrameStream_t stream(first);
    uint32_t total = 0;
    uint16_t id = 0;
    stream >> total >> id;
    if (stream.fail()) throw iol::BadFrame_t(GLO_WHERE, first);
    // Refused before anything grows: a unit announcing more than any packet of the protocol
    // needs would otherwise be believed for as long as it keeps sending.
    if (total > iol::kLargestPayload) {
        // The rejection goes out before the throw, so the sender's wait for a confirmation ends.
        sendFragmentAnswer(kRejectionId, kFirstFragmentId, id, 0, timeout);
        throw Exception_t(GLO_WHERE, "The unit announced a long packet of " + std::to_string(total) +
                                         " bytes; the largest that can be received is " +
                                         std::to_string(iol::kLargestPayload) + " bytes.");
    }

    // Whatever follows the six header bytes just read is data; more of it than the announced total
    // is malformed.
    const std::size_t inFirst = first.size() - 6;
    if (inFirst > total) {
        sendFragmentAnswer(kRejectionId, kFirstFragmentId, id, 0, timeout);
        throw iol::BadFrame_t(GLO_WHERE, first);
    }
    std::vector<uint8_t> data(first.bytes().begin() + 6, first.bytes().end());
    std::size_t remaining = total - inFirst;
    // Confirmed only when fragments follow, to match the sender, which otherwise waits for no
    // confirmation.
    if (remaining != 0) sendFragmentAnswer(kConfirmationId, kFirstFragmentId, id, 0, timeout);

    uint8_t sequence = 0;
    while (remaining != 0) {
        const iol::Frame_t next = receiveWithAck(timeout);
        // Only the last fragment may be shorter than a full one.
        const std::size_t count = next.size() == 0 ? 0 : next.size() - 1;
        // With 351 bytes left, a fragment of 254 or of exactly 351 passes and one of 100 is
        // rejected; a repeated or skipped sequence number is rejected too.
        if (next.id != kNextFragmentId || next.size() == 0 || count > remaining ||
            (count != kNextFragmentData && count != remaining) || next.bytes()[0] != sequence) {
            sendFragmentAnswer(kRejectionId, kNextFragmentId, id, sequence, timeout);
            throw iol::BadFrame_t(GLO_WHERE, next);
        }
        // Grows with what has arrived, never with what the first fragment merely announced.
        data.insert(data.end(), next.bytes().begin() + 1, next.bytes().end());
        remaining -= count;
        sendFragmentAnswer(kConfirmationId, kNextFragmentId, id, sequence, timeout);
        sequence = static_cast<uint8_t>(sequence + 1);
    }
    return iol::Frame_t(id, std::move(data));
}

}  // namespace ios
