// What a worker may ask of the progress dialog in front of it. Each call returns once the
// window side has done it.
#pragma once

#include <cstdint>
#include <string>

namespace xfr {

class ProgressDlgIntf_t {
public:
    virtual ~ProgressDlgIntf_t() = default;
    virtual void setItemText(int32_t item, const std::string& text) = 0;
    virtual void setPos(int32_t position) = 0;  // 0 to 100
    // The counts behind the position, told on the worker's own thread before setPos. A dialog
    // that shows only the bar ignores them; a proxy does not carry them.
    virtual void setCount(uint32_t /*position*/, uint32_t /*total*/) {}
    virtual void setTitle(const std::string& text) = 0;
    virtual void hideBar() = 0;
    virtual void disableCancel() = 0;
    virtual void enableCancel() = 0;
    virtual void finish() = 0;
    // Ends the dialog: OK after finish, else Cancel.
    virtual void close() = 0;
};

// The dialog's second text line, which the capture fills.
constexpr int32_t kProgressTextItem = 5803;

}  // namespace xfr
