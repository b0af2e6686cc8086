#include "SIM_Application.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "SIM_SerialFrame.h"

namespace sim {

Capability ParseCapability(const std::string& text) {
    if (text.size() != 4 || !std::isupper(static_cast<unsigned char>(text[0])) ||
        !std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw std::invalid_argument("capability must be a letter and three digits: " + text);
    }
    return {text[0], static_cast<uint16_t>(std::stoi(text.substr(1)))};
}

std::vector<Capability> DefaultCapabilities() {
    std::vector<Capability> entries;
    for (const char* text : {"P000", "L001", "A010", "A100", "D100", "A200", "D200", "A300", "D300", "A400", "D400",
                             "A500", "D500", "A600", "D600", "A700", "D700"}) {
        entries.push_back(ParseCapability(text));
    }
    return entries;
}

bool HasCapability(const ProductConfig& config, Capability wanted) {
    return config.reportCapabilities &&
           std::find(config.capabilities.begin(), config.capabilities.end(), wanted) != config.capabilities.end();
}

std::vector<uint8_t> ProductDataPayload(const ProductConfig& config) {
    std::vector<uint8_t> payload;
    PutU16(payload, config.productId);
    PutU16(payload, static_cast<uint16_t>(config.softwareVersion));
    for (const std::string& text : config.descriptions) {
        payload.insert(payload.end(), text.begin(), text.end());
        payload.push_back(0);
    }
    return payload;
}

std::vector<uint8_t> CapabilitiesPayload(const ProductConfig& config) {
    std::vector<uint8_t> entries;
    for (const Capability& entry : config.capabilities) {
        PutU8(entries, static_cast<uint8_t>(entry.tag));
        PutU16(entries, entry.number);
    }
    return entries;
}

std::vector<uint8_t> RegionInfoPayload(const RegionInfo& info) {
    std::vector<uint8_t> payload;
    PutU16(payload, info.first);
    PutU16(payload, info.second);
    PutU32(payload, info.third);
    PutU8(payload, info.code);
    return payload;
}

std::vector<uint8_t> UnitNamePayload(const std::string& name) {
    std::vector<uint8_t> payload(name.begin(), name.end());
    payload.push_back(0);
    return payload;
}

std::optional<ScreenTransfer> PrepareScreen(const ProductConfig& config) {
    const std::vector<uint16_t> models = ScreenModels();
    if (std::find(models.begin(), models.end(), config.productId) == models.end()) return std::nullopt;
    const Size size = DisplaySize(config.productId, config.screen);
    const Picture picture = config.picture ? *config.picture : DemoPicture(size.width, size.height);
    return EncodeScreen(config.productId, picture, config.screen);
}

}  // namespace sim
