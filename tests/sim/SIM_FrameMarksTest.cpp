// The simulator's moving picture: every model's screen differs from the one before, after the
// reduction to the model's palette too, so that a live view shows motion and a test can tell
// screens apart and in order.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "SIM_Picture.h"
#include "SIM_Screen.h"

namespace {

sim::Picture Frame(uint16_t model, uint32_t frame) {
    const sim::Size size = sim::DisplaySize(model);
    sim::Picture picture = sim::DemoPicture(size.width, size.height);
    sim::DrawFrameMarks(picture, frame);
    return sim::EncodeScreen(model, picture).expected;
}

TEST(SimFrameMarks, EveryModelsScreensDifferFromOneToTheNext) {
    for (const uint16_t model : sim::ScreenModels()) {
        SCOPED_TRACE(model);
        std::vector<sim::Picture> shown;
        for (uint32_t frame = 0; frame < 4; ++frame) shown.push_back(Frame(model, frame));
        for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << "frame " << i;
    }
}

TEST(SimFrameMarks, ALongRunNeverRepeatsAScreen) {
    // The square goes back and forth, but the number keeps every screen its own.
    const uint16_t model = sim::ScreenModels().front();
    std::set<std::vector<uint8_t>> seen;
    const sim::Size size = sim::DisplaySize(model);
    for (uint32_t frame = 0; frame < 300; ++frame) {
        sim::Picture picture = sim::DemoPicture(size.width, size.height);
        sim::DrawFrameMarks(picture, frame);
        std::vector<uint8_t> bytes;
        for (const auto& p : picture.pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b});
        EXPECT_TRUE(seen.insert(std::move(bytes)).second) << "frame " << frame;
    }
}

TEST(SimFrameMarks, TooSmallAPictureIsLeftAlone) {
    sim::Picture picture = sim::DemoPicture(12, 40);
    const sim::Picture before = picture;
    sim::DrawFrameMarks(picture, 7);
    EXPECT_EQ(picture, before);
}

}  // namespace
