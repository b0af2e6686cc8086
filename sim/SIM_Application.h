// What a simulated receiver says about itself, whichever way it is attached: its product data,
// capability array, unit name, region info and screen. The serial receiver and the USB unit
// answer the same application packets from the same configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    // Every screen the same picture. Otherwise the picture moves: screen N carries the frame
    // marks of frame N (DrawFrameMarks), counted from 0 for the first screen command.
    bool still = false;
    // Called with every screen just before it goes out, on the unit's thread.
    std::function<void(uint32_t frame, const ScreenTransfer&)> onScreen;
};

bool HasCapability(const ProductConfig& config, Capability wanted);

// Payloads of the answers.
std::vector<uint8_t> ProductDataPayload(const ProductConfig& config);
std::vector<uint8_t> CapabilitiesPayload(const ProductConfig& config);
std::vector<uint8_t> RegionInfoPayload(const RegionInfo& info);
std::vector<uint8_t> UnitNamePayload(const std::string& name);

// The screen the unit sends as frame `frame`; nothing for a model without one.
std::optional<ScreenTransfer> PrepareScreen(const ProductConfig& config, uint32_t frame = 0);

// The screens a unit sends, one per screen command, on the unit's thread. Frame 0 is made at
// once, so that a configuration whose screen cannot be made is refused when the unit is made;
// each later one is made ahead, when the unit has time, or at the latest when it is asked for.
class ScreenSequence_t {
public:
    // Throws std::invalid_argument as EncodeScreen does.
    explicit ScreenSequence_t(const ProductConfig& config);

    // Null for a model without a screen.
    const std::shared_ptr<const ScreenTransfer>& first() const { return first_; }
    // The frame number the next screen gets.
    uint32_t nextFrame() const { return frame_; }
    // The next screen; the one after it is to be made.
    std::shared_ptr<const ScreenTransfer> take();
    // Makes the next screen now if it is not made yet: for a moment the unit has nothing to do.
    void prepare();

private:
    std::shared_ptr<const ScreenTransfer> make(uint32_t frame) const;

    uint16_t productId_;
    EncodeOptions options_;
    bool moving_;
    Picture picture_;  // without the marks
    std::shared_ptr<const ScreenTransfer> first_;
    std::shared_ptr<const ScreenTransfer> next_;
    uint32_t frame_ = 0;
};

}  // namespace sim
