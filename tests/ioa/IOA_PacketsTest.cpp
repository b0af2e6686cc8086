/*
 * These tests check each packet type's encoding byte for byte, how decoding copes with extra or
 * incomplete trailing data, and the file and line each rejected frame is reported from. Decode
 * builds a frame from an id and a payload and passes it to the packet's fromFrame. Multi-byte
 * values in the payloads are little-endian. A payload that is too short is caught as BadFrame_t,
 * while a wrong frame id or a value that does not fit its field is caught as glo::Assert_t.
 */
#include "ioa/IOA_Packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "iol/IOL_Exception.h"

namespace ioa {
namespace {

using Bytes = std::vector<uint8_t>;
using iol::Frame_t;

// P must be default-constructible and provide fromFrame. Any decoding exception passes straight
// through to the test.
template <class P>
P Decode(uint16_t id, const Bytes& payload) {
    P packet;
    packet.fromFrame(Frame_t(id, payload));
    return packet;
}

// Some worked encodings: 0x1234 becomes {0x34, 0x12}. Version -3 becomes {0xFD, 0xFF}. Each
// description ends with a zero byte, so the empty one is a lone 0. Protocol entries are a tag byte
// followed by a two-byte number. Data types {0, 3, 12} set bits 1 + 8 + 4096 = 0x1009, giving
// {0x09, 0x10}.
TEST(Packets, EncodeByteForByte) {
    struct Case {
        const char* name;
        std::function<Frame_t()> encode;
        uint16_t id;
        Bytes payload;
    };
    const Case cases[] = {
        {"command", [] { return Command_t(32).toFrame(); }, 10, {32, 0}},
        {"int16", [] { return Int16_t(49, 0x1234).toFrame(); }, 49, {0x34, 0x12}},
        {"generic", [] { const uint8_t b[] = {1, 2}; return GenericPacket_t(69, b, 2).toFrame(); }, 69, {1, 2}},
        {"unit name request", [] { return GenericPacket_t(kUnitNameRqstId).toFrame(); }, 526, {}},
        {"product request", [] { return ProductRqst_t().toFrame(); }, 254, {}},
        {"product data",
         [] {
             ProductData_t p;
             p.productId = 0x0102;
             p.softwareVersion = -3;
             p.descriptions = {"Trail 7", ""};
             return p.toFrame();
         },
         255, {2, 1, 0xFD, 0xFF, 'T', 'r', 'a', 'i', 'l', ' ', '7', 0, 0}},
        {"protocols",
         [] {
             Protocols_t p;
             p.entries = {{'A', 10}, {'T', 1}};
             return p.toFrame();
         },
         253, {'A', 10, 0, 'T', 1, 0}},
        {"unit name", [] { UnitNamePacket_t p; p.name = "Ada"; return p.toFrame(); }, 525, {'A', 'd', 'a', 0}},
        {"empty data request", [] { return DataRqst_t().toFrame(); }, 28, {0, 0}},
        {"data request", [] { DataRqst_t p; p.dataTypes = {0, 3, 12}; return p.toFrame(); }, 28, {0x09, 0x10}},
        {"region",
         [] {
             QuorlRgnInfo_t p;
             p.first = 1;
             p.second = 0x0203;
             p.third = 0x04050607;
             p.code = 4;
             return p.toFrame();
         },
         95, {1, 0, 3, 2, 7, 6, 5, 4, 4}},
    };
    for (const auto& c : cases) {
        const Frame_t frame = c.encode();
        EXPECT_EQ(frame.id, c.id) << c.name;
        EXPECT_EQ(frame.bytes(), c.payload) << c.name;
    }
}

// Decoding drops an unterminated trailing description ("de") and an incomplete trailing entry
// ('D'). A region code missing from the payload reads as 0. Of the 16 bits set in the data
// request, only types 0 to 12 count, which gives 13 entries. A unit name stops at its first zero
// byte.
TEST(Packets, DecodeTolerantPayloads) {
    auto product = Decode<ProductData_t>(255, {7, 0, 1, 0});
    EXPECT_EQ(product.productId, 7);
    EXPECT_TRUE(product.descriptions.empty());
    product = Decode<ProductData_t>(255, {7, 0, 1, 0, 'a', 'b', 'c', 0, 'd', 'e'});
    EXPECT_EQ(product.descriptions, (std::vector<std::string>{"abc"}));

    EXPECT_EQ(Decode<Protocols_t>(253, {'A', 10, 0, 'L', 1, 0, 'D'}).entries,
              (std::vector<ProtocolEntry>{{'A', 10}, {'L', 1}}));
    EXPECT_TRUE(Decode<Protocols_t>(253, {}).entries.empty());

    const auto region = Decode<QuorlRgnInfo_t>(95, {1, 0, 2, 0, 3, 0, 0, 0});
    EXPECT_EQ(region.code, 0);
    EXPECT_EQ(region.third, 3u);

    EXPECT_EQ(Decode<DataRqst_t>(28, {0xFF, 0xFF, 0x55}).dataTypes.size(), 13u);  // bits 13-15 unused
    EXPECT_EQ(Decode<Command_t>(10, {32, 0, 99}).value, 32);                       // trailing bytes ignored
    EXPECT_EQ(Decode<UnitNamePacket_t>(525, {'X', 0, 'Y'}).name, "X");

    // A generic packet takes its id from the frame it decodes: 700 here, not the 1 it was built
    // with. So it has no id check, unlike the packets below.
    GenericPacket_t generic(1, nullptr, 0);
    generic.fromFrame(Frame_t(700, Bytes{9, 8}));
    EXPECT_EQ(generic.packetId(), 700);
    EXPECT_EQ(generic.payload(), (Bytes{9, 8}));
}

// The minimum payloads can be read from these cases: a command needs 2 bytes, product data 4
// bytes, a unit name a terminating zero, a data request 2 bytes and region info 8 bytes. A region
// code of 5 is rejected on decode, just as it is on encode. `rfind` at position 0 tests that the
// message starts with the frame dump.
TEST(Packets, ShortPayloadsAreBadFramesAtTheirFixedLines) {
    struct Case {
        const char* name;
        std::function<void()> decode;
        const char* module;
        int32_t line;
    };
    const Case cases[] = {
        {"command", [] { Decode<Command_t>(10, {32}); }, "IOA_Int16", 84},
        {"product data", [] { Decode<ProductData_t>(255, {1, 0, 2}); }, "IOA_ProductData", 106},
        {"unit name empty", [] { Decode<UnitNamePacket_t>(525, {}); }, "IOA_UnitName", 84},
        {"unit name unended", [] { Decode<UnitNamePacket_t>(525, {'a'}); }, "IOA_UnitName", 84},
        {"data request", [] { Decode<DataRqst_t>(28, {1}); }, "IOA_DataRqst", 113},
        {"region", [] { Decode<QuorlRgnInfo_t>(95, {1, 0, 2, 0, 3, 0, 0}); }, "IOA_QuorlRgnInfo", 115},
        {"region code", [] { Decode<QuorlRgnInfo_t>(95, {1, 0, 2, 0, 3, 0, 0, 0, 5}); }, "IOA_QuorlRgnInfo", 149},
    };
    for (const auto& c : cases) {
        try {
            c.decode();
            ADD_FAILURE() << c.name << " decoded";
        } catch (const iol::BadFrame_t& e) {
            EXPECT_STREQ(e.file, c.module) << c.name;
            EXPECT_EQ(e.line, c.line) << c.name;
            EXPECT_EQ(std::string(e.what()).rfind("Frame: (ID,DATA)\n", 0), 0u) << c.name;
        }
    }
}

// Adding 1 to the packet's id guarantees a different id, and 16 zero bytes rule out a short
// payload as the cause. So the only possible failure is the id check at each module's fixed line.
TEST(Packets, FrameOfAnotherIdFailsTheIdCheck) {
    struct Case {
        std::function<std::unique_ptr<iol::Packet_t>()> make;
        const char* module;
        int32_t line;
    };
    const Case cases[] = {
        {[] { return std::make_unique<Command_t>(); }, "IOA_Int16", 77},
        {[] { return std::make_unique<ProductRqst_t>(); }, "IOA_ProductRqst", 71},
        {[] { return std::make_unique<ProductData_t>(); }, "IOA_ProductData", 99},
        {[] { return std::make_unique<Protocols_t>(); }, "IOA_Protocols", 92},
        {[] { return std::make_unique<UnitNamePacket_t>(); }, "IOA_UnitName", 77},
        {[] { return std::make_unique<DataRqst_t>(); }, "IOA_DataRqst", 105},
        {[] { return std::make_unique<QuorlRgnInfo_t>(); }, "IOA_QuorlRgnInfo", 108},
    };
    for (const auto& c : cases) {
        auto packet = c.make();
        try {
            packet->fromFrame(Frame_t(static_cast<uint16_t>(packet->packetId() + 1), Bytes(16, 0)));
            ADD_FAILURE() << c.module;
        } catch (const glo::Assert_t& e) {
            EXPECT_STREQ(e.file, c.module);
            EXPECT_EQ(e.line, c.line);
        }
    }
}

// Type 13 needs a bit beyond the 13 the field holds, 0 to 12. Code 5 is one above 4, the highest
// code the encoding test shows being written.
TEST(Packets, ValuesOutsideTheirFieldFailTheEncodingCheck) {
    DataRqst_t request;
    request.dataTypes = {13};
    EXPECT_THROW(request.toFrame(), glo::Assert_t);
    QuorlRgnInfo_t region;
    region.code = 5;
    EXPECT_THROW(region.toFrame(), glo::Assert_t);
}

}  // namespace
}  // namespace ioa
