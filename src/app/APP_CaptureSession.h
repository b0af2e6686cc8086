// One connection to a unit over which any number of screens are taken. Opening it makes the
// link, learns the unit over a channel, looks up its screen format and, over serial, raises the
// line speed once; each screen is then one screen command and its records; closing returns the
// line to 9600 and releases the channel, then the link. A single capture is one screen between
// the two, the same exchange on the wire as ever. Every wait ends with glo::Terminate_t when the
// cancel event is set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/APP_ScreenData.h"
#include "app/APP_ScreenFormat.h"
#include "glo/GLO_NonCopyable.h"
#include "glo/GLO_Optional.h"
#include "ioa/IOA_Packets.h"
#include "thr/THR_Progress.h"

namespace ioa {
class Channel_t;
}
namespace iol {
class Link_t;
}
namespace ios {
class SerialLink_t;
}

namespace app {

// The unit is not in the screen format table; it has been asked for nothing but its identity.
struct UnsupportedUnit_t {};

class CaptureSession_t : glo::NonCopyable_t {
public:
    struct Connection {
        glo::Optional_t<std::string> portName;   // a serial connection
        glo::Optional_t<uint32_t> baudRate;      // its speed for the transfers
        glo::Optional_t<std::string> usbDevice;  // a USB connection
    };
    // Called with a new serial link before it is used; lets tests shorten its waits.
    using SerialLinkHook = std::function<void(ios::SerialLink_t&)>;

    // Opens the session. Raises UnsupportedUnit_t for a unit without a screen format (before any
    // change of speed), and what the link, the channel and the speed change raise.
    CaptureSession_t(int cancelEvent, const Connection& connection, const SerialLinkHook& serialLinkHook = {});
    // Releases the channel, then the link, without a word to the unit.
    ~CaptureSession_t();

    const ioa::ProductData_t& product() const { return product_; }
    const ScreenFormat& format() const { return format_; }
    bool serial() const { return serial_ != nullptr; }

    // One screen: the command, the header, the records up to the last, the conversion and the
    // bitmap. `headerArrived` is called once the header has set the screen's size, before any
    // data; `progress` counts the image bytes as they come. The palette cursor starts at entry 0
    // for every screen.
    Bitmap_t takeScreen(thr::Progress_t& progress, const std::function<void()>& headerArrived = {});

    // Between screens: over serial, a command the unit only acknowledges, so that a unit which
    // drops back to 9600 after a quiet spell keeps the raised speed; nothing over USB.
    void keepAlive();

    // Returns the line to 9600 (over serial), then releases the channel and the link; raises what
    // the speed change raised, after the release. Once only.
    void close();

private:
    void release() noexcept;

    std::unique_ptr<iol::Link_t> link_;
    std::unique_ptr<ioa::Channel_t> channel_;
    ios::SerialLink_t* serial_ = nullptr;
    ioa::ProductData_t product_;
    ScreenFormat format_{};
};

}  // namespace app
