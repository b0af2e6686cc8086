// Names one interface of one object across threads: the window side looks a call's target up by
// it, and the caller checks that the reply carries it back.
#pragma once

#include <compare>
#include <cstdint>

namespace dio {

// Interface identifiers.
constexpr uint32_t kMessageBoxInterface = 1;
constexpr uint32_t kFatalDialogInterface = 2;
constexpr uint32_t kProgressDialogInterface = 3;
constexpr uint32_t kDetectDialogInterface = 4;

// Every interface is offered once per window.
constexpr uint32_t kInstance = 1;

struct RefKey_t {
    uint32_t interfaceId = 0;
    uint32_t instance = 0;

    // By identifier, then instance.
    friend auto operator<=>(const RefKey_t&, const RefKey_t&) = default;
};

}  // namespace dio
