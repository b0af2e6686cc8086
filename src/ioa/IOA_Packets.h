// The application packets of the receiver's protocol. Each is a plain value; its coding checks
// raise at fixed module names and lines that the error reports rely on.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "iol/IOL_Packet.h"

namespace ioa {

// A 16-bit value under an 8-bit packet id held in the object.
class Int16_t : public iol::Packet_t {
public:
    Int16_t(uint8_t id, uint16_t initialValue) : id_(id), value(initialValue) {}
    uint16_t packetId() const override { return id_; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;

private:
    uint8_t id_;

public:
    uint16_t value;
};

class Command_t : public Int16_t {
public:
    static constexpr uint16_t kId = 10;
    static constexpr uint16_t kTransferScreen = 32;
    explicit Command_t(uint16_t commandCode = 0) : Int16_t(kId, commandCode) {}
};

// Any packet, its payload kept as bytes.
class GenericPacket_t : public iol::Packet_t {
public:
    explicit GenericPacket_t(uint16_t id = 0, const uint8_t* bytes = nullptr, std::size_t length = 0);
    uint16_t packetId() const override { return id_; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;

    const std::vector<uint8_t>& payload() const { return payload_; }

private:
    uint16_t id_;
    std::vector<uint8_t> payload_;
};

// The unit name request is a generic packet of this id with no payload.
constexpr uint16_t kUnitNameRqstId = 526;
// Screen data records.
constexpr uint16_t kScreenDataId = 69;

class ProductRqst_t : public iol::Packet_t {
public:
    static constexpr uint16_t kId = 254;
    uint16_t packetId() const override { return kId; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;
};

class ProductData_t : public iol::Packet_t {
public:
    static constexpr uint16_t kId = 255;
    uint16_t packetId() const override { return kId; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;

    uint16_t productId = 0;
    int16_t softwareVersion = 0;
    std::vector<std::string> descriptions;
};

// One protocol capability, written as its tag and three digits: A010.
struct ProtocolEntry {
    char tag = 0;
    uint16_t number = 0;
    friend bool operator==(const ProtocolEntry&, const ProtocolEntry&) = default;
};

class Protocols_t : public iol::Packet_t {
public:
    static constexpr uint16_t kId = 253;
    uint16_t packetId() const override { return kId; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;

    std::vector<ProtocolEntry> entries;
};

class UnitNamePacket_t : public iol::Packet_t {
public:
    static constexpr uint16_t kId = 525;
    uint16_t packetId() const override { return kId; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;

    std::string name;
};

class DataRqst_t : public iol::Packet_t {
public:
    static constexpr uint16_t kId = 28;
    static constexpr uint8_t kLastType = 12;
    uint16_t packetId() const override { return kId; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;

    std::set<uint8_t> dataTypes;  // 0 to 12
};

class QuorlRgnInfo_t : public iol::Packet_t {
public:
    static constexpr uint16_t kId = 95;
    static constexpr uint8_t kLastCode = 4;
    uint16_t packetId() const override { return kId; }
    void fromFrame(const iol::Frame_t& frame) override;
    iol::Frame_t toFrame() const override;

    uint16_t first = 0;
    uint16_t second = 0;
    uint32_t third = 0;
    uint8_t code = 0;  // 0 to 4
};

}  // namespace ioa
