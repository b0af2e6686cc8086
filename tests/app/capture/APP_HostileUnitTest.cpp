// A unit that lies about its display: the largest screen a header may announce is captured
// within bounded memory, and anything larger is refused before it is allocated.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <iostream>
#include <thread>

#include "RecordingDialogs.h"
#include "SIM_SerialReceiver.h"
#include "SIM_UsbUnit.h"
#include "app/APP_BitmapFile.h"
#include "app/APP_ReceiveThread.h"
#include "app/APP_ScreenData.h"
#include "iol/IOL_Link.h"
#include "ios/IOS_SerialLink.h"
#include "thr/THR_Event.h"

namespace app {
namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& out, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A wide header (record layouts 2 and 3): type field, flags, then the four 32-bit fields.
Bytes WideHeader(uint8_t transposed, uint32_t bytesPerRow, uint32_t bitsPerPixel, uint32_t columns, uint32_t rows) {
    Bytes record;
    Put(record, kHeaderRecord, 4);
    record.insert(record.end(), {transposed, 0, 0, 0});
    Put(record, bytesPerRow, 4);
    Put(record, bitsPerPixel, 4);
    Put(record, columns, 4);
    Put(record, rows, 4);
    record.insert(record.end(), 16, 0);
    return record;
}

// The one data record that ends exactly at the buffer's end, which completes the transfer.
Bytes LastData(uint32_t imageBytes) {
    Bytes record;
    Put(record, kImageDataRecord, 4);
    Put(record, imageBytes - 4, 4);
    record.insert(record.end(), {1, 2, 3, 4});
    return record;
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Outcome {
    std::vector<std::string> calls;
    Bytes info, bits;
};

// A serial capture from a simulated unit of this configuration; `after` may look at the unit
// once the worker has ended.
Outcome CaptureSerial(const sim::ReceiverConfig& config,
                      const std::function<void(sim::SerialReceiver_t&)>& after = {}) {
    sim::SerialReceiver_t unit(config);
    thr::Event_t cancel{true, false};
    testing_support::Dialogs dialogs;
    Outcome outcome;
    ReceiveParams params{unit.slavePath(), 115200, {}, outcome.info, outcome.bits};
    ReceiveThread_t worker(cancel.handle(), dialogs, dialogs, dialogs, params);
    worker.setSerialLinkHook([](ios::SerialLink_t& link) {
        ios::BaudTiming timing;
        timing.settleDelay = 300;
        link.setBaudTimingForTests(timing);
    });
    std::thread thread([&] { worker.run(); });
    thread.join();
    outcome.calls = dialogs.calls;
    if (after) after(unit);
    return outcome;
}

// A serial capture from a unit that sends these records as its screen.
Outcome CaptureRecords(uint16_t model, std::vector<Bytes> records) {
    sim::ReceiverConfig config;
    config.productId = model;
    config.paced = false;
    config.screen.records = std::move(records);
    return CaptureSerial(config);
}

Outcome CaptureFrom(uint16_t model, Bytes header, uint32_t imageBytes) {
    return CaptureRecords(model, {std::move(header), LastData(imageBytes)});
}

Outcome CaptureOverUsb(const sim::UsbUnitConfig& config) {
    sim::UsbUnit_t unit(config);
    thr::Event_t cancel{true, false};
    testing_support::Dialogs dialogs;
    Outcome outcome;
    ReceiveParams params{{}, {}, unit.path(), outcome.info, outcome.bits};
    ReceiveThread_t worker(cancel.handle(), dialogs, dialogs, dialogs, params);
    std::thread thread([&] { worker.run(); });
    thread.join();
    outcome.calls = dialogs.calls;
    return outcome;
}

TEST(HostileUnit, LargestScreensAreCapturedWithinBoundedMemory) {
    constexpr uint32_t k16MiB = 16u << 20;
    struct Case {
        const char* name;
        uint16_t model;
        Bytes header;
        uint32_t width, height;
    };
    const Case cases[] = {
        // Every buffer at its bound: image, colour image; a 256-colour bitmap of 4 MiB.
        {"256 colours on its side", 1500, WideHeader(1, 8192, 8, 2048, 2048), 2048, 2048},
        // Reversed through a working copy of the whole buffer.
        {"16 colours reversed", 1200, WideHeader(0, 4096, 4, 1024, 4096), 1024, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = CaptureFrom(c.model, c.header, k16MiB);
        ASSERT_EQ(outcome.calls.back(), "close");
        ASSERT_GE(outcome.info.size(), 40u);
        // What saving does next: the file's bytes, and the colours of a PNG.
        const Bytes file = BitmapFileBytes(outcome.info, outcome.bits);
        EXPECT_LE(file.size(), k16MiB);
        const ColourImage colours = BitmapColours(outcome.info, outcome.bits);
        EXPECT_EQ(colours.width, c.width);
        EXPECT_EQ(colours.height, c.height);
    }
    const long peakKiB = PeakResidentKiB();
    std::cout << "peak resident: " << peakKiB / 1024 << " MiB\n";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory and shadow it; resident size is measured without them";
#else
    EXPECT_LT(peakKiB, 96 * 1024);
#endif
}

TEST(HostileUnit, ScreenTooLargeIsRefusedAsScreenData) {
    struct Case {
        const char* name;
        Bytes header;
        uint32_t imageBytes;
    };
    const Case cases[] = {
        // 16 MiB of one row: a bitmap of 16 million padded rows, had it been built.
        {"one row on its side", WideHeader(1, 16u << 20, 8, 16u << 20, 1), 16u << 20},
        {"4 GiB of rows", WideHeader(0, 0x10000, 8, 0x10000, 0x10000), 16u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = CaptureFrom(1500, c.header, c.imageBytes);
        ASSERT_GE(outcome.calls.size(), 2u);
        EXPECT_EQ(outcome.calls[outcome.calls.size() - 2].rfind("report APP_ScreenData.cpp:", 0), 0u)
            << outcome.calls[outcome.calls.size() - 2];
        EXPECT_NE(outcome.calls[outcome.calls.size() - 2].find("Screen data: "), std::string::npos);
        EXPECT_EQ(outcome.calls.back(), "close");
        EXPECT_EQ(outcome.info, Bytes{});
    }
}

// A screen of no pixels would reach the window as a picture it cannot make; it is bad screen
// data like any other, and the program goes on.
TEST(HostileUnit, ScreenOfNoPixelsIsRefusedAsScreenData) {
    Bytes emptyEnd;  // completes an empty buffer: offset 0, no body
    Put(emptyEnd, kImageDataRecord, 4);
    Put(emptyEnd, 0, 4);
    struct Case {
        const char* name;
        Bytes header, last;
    };
    const Case cases[] = {
        {"no columns", WideHeader(0, 4, 8, 0, 4), LastData(16)},
        {"no rows", WideHeader(0, 4, 8, 4, 0), emptyEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = CaptureRecords(1500, {c.header, c.last});
        ASSERT_GE(outcome.calls.size(), 2u);
        const std::string& report = outcome.calls[outcome.calls.size() - 2];
        EXPECT_EQ(report.rfind("report APP_CaptureSession.cpp:", 0), 0u) << report;
        EXPECT_NE(report.find("which shows nothing"), std::string::npos) << report;
        EXPECT_EQ(outcome.calls.back(), "close");
        EXPECT_TRUE(outcome.info.empty());
    }
}

// A unit that announces a packet of almost 4 GiB and keeps sending data is refused at its first
// read, over USB as over serial long packets, before anything grows for it.
TEST(HostileUnit, AnnouncedPacketsBeyondTheLargestAreRefusedAtOnce) {
    {
        SCOPED_TRACE("USB");
        sim::UsbUnitConfig config;
        config.keepPackets = false;
        config.faults.streamAnnouncing = 0xFFFFFFF0;
        const Outcome outcome = CaptureOverUsb(config);
        ASSERT_GE(outcome.calls.size(), 2u);
        const std::string& report = outcome.calls[outcome.calls.size() - 2];
        EXPECT_EQ(report.rfind("report IOU_UsbLink.cpp:", 0), 0u) << report;
        EXPECT_NE(report.find(" The unit announced a USB packet of 4294967280 data bytes; the largest that can be "
                              "received is 16777224 bytes."),
                  std::string::npos)
            << report;
        EXPECT_EQ(outcome.calls.back(), "close");
        EXPECT_TRUE(outcome.info.empty());
    }
    {
        SCOPED_TRACE("serial");
        sim::ReceiverConfig config;
        config.paced = false;
        config.keepFrames = false;
        config.capabilities.push_back({'T', 1});
        config.screen.chunkSize = 1000;  // data records as long packets
        config.longPacketAnnouncing = 0xFFFFFFFF;
        bool rejected = false;
        const Outcome outcome = CaptureSerial(config, [&rejected](sim::SerialReceiver_t& unit) {
            rejected = unit.waitUntil([](const sim::ReceiverRecord& r) { return r.hasEvent("the program rejected it"); },
                                      std::chrono::seconds(10));
        });
        ASSERT_GE(outcome.calls.size(), 2u);
        const std::string& report = outcome.calls[outcome.calls.size() - 2];
        EXPECT_EQ(report.rfind("report IOS_LongPacket.cpp:", 0), 0u) << report;
        EXPECT_NE(report.find(" The unit announced a long packet of 4294967295 bytes"), std::string::npos) << report;
        EXPECT_EQ(outcome.calls.back(), "close");
        EXPECT_TRUE(rejected);
    }
    const long peakKiB = PeakResidentKiB();
    std::cout << "peak resident: " << peakKiB / 1024 << " MiB\n";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory and shadow it; resident size is measured without them";
#else
    EXPECT_LT(peakKiB, 96 * 1024);
#endif
}

// The largest packet a unit may send is taken: a screen of 16 MiB in one data record.
TEST(HostileUnit, AWholeScreenInOneRecordIsTheLargestPacketAndIsTaken) {
    constexpr uint32_t kImageBytes = 16u << 20;
    Bytes data;
    data.reserve(iol::kLargestPayload);
    Put(data, kImageDataRecord, 4);
    Put(data, 0, 4);
    data.resize(iol::kLargestPayload, 0x11);
    sim::UsbUnitConfig config;
    config.keepPackets = false;
    config.paced = false;  // 16 MiB would take 14 s at the pace of a full-speed bus
    config.productId = 1500;
    // 2048 rows of 8192 bytes: 256 colours on its side, 2048 pixels square.
    config.screen.records = std::vector<Bytes>{WideHeader(1, 8192, 8, 2048, 2048), std::move(data)};
    const Outcome outcome = CaptureOverUsb(config);
    ASSERT_EQ(outcome.calls.back(), "close");
    EXPECT_EQ(outcome.calls[outcome.calls.size() - 2], "finish");
    EXPECT_EQ(outcome.bits.size(), kImageBytes / 4);
}

}  // namespace
}  // namespace app
