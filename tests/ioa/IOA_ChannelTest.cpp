// The channel over a scripted link: the packets of the handshake, how the capabilities are
// settled, and the two requests.
#include "ioa/IOA_Channel.h"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <optional>

#include "ioa/IOA_Exception.h"
#include "iol/IOL_Exception.h"
#include "iol/IOL_LongPackets.h"
#include "ioa/EntryText.h"
#include "thr/THR_Event.h"

namespace ioa {
namespace {

using Bytes = std::vector<uint8_t>;
using iol::Frame_t;

// Every row of the built-in table ends with these.
const std::string kSuffix = " P000 A000 A600 D600 A700 D700";

using entry_text::Entries;
using entry_text::Text;

// Builds the product-data reply a unit sends during the handshake. The default description is the
// one the describeUnit tests cut down to "Model X".
Frame_t ProductFrame(uint16_t productId, int16_t version,
                     std::vector<std::string> descriptions = {"Model X Software Version 2.30"}) {
    ProductData_t data;
    data.productId = productId;
    data.softwareVersion = version;
    data.descriptions = std::move(descriptions);
    return data.toFrame();
}

// Builds the capability array reply from its text form. Empty text gives an empty array, which the
// channel treats like no array at all.
Frame_t ProtocolsFrame(const std::string& text) {
    Protocols_t protocols;
    protocols.entries = Entries(text);
    return protocols.toFrame();
}

// Builds the reply to a unit-name request.
Frame_t NameFrame(const std::string& name) {
    UnitNamePacket_t packet;
    packet.name = name;
    return packet.toFrame();
}

// The receiver's side as a queue of frames. An empty queue raises `whenEmpty`, a time-out
// unless a test says otherwise.
class ScriptedLink : public iol::Link_t {
public:
    // Every ScriptedLink hands the base class the handle of the same event, which Cancel creates
    // once.
    ScriptedLink() : Link_t(Cancel().handle()) {}

    // Every time-out asked for is recorded before anything can fail. The tests can then see how
    // many receives happened, including the last one that failed, and with what time-out. Frames
    // are handed out in queue order.
    void receiveFrame(Frame_t& frame, uint32_t timeout) override {
        receiveTimeouts.push_back(timeout);
        if (incoming.empty()) {
            if (whenEmpty) std::rethrow_exception(whenEmpty);
            throw iol::Timeout_t(GLO_WHERE);
        }
        frame = incoming.front();
        incoming.pop_front();
    }
    // Sending never fails. The frame and its time-out are only recorded, so the tests can check
    // what the channel sent.
    void sendFrame(const Frame_t& frame, uint32_t timeout) override {
        sent.push_back(frame);
        sendTimeouts.push_back(timeout);
    }

    // The Channel_t constructor runs the whole handshake, so the tests fill this queue before
    // constructing a channel.
    std::deque<Frame_t> incoming;
    // This exception is raised in place of the time-out when the queue runs dry. The tests use it
    // to make a wait end in a cancel.
    std::exception_ptr whenEmpty;
    std::vector<Frame_t> sent;
    std::vector<uint32_t> sendTimeouts;
    std::vector<uint32_t> receiveTimeouts;

private:
    // This is a function-local static: it is created on the first call and shared by every link
    // afterwards.
    static const thr::Event_t& Cancel() {
        static const thr::Event_t event(true, false);
        return event;
    }
};

// A link that has a frame size limit the channel may lift.
class LimitedLink : public ScriptedLink, public iol::LongPackets_t {
public:
    // This stores the last value the channel chose. The tests preset it so that both turning long
    // packets on and turning them off can be seen.
    void enableLongPackets(bool enable) override { longPackets = enable; }
    std::optional<bool> longPackets;
};

// The handshake sends the product request (id 254, empty payload) and then the data request (id
// 28, {0, 0}). Both sends use the link's default time-out.
TEST(Channel, HandshakeSendsProductAndDataRequestsWithTheLinksTimeouts) {
    ScriptedLink link;
    link.defaultTimeout = 2500;
    // The first frame, with id 6, is not product data. The channel reads again with the same
    // time-out, which is why three receives are recorded.
    link.incoming = {Frame_t(6, Bytes{9}), ProductFrame(1500, 250, {"Glimmer", "extra"}), ProtocolsFrame("A010")};
    const Channel_t channel(link);

    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[0].id, 254);
    EXPECT_EQ(link.sent[0].bytes(), Bytes{});
    EXPECT_EQ(link.sent[1].id, 28);
    EXPECT_EQ(link.sent[1].bytes(), (Bytes{0, 0}));
    EXPECT_EQ(link.sendTimeouts, (std::vector<uint32_t>{2500, 2500}));
    // Product data (after an unrelated frame) within the link's time-out, the array within 1 s.
    EXPECT_EQ(link.receiveTimeouts, (std::vector<uint32_t>{2500, 2500, 1000}));

    EXPECT_EQ(channel.productData().productId, 1500);
    EXPECT_EQ(channel.productData().softwareVersion, 250);
    EXPECT_EQ(channel.productData().descriptions, (std::vector<std::string>{"Glimmer", "extra"}));
}

// A001 is appended when the unit does not report it, and keeps its place when it does. Product
// 1511 at version 203 also gains A900 after A001, unless A900 is already listed. At version 205 it
// is outside its range and gets no A900. Product 205 is in the built-in table, but because it
// reports an array, its reported list is used with A001 added rather than its table row.
TEST(Channel, ReportedCapabilitiesGainA001AndTheRegionCorrection) {
    struct Case {
        uint16_t productId;
        int16_t version;
        const char* reported;
        const char* expected;
    };
    const Case cases[] = {
        {1500, 250, "A010 T001", "A010 T001 A001"},
        {1500, 250, "A001 A010", "A001 A010"},
        {1500, 250, "A010 A001", "A010 A001"},
        // A product of the built-in table that reports its own array keeps it.
        {205, 0, "A010", "A010 A001"},
        {1511, 203, "A010", "A010 A001 A900"},
        {1511, 203, "A900 A010", "A900 A010 A001"},
        {1511, 205, "A010", "A010 A001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.productId) + " v" + std::to_string(c.version) + ": " + c.reported);
        ScriptedLink link;
        link.incoming = {ProductFrame(c.productId, c.version), ProtocolsFrame(c.reported)};
        const Channel_t channel(link);
        EXPECT_EQ(Text(channel.protocols().entries), c.expected);
    }
}

// Only product data is queued, so the wait for the array times out. The channel then takes the
// built-in row for the version: product 430 has rows at 0 and 400, so 399 gets row 0 and both 400
// and 32767 get row 400. No A001 is added to table rows. A negative version, or a product not in
// the table, gives an empty list. A900 is still appended inside a product's range of region
// versions, even when the product has no row.
TEST(Channel, UnitsWithoutAnArrayTakeTheRowForTheirVersion) {
    const std::string v430_0 = "L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501" + kSuffix;
    const std::string v430_400 = "L001 A010 A100 D103 A200 D201 D103 A300 D300 A400 D403 A500 D501" + kSuffix;
    const std::string v225 = "L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501" + kSuffix;
    struct Case {
        uint16_t productId;
        int16_t version;
        std::string expected;
    };
    const Case cases[] = {
        {430, 399, v430_0},
        {430, 400, v430_400},
        {430, 32767, v430_400},
        // Older than every row, or not in the table at all.
        {205, -1, ""},
        {1500, 250, ""},
        // The region correction, inclusive at both ends, with or without a row.
        {225, 200, v225 + " A900"},
        {225, 201, v225 + " A900"},
        {225, 202, v225},
        {1700, 199, ""},
        {1700, 200, "A900"},
        {1700, 202, "A900"},
        {1700, 203, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.productId) + " v" + std::to_string(c.version));
        ScriptedLink link;
        link.incoming = {ProductFrame(c.productId, c.version)};
        const Channel_t channel(link);
        EXPECT_EQ(Text(channel.protocols().entries), c.expected);
        // The data request is still sent after the time-out waiting for the array.
        EXPECT_EQ(link.sent.back().id, 28);
    }
}

// The empty array falls back to the table, where product 1700 has no row, and then to the region
// correction. That leaves only A900, with no A001 added.
TEST(Channel, AnEmptyArrayCountsAsNoneReported) {
    ScriptedLink link;
    link.incoming = {ProductFrame(1700, 200), ProtocolsFrame("")};
    const Channel_t channel(link);
    EXPECT_EQ(Text(channel.protocols().entries), "A900");
}

// A time-out waiting for product data ends the handshake after the first send. A product frame
// that is too short to decode raises BadFrame_t. A cancel while waiting for the array propagates,
// unlike the array time-out, and the data request is never sent.
TEST(Channel, HandshakeFailures) {
    {
        SCOPED_TRACE("silent unit");
        ScriptedLink link;
        EXPECT_THROW(Channel_t{link}, iol::Timeout_t);
        EXPECT_EQ(link.sent.size(), 1u);
    }
    {
        SCOPED_TRACE("product data cut short");
        ScriptedLink link;
        link.incoming = {Frame_t(255, Bytes{1, 2, 3})};
        EXPECT_THROW(Channel_t{link}, iol::BadFrame_t);
    }
    {
        SCOPED_TRACE("cancelled while waiting for the array");
        ScriptedLink link;
        link.incoming = {ProductFrame(1500, 250)};
        link.whenEmpty = std::make_exception_ptr(glo::Terminate_t(GLO_WHERE));
        EXPECT_THROW(Channel_t{link}, glo::Terminate_t);
        EXPECT_EQ(link.sent.size(), 1u);  // no data request after a cancel
    }
}

// Long packets are turned on exactly when the reported array lists T001. Otherwise they are turned
// off, even if they were on before. A capability list taken from the built-in table, as for
// product 205 at version 0, also turns them off.
TEST(Channel, LongPacketsFollowT001) {
    struct Case {
        const char* name;
        std::optional<const char*> reported;  // none: no array
        bool enabledBefore;
        bool expected;
    };
    const Case cases[] = {
        {"T001 reported", "A010 T001", false, true},
        {"T001 not reported", "A010 T002", false, false},
        {"turned off again", "A010", true, false},
        {"from the table", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LimitedLink link;
        link.longPackets = c.enabledBefore;
        link.incoming = {ProductFrame(205, 0)};
        if (c.reported) link.incoming.push_back(ProtocolsFrame(*c.reported));
        const Channel_t channel(link);
        EXPECT_EQ(link.longPackets, c.expected);
    }
}

// Open runs a handshake with product 1500 at version 250, which is not in the table, so the
// capability list is the reported one with A001 added. The recordings are then cleared, so that
// each test sees only the traffic of its own request. Calling Open again replaces the previous
// channel on the same link.
class ChannelWith : public ::testing::Test {
protected:
    // A channel over a unit that reports `capabilities`.
    Channel_t& Open(const std::string& capabilities,
                    std::vector<std::string> descriptions = {"Model X Software Version 2.30"}) {
        link.incoming = {ProductFrame(1500, 250, std::move(descriptions)), ProtocolsFrame(capabilities)};
        channel.emplace(link);
        link.sent.clear();
        link.sendTimeouts.clear();
        link.receiveTimeouts.clear();
        return *channel;
    }

    ScriptedLink link;
    std::optional<Channel_t> channel;
};

// Each set in `required` belongs to one of the D entries that follow the asked entry, in order,
// and lists the numbers accepted at that place. Here A100 is followed by D103 and D201, so {{100,
// 103}, {201}} holds but {{103}, {200}} does not. A601 enables the unit-name request and A900 the
// region request.
TEST_F(ChannelWith, SupportsChecksTheDataEntriesThatFollow) {
    Open("A100 D103 D201 A200 D201 A601 A900 A300");
    struct Case {
        char tag;
        uint16_t number;
        std::vector<std::set<uint16_t>> required;
        bool expected;
    };
    const Case cases[] = {
        {'A', 100, {}, true},
        {'A', 400, {}, false},
        {'D', 103, {}, true},
        {'A', 100, {{103}}, true},
        {'A', 100, {{100, 101}}, false},
        {'A', 100, {{100, 103}, {201}}, true},
        {'A', 100, {{103}, {200}}, false},
        {'A', 200, {{201}}, true},
        // An entry that is not listed is not supported, whatever is required of it.
        {'A', 400, {{1}, {2}, {3}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.tag) + std::to_string(c.number) + " with " + std::to_string(c.required.size()));
        EXPECT_EQ(channel->supports(c.tag, c.number, c.required), c.expected);
    }
    EXPECT_TRUE(channel->supportsUnitName());
    EXPECT_TRUE(channel->supportsRegionInfo());
}

// The asked entry is found, but not enough D entries follow it to match every set. The channel
// then raises an ioa Exception_t at IOA_Protocols 174 with an empty message, instead of returning
// false. For example, A100 is followed only by D103 and D201 before A200, so three sets are one
// too many.
TEST_F(ChannelWith, SupportsRaisesWhenFewerDataEntriesFollowThanRequired) {
    Open("A100 D103 D201 A200 D201 A300");
    struct Case {
        uint16_t number;
        std::vector<std::set<uint16_t>> required;
    };
    const Case cases[] = {
        {200, {{201}, {1}}},    // the next entry is not a D entry
        {300, {{1}}},           // the list ends
        {100, {{103}, {201}, {201}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        try {
            channel->supports('A', c.number, c.required);
            ADD_FAILURE() << "no exception";
        } catch (const Exception_t& e) {
            EXPECT_STREQ(e.file, "IOA_Protocols");
            EXPECT_EQ(e.line, 174);
            EXPECT_STREQ(e.what(), "");
        }
    }
}

// The frame with id 95 is skipped while waiting for the name, which is why two receives are
// recorded. The request (id 526, empty payload) and both receives use 3000 ms.
TEST_F(ChannelWith, UnitNameRequest) {
    Open("A601");
    link.incoming = {Frame_t(95, Bytes(9)), NameFrame("Trail Buddy")};
    EXPECT_EQ(channel->requestUnitName(), "Trail Buddy");
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].id, 526);
    EXPECT_EQ(link.sent[0].bytes(), Bytes{});
    EXPECT_EQ(link.sendTimeouts, std::vector<uint32_t>{3000});
    EXPECT_EQ(link.receiveTimeouts, (std::vector<uint32_t>{3000, 3000}));
}

// The request is command 63 in a packet with id 10. The reply is read little-endian: bytes 3, 2
// give 0x0203, and bytes 7, 6, 5, 4 give 0x04050607.
TEST_F(ChannelWith, RegionInfoRequest) {
    Open("A900");
    link.incoming = {Frame_t(95, Bytes{1, 0, 3, 2, 7, 6, 5, 4, 2})};
    QuorlRgnInfo_t info;
    channel->requestRegionInfo(info);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].id, 10);
    EXPECT_EQ(link.sent[0].bytes(), (Bytes{63, 0}));
    EXPECT_EQ(link.sendTimeouts, std::vector<uint32_t>{3000});
    EXPECT_EQ(link.receiveTimeouts, std::vector<uint32_t>{3000});
    EXPECT_EQ(info.first, 1);
    EXPECT_EQ(info.second, 0x0203);
    EXPECT_EQ(info.third, 0x04050607u);
    EXPECT_EQ(info.code, 2);
}

// The unit's name is asked for only when A601 is listed, and it is used only when the name is not
// empty. Otherwise, after an empty name, a time-out or a name frame without its terminating zero,
// the description is cut at its first "Software". A non-empty qualifier is then added in
// parentheses.
TEST_F(ChannelWith, DescribeUnitNamesTheUnitOrFallsBackToItsDescription) {
    struct Case {
        const char* name;
        const char* capabilities;
        std::string description;
        std::optional<Frame_t> nameReply;
        const char* qualifier;
        const char* expected;
    };
    const Case cases[] = {
        {"no name support", "A010", "Model X Software Version 2.30", std::nullopt, "COM1", "Model X (COM1)"},
        {"no qualifier", "A010", "Model X Software Version 2.30", std::nullopt, "", "Model X"},
        {"cut at the first", "A010", "Model X Software Software", std::nullopt, "", "Model X"},
        {"nothing to cut", "A010", "Model X", std::nullopt, "usb", "Model X (usb)"},
        {"own name", "A601", "Model X Software Version 2.30", NameFrame("Trail Buddy"), "COM1", "Trail Buddy"},
        {"empty name", "A601", "Model X Software Version 2.30", NameFrame(""), "COM1", "Model X (COM1)"},
        {"no answer", "A601", "Model X Software Version 2.30", std::nullopt, "COM1", "Model X (COM1)"},
        {"name without its end", "A601", "Model X Software Version 2.30", Frame_t(525, Bytes{'a', 'b'}), "COM1",
         "Model X (COM1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.capabilities, {c.description});
        if (c.nameReply) link.incoming.push_back(*c.nameReply);
        EXPECT_EQ(channel->describeUnit(c.qualifier), c.expected);
        // Open cleared the handshake's sends, so a single send here can only be the name request.
        EXPECT_EQ(link.sent.size(), std::string(c.capabilities) == "A601" ? 1u : 0u);
    }
}

// With no description to fall back on, describeUnit raises CommunicationsError_t at IOA_Channel
// 556. With A601 this happens only after the unqueued name reply times out.
TEST_F(ChannelWith, DescribeUnitWithoutADescription) {
    for (const char* capabilities : {"A010", "A601"}) {
        SCOPED_TRACE(capabilities);
        Open(capabilities, {});
        try {
            channel->describeUnit("COM1");
            ADD_FAILURE() << "no exception";
        } catch (const glo::CommunicationsError_t& e) {
            EXPECT_STREQ(e.file, "IOA_Channel");
            EXPECT_EQ(e.line, 556);
            EXPECT_STREQ(e.what(), "");
        }
    }
}

// A cancel while waiting for the name is not treated like a time-out; it is allowed to propagate.
TEST_F(ChannelWith, DescribeUnitLetsACancelThrough) {
    Open("A601");
    link.whenEmpty = std::make_exception_ptr(glo::Terminate_t(GLO_WHERE));
    EXPECT_THROW(channel->describeUnit("COM1"), glo::Terminate_t);
}

}  // namespace
}  // namespace ioa
