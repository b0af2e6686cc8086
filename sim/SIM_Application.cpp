/*
 * Builds everything a simulated receiver answers from one ProductConfig: capability entries and
 * their default list, the byte payloads for product data, capabilities, region info and unit name,
 * and the screens. PrepareScreen encodes one screen on demand. ScreenSequence_t keeps the base
 * picture without marks, encodes frame 0 in its constructor, and then holds at most one screen
 * ahead in next_. take hands that screen out and prepare refills it when the unit is idle. A
 * sequence that does not move reuses the one screen it has and never encodes again.
 */
#include "SIM_Application.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "SIM_SerialFrame.h"

namespace sim {

// Accepts exactly one uppercase letter followed by three ASCII digits, so stoi sees only digits
// and the number is at most 999. "A601" gives {'A', 601}, while "a601", "A60" and "A6x1" throw.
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

// A configuration that reports no capabilities has none, whatever its list holds.
bool HasCapability(const ProductConfig& config, Capability wanted) {
    return config.reportCapabilities &&
           std::find(config.capabilities.begin(), config.capabilities.end(), wanted) != config.capabilities.end();
}

// Layout: product id, then the signed software version cast to u16 (its bits kept), then each
// description's bytes with a terminating zero. With no descriptions the payload is the four bytes
// alone.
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

// Three bytes per entry, tag then number, in list order. reportCapabilities is not checked here,
// so the caller decides whether the packet is sent at all.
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

namespace {

bool HasScreen(uint16_t productId) {
    const std::vector<uint16_t> models = ScreenModels();
    return std::find(models.begin(), models.end(), productId) != models.end();
}

Picture BasePicture(const ProductConfig& config) {
    if (config.picture) return *config.picture;
    const Size size = DisplaySize(config.productId, config.screen);
    return DemoPicture(size.width, size.height);
}

}  // namespace

// Model ids not listed by ScreenModels get nothing. Frame marks are drawn for every frame unless
// the configuration is still.
std::optional<ScreenTransfer> PrepareScreen(const ProductConfig& config, uint32_t frame) {
    if (!HasScreen(config.productId)) return std::nullopt;
    Picture picture = BasePicture(config);
    if (!config.still) DrawFrameMarks(picture, frame);
    return EncodeScreen(config.productId, picture, config.screen);
}

ScreenSequence_t::ScreenSequence_t(const ProductConfig& config)
    : productId_(config.productId),
      options_(config.screen),
      // Records given as they are do not move.
      moving_(!config.still && !config.screen.records) {
    // For a model without a screen, first_ stays null, and take and prepare then treat the
    // sequence as having nothing to send.
    if (!HasScreen(productId_)) return;
    picture_ = BasePicture(config);
    // Frame 0 is encoded here so that EncodeScreen's invalid_argument escapes from the
    // constructor.
    first_ = make(0);
    next_ = first_;
}

std::shared_ptr<const ScreenTransfer> ScreenSequence_t::make(uint32_t frame) const {
    Picture picture = picture_;
    if (moving_) DrawFrameMarks(picture, frame);
    return std::make_shared<const ScreenTransfer>(EncodeScreen(productId_, picture, options_));
}

// Example for a moving sequence: the first take returns frame 0 from the constructor, leaves next_
// empty and sets frame_ to 1. The next prepare or take then encodes frame 1. When still, next_ is
// the same screen again, so prepare has nothing to do.
std::shared_ptr<const ScreenTransfer> ScreenSequence_t::take() {
    if (!first_) return nullptr;
    prepare();
    std::shared_ptr<const ScreenTransfer> screen = std::move(next_);
    next_.reset();
    ++frame_;
    // A still picture is the same screen every time: made once.
    if (!moving_) next_ = screen;
    return screen;
}

void ScreenSequence_t::prepare() {
    // Encodes only when nothing is held, so repeated calls between two takes cost nothing.
    if (first_ && !next_) next_ = make(frame_);
}

}  // namespace sim
