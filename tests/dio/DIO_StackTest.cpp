/*
 * Tests the call stack, the proxy's check of a reply, and the local access point that routes calls
 * by key. Values are pushed as their bytes in memory order, and texts as a NUL followed by their
 * bytes last to first, so pops read them back in reverse order of pushing. A proxy call posts its
 * arguments, then the opcode, then the two words of its key, and on return checks that the same
 * opcode and key came back. The local access point takes the key off, hands the rest to the
 * reference registered under it, and puts the key back on a two-way stack only.
 */
#include "dio/DIO_Stack.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_Proxy.h"
#include "dio/DIO_Reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct PushCase {
    const char* name;
    std::function<void(dio::Stack_t&)> push;
    Bytes bytes;
};

// -2 appears as two's complement, and 0x1234 as 34 12. A text of two bytes is reversed byte by
// byte after its NUL.
TEST(CallStackTest, ValuesGoInMemoryOrderAndTextsFromTheirNul) {
    const PushCase cases[] = {
        {"32-bit", [](dio::Stack_t& s) { s.push(uint32_t{5803}); }, {0xAB, 0x16, 0x00, 0x00}},
        {"negative", [](dio::Stack_t& s) { s.push(int32_t{-2}); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"16-bit", [](dio::Stack_t& s) { s.push(uint16_t{0x1234}); }, {0x34, 0x12}},
        {"text", [](dio::Stack_t& s) { s.push("Hi"); }, {0x00, 0x69, 0x48}},
        {"empty text", [](dio::Stack_t& s) { s.push(std::string()); }, {0x00}},
        {"multibyte text", [](dio::Stack_t& s) { s.push("\xC3\xA5"); }, {0x00, 0xA5, 0xC3}},
    };
    for (const auto& c : cases) {
        dio::Stack_t stack;
        c.push(stack);
        EXPECT_EQ(stack.bytes(), c.bytes) << c.name;
    }
}

// popText reads up to the NUL, so the empty text comes back as "" and nothing is left at the end.
TEST(CallStackTest, PopsInReverseOrderOfPushing) {
    dio::Stack_t stack;
    stack.push(int32_t{-7});
    stack.push("");
    stack.push(uint16_t{65535});
    stack.push("Receiving bitmap...");
    stack.push(uint32_t{0});
    EXPECT_EQ(stack.pop<uint32_t>(), 0u);
    EXPECT_EQ(stack.popText(), "Receiving bitmap...");
    EXPECT_EQ(stack.pop<uint16_t>(), 65535);
    EXPECT_EQ(stack.popText(), "");
    EXPECT_EQ(stack.pop<int32_t>(), -7);
    EXPECT_TRUE(stack.empty());
}

struct ShortCase {
    const char* name;
    Bytes bytes;
    std::function<void(dio::Stack_t&)> pop;
};

// Each case pushes raw bytes one at a time and then pops more than is there. The failure names
// DIO_Stack.h and has an empty message.
TEST(CallStackTest, PoppingMoreThanIsLeftFailsTheCheck) {
    // 'i' then 'H' is "Hi" without its NUL, so popText runs out of bytes before it finds one.
    const ShortCase cases[] = {
        {"empty", {}, [](dio::Stack_t& s) { s.pop<uint32_t>(); }},
        {"three bytes for four", {1, 2, 3}, [](dio::Stack_t& s) { s.pop<uint32_t>(); }},
        {"text without its NUL", {'i', 'H'}, [](dio::Stack_t& s) { s.popText(); }},
    };
    for (const auto& c : cases) {
        dio::Stack_t stack;
        // Pushing uint8_t values builds the stack one byte at a time.
        for (uint8_t byte : c.bytes) stack.push(byte);
        try {
            c.pop(stack);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const dio::Exception_t& failure) {
            EXPECT_STREQ(failure.file, "DIO_Stack.h") << c.name;
            EXPECT_STREQ(failure.what(), "") << c.name;
        }
    }
}

// popText stops at the first NUL, so a text with one inside could not be read back whole. The push
// is refused and leaves the stack as it was.
TEST(CallStackTest, TextWithANulInsideIsRefusedRatherThanSplit) {
    dio::Stack_t stack;
    stack.push(uint32_t{1});
    EXPECT_THROW(stack.push(std::string("a\0b", 3)), dio::Exception_t);
    EXPECT_EQ(stack.pop<uint32_t>(), 1u);  // nothing of it went on
    EXPECT_TRUE(stack.empty());
}

// releaseCaller throws on a stack that was not built as one-way. On a one-way stack outside a
// posted call it does nothing.
TEST(CallStackTest, OnlyAOneWayCallReleasesItsCallerEarly) {
    dio::Stack_t twoWay;
    EXPECT_THROW(twoWay.releaseCaller(), dio::Exception_t);
    dio::Stack_t oneWay(true);
    EXPECT_NO_THROW(oneWay.releaseCaller());  // outside a posted call there is no one to release
}

// Echoes a call the way the window side does, or damages the echo.
class FakeAccessPoint : public dio::AccessPointIntf_t {
public:
    explicit FakeAccessPoint(std::function<void(dio::Stack_t&)> reply) : reply_(std::move(reply)) {}
    // Records the posted bytes before reply_ rewrites the stack, so the test can check what left
    // the proxy.
    void call(dio::Stack_t& stack) override {
        seen = stack.bytes();
        reply_(stack);
    }
    Bytes seen;

private:
    std::function<void(dio::Stack_t&)> reply_;
};

// Brings Proxy_t's constructors and its call into public reach for the tests.
class TestProxy : public dio::Proxy_t {
public:
    using dio::Proxy_t::Proxy_t;
    using dio::Proxy_t::call;
};

struct ReplyCase {
    const char* name;
    std::function<void(dio::Stack_t&)> reply;  // replaces the key and opcode with this
    const char* failingModule;                 // nullptr: the reply is accepted
};

TEST(CallReplyTest, WorkerChecksTheKeyAndOpcodeThatComeBack) {
    const auto push = [](std::vector<uint32_t> values) {
        return [values](dio::Stack_t& s) {
            for (uint32_t v : values) s.push(v);
        };
    };
    // With key {3, 1} and opcode 7, the matching reply is 7, 3, 1. A wrong opcode fails in the
    // proxy, a wrong key word fails in the remote reference, and a two-word reply runs short in
    // the stack.
    const ReplyCase cases[] = {
        {"matching", push({7, 3, 1}), nullptr},
        {"another opcode", push({8, 3, 1}), "DIO_Proxy.cpp"},
        {"another interface", push({7, 4, 1}), "DIO_RemoteReference.cpp"},
        {"another instance", push({7, 3, 2}), "DIO_RemoteReference.cpp"},
        {"too short", push({3, 1}), "DIO_Stack.h"},
    };
    for (const auto& c : cases) {
        // Empties the stack byte by byte and pushes the case's reply, like a window side that has
        // consumed the arguments.
        FakeAccessPoint accessPoint([&c](dio::Stack_t& s) {
            while (!s.empty()) s.pop<uint8_t>();
            c.reply(s);
        });
        dio::RemoteReference_t reference({3, 1}, &accessPoint);
        TestProxy proxy(&reference);
        dio::Stack_t stack;
        try {
            proxy.call(7, stack);
            EXPECT_EQ(c.failingModule, nullptr) << c.name;
            EXPECT_TRUE(stack.empty()) << c.name;
        } catch (const dio::Exception_t& failure) {
            // In the matching case any throw fails against a name that is never a module.
            EXPECT_STREQ(failure.file, c.failingModule ? c.failingModule : "(accepted)") << c.name;
        }
        // Every case posts the same bytes: opcode 7, then the key words 3 and 1, four bytes each.
        EXPECT_EQ(accessPoint.seen, (Bytes{7, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0})) << c.name;
    }
}

// The fake sends nothing back, and the proxy must not try to read an opcode or key from the
// emptied one-way stack.
TEST(CallReplyTest, OneWayCallExpectsNothingBack) {
    FakeAccessPoint accessPoint([](dio::Stack_t& s) {
        while (!s.empty()) s.pop<uint8_t>();
    });
    dio::RemoteReference_t reference({1, 1}, &accessPoint);
    TestProxy proxy(&reference);
    dio::Stack_t stack(true);
    EXPECT_NO_THROW(proxy.call(1, stack));
}

// Records what reaches it and answers with `result`.
class CountingRef : public dio::ReferenceIntf_t {
public:
    // A 32-bit zero result is pushed only on a two-way stack.
    void invoke(dio::Stack_t& stack) override {
        received = stack.bytes();
        while (!stack.empty()) stack.pop<uint8_t>();
        if (!stack.oneWay()) stack.push(uint32_t{0});
    }
    Bytes received;
};

TEST(LocalAccessPointTest, RoutesByKeyAndPutsTheKeyBack) {
    CountingRef progress, box;
    dio::LocalAccessPoint_t local;
    local.add({3, 1}, &progress);
    local.add({1, 1}, &box);

    dio::Stack_t stack;
    // 42 is the argument. 3 and 1 are the key, pushed last so they come off first.
    stack.push(uint32_t{42});
    stack.push(uint32_t{3});
    stack.push(uint32_t{1});
    local.call(stack);
    EXPECT_EQ(progress.received, (Bytes{42, 0, 0, 0}));
    EXPECT_TRUE(box.received.empty());
    // The stack now holds CountingRef's zero result with the key put back after it.
    EXPECT_EQ(stack.bytes(), (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}));

    dio::Stack_t oneWay(true);
    oneWay.push(uint32_t{1});
    oneWay.push(uint32_t{1});
    local.call(oneWay);
    EXPECT_TRUE(oneWay.empty());  // nothing goes back on a one-way stack
}

// Adding a key twice, removing a key never added and calling an unregistered key each throw from
// DIO_LocalAccessPoint.cpp. A removed key can be added again.
TEST(LocalAccessPointTest, KeysAreRegisteredOnceAndCallsNeedARegisteredKey) {
    CountingRef reference, other;
    dio::LocalAccessPoint_t local;
    local.add({3, 1}, &reference);
    const std::function<void()> broken[] = {
        [&] { local.add({3, 1}, &other); },
        [&] { local.remove({4, 1}); },
        [&] {
            dio::Stack_t stack;
            stack.push(uint32_t{3});
            stack.push(uint32_t{2});  // instance 2 was never registered
            local.call(stack);
        },
    };
    for (const auto& attempt : broken) {
        try {
            attempt();
            ADD_FAILURE() << "no exception";
        } catch (const dio::Exception_t& failure) {
            EXPECT_STREQ(failure.file, "DIO_LocalAccessPoint.cpp");
        }
    }
    local.remove({3, 1});
    EXPECT_NO_THROW(local.add({3, 1}, &other));
}

}  // namespace
