// What the detection worker asks of the detection dialog.
#pragma once

#include <string>
#include <vector>

#include "ioa/IOA_Packets.h"

namespace xfr {

class GpsDetectDlgIntf_t {
public:
    virtual ~GpsDetectDlgIntf_t() = default;
    // The ports to try, in order.
    virtual std::vector<std::string> portList() = 0;
    virtual void searching(const std::string& port) = 0;
    virtual void notFound() = 0;
    virtual void found(const std::string& description, const std::string& port) = 0;
    virtual void foundWithRegion(const std::string& description, const ioa::QuorlRgnInfo_t& region,
                                 const std::string& port) = 0;
    // Ends the dialog with Cancel.
    virtual void close() = 0;
};

}  // namespace xfr
