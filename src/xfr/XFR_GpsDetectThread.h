// Finds the serial port a receiver hangs on: tries the dialog's ports in order, each with a
// serial link at 9600 baud and a channel; the first that answers wins.
#pragma once

#include <functional>

#include "dio/DIO_Thread.h"
#include "err/ERR_FatalDialog.h"
#include "xfr/XFR_GpsDetectDlgIntf.h"

namespace ios {
class SerialLink_t;
}

namespace xfr {

class GpsDetectThread_t {
public:
    GpsDetectThread_t(int stopEvent, GpsDetectDlgIntf_t& dialog, err::FatalDialogIntf_t& fatalDialog);

    // The whole search; never raises.
    void run() noexcept;

    // Called with each new serial link before it is used; lets tests shorten its waits.
    void setSerialLinkHook(std::function<void(ios::SerialLink_t&)> hook) { serialLinkHook_ = std::move(hook); }

private:
    void search();
    // True when a receiver answered on the port.
    bool tryPort(const std::string& port);

    int stopEvent_;
    GpsDetectDlgIntf_t& dialog_;
    err::FatalDialogIntf_t& fatalDialog_;
    std::function<void(ios::SerialLink_t&)> serialLinkHook_;
};

// The detection worker's thread function: its proxies to the dialog that started it (the
// detection dialog and the fatal-error dialog), and one search.
unsigned GpsDetectThreadProc(dio::Thread_t::StartRecord_t& start);

}  // namespace xfr
