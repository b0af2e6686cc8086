// What a simulated receiver says about itself, whichever way it is attached: its product data,
// capability array, unit name, region info and screen. The serial receiver and the USB unit
// answer the same application packets from the same configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SIM_Picture.h"
#include "SIM_Screen.h"

namespace sim {

// Application packet ids both attachments understand.
namespace packet {
constexpr uint16_t kCommand = 10;
constexpr uint16_t kDataRequest = 28;
constexpr uint16_t kScreenRecord = 69;
constexpr uint16_t kRegionInfo = 95;
constexpr uint16_t kCapabilities = 253;
constexpr uint16_t kProductRequest = 254;
constexpr uint16_t kProductData = 255;
constexpr uint16_t kUnitName = 525;
constexpr uint16_t kUnitNameRequest = 526;
// Command numbers (packet kCommand, payload u16).
constexpr uint16_t kScreenCommand = 32;
constexpr uint16_t kProbeCommand = 58;
constexpr uint16_t kRegionCommand = 63;
}  // namespace packet

struct Capability {
    char tag = 0;
    uint16_t number = 0;

    friend bool operator==(const Capability&, const Capability&) = default;
};

// "T001" -> {'T', 1}; std::invalid_argument for anything else.
Capability ParseCapability(const std::string& text);
std::vector<Capability> DefaultCapabilities();

struct RegionInfo {
    uint16_t first = 0;
    uint16_t second = 0;
    uint32_t third = 0;
    uint8_t code = 0;
};

struct ProductConfig {
    uint16_t productId = 1500;
    int16_t softwareVersion = 250;
    std::vector<std::string> descriptions = {"Tolvan Glimmer 1500 Software Version 2.50"};
    bool reportCapabilities = true;
    std::vector<Capability> capabilities = DefaultCapabilities();
    std::optional<std::string> unitName;
    std::optional<RegionInfo> regionInfo;
    // The picture on the display; default: the demo picture at the model's display size.
    std::optional<Picture> picture;
    EncodeOptions screen;
};

bool HasCapability(const ProductConfig& config, Capability wanted);

// Payloads of the answers.
std::vector<uint8_t> ProductDataPayload(const ProductConfig& config);
std::vector<uint8_t> CapabilitiesPayload(const ProductConfig& config);
std::vector<uint8_t> RegionInfoPayload(const RegionInfo& info);
std::vector<uint8_t> UnitNamePayload(const std::string& name);

// The screen the unit sends; nothing for a model without one.
std::optional<ScreenTransfer> PrepareScreen(const ProductConfig& config);

}  // namespace sim
