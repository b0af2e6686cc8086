// The worker's proxies for the dialogs, and the window-side references that serve them. Each
// operation travels as its opcode and arguments on a dio call stack.
#pragma once

#include "dio/DIO_Proxy.h"
#include "dio/DIO_Reference.h"
#include "xfr/XFR_GpsDetectDlgIntf.h"
#include "xfr/XFR_MessageBoxIntf.h"
#include "xfr/XFR_ProgressDlgIntf.h"

namespace xfr {

// The worker-side progress dialog: each override turns one call into a stack and an opcode.
// setCount is not overridden, so the base class's empty body runs and the counts stay on the
// worker's thread.
class ProxyProgressDlg_t : public ProgressDlgIntf_t, public dio::Proxy_t {
public:
    using dio::Proxy_t::Proxy_t;
    void setItemText(int32_t item, const std::string& text) override;
    void setPos(int32_t position) override;
    void setTitle(const std::string& text) override;
    void hideBar() override;
    void disableCancel() override;
    void enableCancel() override;
    void finish() override;
    void close() override;
};

// Serves a progress dialog's calls on the window side. It holds a raw pointer to the target, which
// it neither owns nor checks for null, so the target must outlive this reference.
class ProgressDlgRef_t : public dio::ReferenceIntf_t {
public:
    explicit ProgressDlgRef_t(ProgressDlgIntf_t* target) : target_(target) {}
    void invoke(dio::Stack_t& stack) override;

private:
    ProgressDlgIntf_t* target_;
};

// Message boxes on the worker side: show blocks until the box's result comes back, and showNoWait
// sends the same three arguments without waiting for one.
class ProxyMessageBox_t : public MessageBoxIntf_t, public dio::Proxy_t {
public:
    using dio::Proxy_t::Proxy_t;
    int32_t show(const std::string& text, uint32_t style, uint32_t helpId) override;
    void showNoWait(const std::string& text, uint32_t style, uint32_t helpId) override;
};

// Serves both message-box opcodes against a target it does not own.
class MessageBoxRef_t : public dio::ReferenceIntf_t {
public:
    explicit MessageBoxRef_t(MessageBoxIntf_t* target) : target_(target) {}
    void invoke(dio::Stack_t& stack) override;

private:
    MessageBoxIntf_t* target_;
};

// The detection dialog's worker-side calls. portList is the only one that brings data back, as the
// stack of port names the reference pushed.
class ProxyGpsDetectDlg_t : public GpsDetectDlgIntf_t, public dio::Proxy_t {
public:
    using dio::Proxy_t::Proxy_t;
    std::vector<std::string> portList() override;
    void searching(const std::string& port) override;
    void notFound() override;
    void found(const std::string& description, const std::string& port) override;
    void foundWithRegion(const std::string& description, const ioa::QuorlRgnInfo_t& region,
                         const std::string& port) override;
    void close() override;
};

// Serves the detection dialog's opcodes. Like the other references, it keeps only a pointer to its
// target.
class GpsDetectDlgRef_t : public dio::ReferenceIntf_t {
public:
    explicit GpsDetectDlgRef_t(GpsDetectDlgIntf_t* target) : target_(target) {}
    void invoke(dio::Stack_t& stack) override;

private:
    GpsDetectDlgIntf_t* target_;
};

}  // namespace xfr
