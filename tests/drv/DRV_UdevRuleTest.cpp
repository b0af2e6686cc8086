// The udev rule installed with the program must name the units the driver looks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "drv/DRV_UsbIds.h"

namespace {

std::string Hex(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned{id});
    return text;
}

TEST(UdevRule, NamesOurVendorAndProduct) {
    std::ifstream in(GB_UDEV_RULE);
    const std::string rule(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(rule.find("ATTR{idVendor}==\"" + Hex(drv::kTolvanVendorId) + "\""), std::string::npos);
    EXPECT_NE(rule.find("ATTR{idProduct}==\"" + Hex(drv::kTolvanProductId) + "\""), std::string::npos);
    EXPECT_NE(rule.find("TAG+=\"uaccess\""), std::string::npos);
}

}  // namespace
