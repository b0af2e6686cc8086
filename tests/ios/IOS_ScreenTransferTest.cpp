// A whole screen over the serial link from the simulated receiver, for every screen format,
// decoded by the program and compared with what the receiver meant to show.
#include <gtest/gtest.h>

#include <set>


#include "SIM_SerialReceiver.h"
#include "SimulatorProcess.h"
#include "app/APP_ScreenData.h"
#include "ioa/IOA_Packets.h"
#include "ios/IOS_SerialLink.h"
#include "thr/THR_Event.h"

namespace ios {
namespace {

struct Captured {
    std::vector<uint8_t> buffer;
    app::ScreenHeader header;
};

// The transfer as the capture drives it: command 32, a header record, then records until one
// completes the image.
Captured TransferScreen(iol::Link_t& link, const app::ScreenFormat& format) {
    link.sendPacket(ioa::Command_t(ioa::Command_t::kTransferScreen), link.defaultTimeout);
    ioa::GenericPacket_t packet(ioa::kScreenDataId);
    link.receivePacket(packet, link.defaultTimeout);
    app::ScreenAssembly_t assembly(format, packet.payload());
    for (bool complete = false; !complete;) {
        link.receivePacket(packet, link.defaultTimeout);
        complete = assembly.addRecord(packet.payload()).complete;
    }
    app::ConvertScreenBuffer(assembly.buffer(), format.conversion);
    return {{assembly.buffer().begin(), assembly.buffer().end()}, assembly.header()};
}

std::vector<uint16_t> OnePerFormat() {
    std::set<std::tuple<uint32_t, uint8_t, app::Palette*, uint32_t>> seen;
    std::vector<uint16_t> ids;
    for (const auto& [id, f] : app::ScreenFormatTable::instance().entries())
        if (seen.insert({f.recordLayout, f.paletteBits, f.palette, f.conversion}).second) ids.push_back(id);
    return ids;
}

void ExpectScreen(const sim::ReceiverConfig& config) {
    thr::Event_t cancel(true, false);
    sim::SerialReceiver_t unit(config);
    SerialLink_t link(cancel.handle(), unit.slavePath(), 9600);
    const app::ScreenFormat format = *app::ScreenFormatTable::instance().lookup(config.productId);
    const Captured captured = TransferScreen(link, format);
    ASSERT_NE(unit.screen(), nullptr);
    EXPECT_EQ(captured.buffer, unit.screen()->displayMemory);
    // The bitmap builds from what arrived.
    EXPECT_NO_THROW(app::BuildBitmap(captured.buffer, captured.header, format));
}

TEST(ScreenOverSerial, EveryFormat) {
    for (uint16_t model : OnePerFormat()) {
        SCOPED_TRACE(model);
        sim::ReceiverConfig config;
        config.productId = model;
        config.paced = false;
        config.screen.shuffleSeed = model;
        ExpectScreen(config);
    }
}

TEST(ScreenOverSerial, ByteIdenticalThroughNoiseCorruptionAndDrops) {
    sim::ReceiverConfig config;
    config.paced = false;
    config.faults = {7, 0.01, 0.01, 0.01, 0.01, 0};
    ExpectScreen(config);
}

TEST(ScreenOverSerial, PacedAtTheFasterRate) {
    sim::ReceiverConfig config;
    config.productId = 200;  // a small 1-bit screen keeps the paced transfer short
    thr::Event_t cancel(true, false);
    sim::SerialReceiver_t unit(config);
    SerialLink_t link(cancel.handle(), unit.slavePath(), 9600);
    link.changeBaudRate(115200);
    ASSERT_EQ(link.currentBaudRate(), 115200u);
    const auto captured = TransferScreen(link, *app::ScreenFormatTable::instance().lookup(config.productId));
    EXPECT_EQ(captured.buffer, unit.screen()->displayMemory);
    link.changeBaudRate(9600);
    EXPECT_EQ(link.currentBaudRate(), 9600u);
}

// The simulator program itself, as a user would start it: it prints its port and serves a screen
// until its standard input closes.
TEST(ScreenOverSerial, FromTheSimulatorProgram) {
    testing_support::SimulatorProcess simulator;
    ASSERT_TRUE(simulator.start(GB_SIM_PROGRAM, {"--serial", "--no-pacing", "--model", "1500"}));
    {
        thr::Event_t cancel(true, false);
        SerialLink_t link(cancel.handle(), simulator.path(), 9600);
        const auto format = *app::ScreenFormatTable::instance().lookup(1500);
        const Captured captured = TransferScreen(link, format);
        // The first screen of its moving picture: frame 0.
        const auto size = sim::DisplaySize(1500);
        sim::Picture picture = sim::DemoPicture(size.width, size.height);
        sim::DrawFrameMarks(picture, 0);
        EXPECT_EQ(captured.buffer, sim::EncodeScreen(1500, picture).displayMemory);
    }
    EXPECT_EQ(simulator.finish(), 0);
}

}  // namespace
}  // namespace ios
