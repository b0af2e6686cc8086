// USB link errors. Raised with an empty message; a recorded reader error keeps the module, line
// and text of the failure it stands for.
#pragma once

#include <cstdint>
#include <string>

#include "glo/GLO_Exception.h"

namespace iou {

class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* sourceFile, int32_t sourceLine, std::string text = {})
        : glo::CommunicationsError_t(sourceFile, sourceLine, std::move(text)) {}
};

// The driver speaks a newer interface than this program understands.
class FutureApi_t : public Exception_t {
public:
    FutureApi_t(const char* sourceFile, int32_t sourceLine) : Exception_t(sourceFile, sourceLine) {}
};

// Another program is using the unit: nothing is wrong with it or with this program, and the
// user can free it. The message is the system's text for the busy device.
class UnitBusy_t : public Exception_t {
public:
    UnitBusy_t(const char* sourceFile, int32_t sourceLine, std::string text, std::string unitPath)
        : Exception_t(sourceFile, sourceLine, std::move(text)), devicePath(std::move(unitPath)) {}

    std::string devicePath;
};

}  // namespace iou
