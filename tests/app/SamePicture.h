// The bitmap a capture delivered, against the picture the simulated unit shows.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "BitmapReader.h"
#include "SIM_Picture.h"

namespace testing_support {

// Returns an AssertionResult so that EXPECT_TRUE shows why the pictures differ. ReadBitmap throws
// std::runtime_error on a malformed bitmap, and that exception passes out of here. The size is
// checked first, so indexing expected.pixels by got's index stays in range. Only the first pixel
// that differs is reported.
inline ::testing::AssertionResult SamePicture(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                                              const sim::Picture& expected) {
    const auto got = ReadBitmap(info, bits);
    if (got.width != expected.width || got.height != expected.height)
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << ", expected "
                                             << expected.width << "x" << expected.height;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        const auto& e = expected.pixels[i];
        if (!(got.pixels[i] == Colour{e.r, e.g, e.b})) return ::testing::AssertionFailure() << "pixel " << i;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testing_support
