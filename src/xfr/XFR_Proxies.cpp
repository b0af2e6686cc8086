/*
 * Each dialog call crosses from the worker to the window side as a dio::Stack_t. A proxy method
 * pushes its arguments in declaration order and hands the stack to call with an opcode. The
 * matching reference's invoke pops the opcode first, then the arguments in reverse, and checks
 * that nothing is left over. It then runs the call on its target and pushes the opcode back, with
 * any result beneath it, as the reply. Opcode values are only meaningful between the proxy and the
 * reference of the same dialog.
 */
#include "xfr/XFR_Proxies.h"

#include "dio/DIO_Exception.h"
#include "glo/GLO_Exception.h"

namespace xfr {
namespace {

// All three enums are unscoped and share this unnamed namespace, so their enumerator names must
// differ: that is why the detect dialog's close is CloseDetect and not Close. Each enum numbers
// from 0, so the same value means different calls to different references.
enum ProgressOp : uint32_t { SetItemText, SetPos, SetTitle, HideBar, DisableCancel, EnableCancel, Finish, Close };
enum MessageOp : uint32_t { Show, ShowNoWait };
enum DetectOp : uint32_t { PortList, Searching, NotFound, FoundWithRegion, Found, CloseDetect };


}  // namespace

// Worker side: arguments in order, then the opcode.
void ProxyProgressDlg_t::setItemText(int32_t item, const std::string& text) {
    dio::Stack_t stack;
    stack.push(item);
    stack.push(text);
    // The text is on top of the item, so invoke pops the text first.
    call(SetItemText, stack);
}

void ProxyProgressDlg_t::setPos(int32_t position) {
    dio::Stack_t stack;
    stack.push(position);
    call(SetPos, stack);
}

void ProxyProgressDlg_t::setTitle(const std::string& text) {
    dio::Stack_t stack;
    stack.push(text);
    call(SetTitle, stack);
}

// A call without arguments sends only its opcode, on an empty stack.
#define GB_NO_ARGUMENTS(Class, Method, Op) \
    void Class::Method() {                 \
        dio::Stack_t stack;                \
        call(Op, stack);                   \
    }
GB_NO_ARGUMENTS(ProxyProgressDlg_t, hideBar, HideBar)
GB_NO_ARGUMENTS(ProxyProgressDlg_t, disableCancel, DisableCancel)
GB_NO_ARGUMENTS(ProxyProgressDlg_t, enableCancel, EnableCancel)
GB_NO_ARGUMENTS(ProxyProgressDlg_t, finish, Finish)
GB_NO_ARGUMENTS(ProxyProgressDlg_t, close, Close)
GB_NO_ARGUMENTS(ProxyGpsDetectDlg_t, notFound, NotFound)
GB_NO_ARGUMENTS(ProxyGpsDetectDlg_t, close, CloseDetect)
#undef GB_NO_ARGUMENTS

void ProgressDlgRef_t::invoke(dio::Stack_t& stack) {
    // The opcode arrives on top of the arguments, so it comes off first; a value outside the enum
    // reaches the default case and throws.
    const auto op = stack.pop<uint32_t>();
    switch (op) {
    case SetItemText: {
        const std::string text = stack.popText();
        const auto item = stack.pop<int32_t>();
        // Rejects a stack carrying more values than this call takes, so a sender and receiver that
        // disagree on a call's arguments fail loudly rather than run the call.
        dio::Check(stack.empty(), GLO_WHERE);
        target_->setItemText(item, text);
        break;
    }
    case SetPos: {
        const auto position = stack.pop<int32_t>();
        dio::Check(stack.empty(), GLO_WHERE);
        target_->setPos(position);
        break;
    }
    case SetTitle: {
        const std::string text = stack.popText();
        dio::Check(stack.empty(), GLO_WHERE);
        target_->setTitle(text);
        break;
    }
    // The argument-free calls share one check that the stack is empty, then one dispatch on the
    // opcode.
    case HideBar:
    case DisableCancel:
    case EnableCancel:
    case Finish:
    case Close:
        dio::Check(stack.empty(), GLO_WHERE);
        if (op == HideBar) target_->hideBar();
        if (op == DisableCancel) target_->disableCancel();
        if (op == EnableCancel) target_->enableCancel();
        if (op == Finish) target_->finish();
        if (op == Close) target_->close();
        break;
    default:
        throw dio::Exception_t(GLO_WHERE);
    }
    // The opcode goes back as the reply, so a finished call leaves exactly one value on the stack.
    stack.push(op);
}

int32_t ProxyMessageBox_t::show(const std::string& text, uint32_t style, uint32_t helpId) {
    dio::Stack_t stack;
    stack.push(text);
    stack.push(style);
    stack.push(helpId);
    call(Show, stack);
    // Reads the value that MessageBoxRef_t::invoke pushed beneath the opcode, which is the box's
    // own result.
    return stack.pop<int32_t>();
}

void ProxyMessageBox_t::showNoWait(const std::string& text, uint32_t style, uint32_t helpId) {
    // The stack is built with true here, and the matching invoke releases the caller before the
    // box is shown.
    dio::Stack_t stack(true);
    stack.push(text);
    stack.push(style);
    stack.push(helpId);
    call(ShowNoWait, stack);
}

void MessageBoxRef_t::invoke(dio::Stack_t& stack) {
    const auto op = stack.pop<uint32_t>();
    if (op != Show && op != ShowNoWait) throw dio::Exception_t(GLO_WHERE);
    // Pops in reverse of the pushes in show and showNoWait: the help id, then the style, then the
    // text.
    const auto helpId = stack.pop<uint32_t>();
    const auto style = stack.pop<uint32_t>();
    const std::string text = stack.popText();
    dio::Check(stack.empty(), GLO_WHERE);
    if (op == ShowNoWait) {
        stack.releaseCaller();  // the worker goes on while the box is up
        target_->showNoWait(text, style, helpId);
        return;
    }
    // Only Show produces a reply; ShowNoWait returned above without pushing anything back.
    stack.push(target_->show(text, style, helpId));
    stack.push(op);
}

std::vector<std::string> ProxyGpsDetectDlg_t::portList() {
    dio::Stack_t stack;
    // No arguments go out. The reply holds nothing but port names, so popping until the stack is
    // empty yields the whole list, and no ports yields an empty vector.
    call(PortList, stack);
    std::vector<std::string> ports;
    while (!stack.empty()) ports.push_back(stack.popText());
    return ports;
}

void ProxyGpsDetectDlg_t::searching(const std::string& port) {
    dio::Stack_t stack;
    stack.push(port);
    call(Searching, stack);
}

void ProxyGpsDetectDlg_t::found(const std::string& description, const std::string& port) {
    dio::Stack_t stack;
    stack.push(description);
    stack.push(port);
    call(Found, stack);
}

void ProxyGpsDetectDlg_t::foundWithRegion(const std::string& description, const ioa::QuorlRgnInfo_t& region,
                                          const std::string& port) {
    dio::Stack_t stack;
    stack.push(description);
    // The region's fields are pushed between the description and the port. second and code are
    // widened to uint32_t, and the window side narrows them again.
    stack.push(region.first);
    stack.push(uint32_t{region.second});
    stack.push(region.third);
    stack.push(uint32_t{region.code});
    stack.push(port);
    call(FoundWithRegion, stack);
}

void GpsDetectDlgRef_t::invoke(dio::Stack_t& stack) {
    const auto op = stack.pop<uint32_t>();
    switch (op) {
    case PortList: {
        dio::Check(stack.empty(), GLO_WHERE);
        const auto ports = target_->portList();
        // Last first, so that the worker pops them in list order.
        for (auto port = ports.rbegin(); port != ports.rend(); ++port) stack.push(*port);
        break;
    }
    case Searching: {
        const std::string port = stack.popText();
        dio::Check(stack.empty(), GLO_WHERE);
        target_->searching(port);
        break;
    }
    case NotFound:
        dio::Check(stack.empty(), GLO_WHERE);
        target_->notFound();
        break;
    case Found: {
        const std::string port = stack.popText();
        const std::string description = stack.popText();
        dio::Check(stack.empty(), GLO_WHERE);
        target_->found(description, port);
        break;
    }
    case FoundWithRegion: {
        const std::string port = stack.popText();
        ioa::QuorlRgnInfo_t region;
        // The code was pushed last among the region fields, so it comes off first, narrowed back
        // to 8 bits.
        region.code = static_cast<uint8_t>(stack.pop<uint32_t>());
        region.third = stack.pop<uint32_t>();
        const auto second = stack.pop<uint32_t>();
        // A second field that does not fit 16 bits is refused rather than cut: 0x10000 throws
        // glo::OutOfRange_t, while 0xFFFF passes.
        if (second > 0xFFFF) throw glo::OutOfRange_t(GLO_WHERE);
        region.second = static_cast<uint16_t>(second);
        region.first = stack.pop<uint16_t>();
        // The description was pushed first, so it comes off last, after every region field.
        const std::string description = stack.popText();
        dio::Check(stack.empty(), GLO_WHERE);
        target_->foundWithRegion(description, region, port);
        break;
    }
    case CloseDetect:
        dio::Check(stack.empty(), GLO_WHERE);
        target_->close();
        break;
    default:
        throw dio::Exception_t(GLO_WHERE);
    }
    stack.push(op);
}

}  // namespace xfr
