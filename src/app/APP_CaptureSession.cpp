/*
 * Holds one connection to a unit, either serial or USB, and takes screens over it. The constructor
 * makes the link, reads the product data over a channel, looks up the screen format and, over
 * serial, changes to the requested speed. If any step fails, whatever was made is released.
 * takeScreen sends the screen command and feeds each record into a ScreenAssembly_t until it
 * reports completion, then converts the buffer and builds the bitmap. keepAlive and close act on
 * the serial link through `serial_`. release drops the channel before the link it speaks over.
 */
#include "app/APP_CaptureSession.h"

#include <string>

#include "ioa/IOA_Channel.h"
#include "ios/IOS_SerialLink.h"
#include "iou/IOU_UsbLink.h"

namespace app {

namespace {

// The screen's checks keep the module and lines of the capture worker they were first made in.
constexpr const char* kModule = "ReceiveThread";
// The speed the serial link opens at and is set back to by close.
constexpr uint32_t kBaseRate = 9600;
// The command that asks the unit for nothing but its acknowledgement.
constexpr uint16_t kProbeCommand = 58;

}  // namespace

CaptureSession_t::CaptureSession_t(int cancelEvent, const Connection& connection,
                                   const SerialLinkHook& serialLinkHook) {
    try {
        if (connection.portName.present()) {
            auto serialLink = std::make_unique<ios::SerialLink_t>(cancelEvent, *connection.portName, kBaseRate);
            // `serial_` points at the same object `link_` takes ownership of below, without owning
            // it. It marks the session as serial and gives access to the speed change.
            serial_ = serialLink.get();
            if (serialLinkHook) serialLinkHook(*serial_);
            link_ = std::move(serialLink);
        } else if (connection.usbDevice.present()) {
            link_ = std::make_unique<iou::UsbLink_t>(cancelEvent, *connection.usbDevice);
        } else {
            // Neither a port nor a USB device was given, which fails the check.
            glo::Check(false, kModule, 102);
        }

        channel_ = std::make_unique<ioa::Channel_t>(*link_);
        product_ = channel_->productData();

        const auto format = ScreenFormatTable::instance().lookup(product_.productId);
        // Raised before any change of speed, so the unit is still at 9600.
        if (!format.present()) throw UnsupportedUnit_t{};
        format_ = *format;

        if (serial_) {
            glo::Check(connection.baudRate.present(), "GLO_Optional", 103);
            serial_->changeBaudRate(*connection.baudRate);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so whatever was made is released
        // here.
        release();
        throw;
    }
}

CaptureSession_t::~CaptureSession_t() { release(); }

void CaptureSession_t::release() noexcept {
    // The channel speaks over the link, so it goes first.
    channel_.reset();
    link_.reset();
    serial_ = nullptr;
}

Bitmap_t CaptureSession_t::takeScreen(thr::Progress_t& progress, const std::function<void()>& headerArrived) {
    glo::Check(link_ != nullptr, GLO_WHERE);
    link_->sendPacket(ioa::Command_t(ioa::Command_t::kTransferScreen), link_->defaultTimeout);
    ioa::GenericPacket_t packet(ioa::kScreenDataId);
    link_->receivePacket(packet, link_->defaultTimeout);
    glo::Check(!packet.payload().empty(), kModule, 138);
    // The first packet's payload is the header, which sets the screen's size and so the buffer's
    // size.
    ScreenAssembly_t assembly(format_, packet.payload());

    if (headerArrived) headerArrived();
    // Progress runs from zero to the buffer size and advances by each record's data length.
    progress.restart(static_cast<uint32_t>(assembly.buffer().size()));

    // Each further packet is one record; the loop ends when addRecord reports the screen complete.
    for (bool complete = false; !complete;) {
        link_->receivePacket(packet, link_->defaultTimeout);
        glo::Check(!packet.payload().empty(), kModule, 200);
        const auto added = assembly.addRecord(packet.payload());
        if (added.dataLength) progress.advance(added.dataLength);
        complete = added.complete;
    }

    // A screen of no pixels cannot be shown or saved; the unit is at fault, as with any screen
    // that does not decode.
    const ScreenHeader& header = assembly.header();
    // Checked after every record has arrived, so the exchange with the unit is finished before
    // this raises.
    if (header.columns == 0 || header.rows == 0)
        throw ScreenDataError_t(GLO_WHERE, "Screen data: the unit sent a screen of " + std::to_string(header.columns) +
                                               " columns by " + std::to_string(header.rows) + " rows, which shows nothing");

    ConvertScreenBuffer(assembly.buffer(), format_.conversion);
    return BuildBitmap(assembly.buffer(), assembly.header(), format_);
}

void CaptureSession_t::keepAlive() {
    glo::Check(link_ != nullptr, GLO_WHERE);
    if (serial_) link_->sendPacket(ioa::Command_t(kProbeCommand), link_->defaultTimeout);
}

void CaptureSession_t::close() {
    glo::Check(link_ != nullptr, GLO_WHERE);
    // A failed speed change is kept and raised only after release, so the channel and link are
    // released either way.
    std::exception_ptr failure;
    if (serial_) {
        try {
            serial_->changeBaudRate(kBaseRate);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    release();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace app
