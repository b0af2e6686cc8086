// The worker's way to the fatal-error dialog, and the window side that serves it.
#pragma once

#include "dio/DIO_Proxy.h"
#include "dio/DIO_Reference.h"
#include "err/ERR_FatalDialog.h"

namespace err {

class ProxyFatalDialog_t : public FatalDialogIntf_t, public dio::Proxy_t {
public:
    using dio::Proxy_t::Proxy_t;
    void report(const std::string& file, int32_t line, const std::string& message) override;
};

class FatalDialogRef_t : public dio::ReferenceIntf_t {
public:
    explicit FatalDialogRef_t(FatalDialogIntf_t* target) : target_(target) {}
    void invoke(dio::Stack_t& stack) override;

private:
    FatalDialogIntf_t* target_;
};

}  // namespace err
