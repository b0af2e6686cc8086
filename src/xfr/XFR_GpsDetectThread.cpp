/*
 * Searches the detection dialog's ports for a receiver on a worker thread. GpsDetectThreadProc
 * builds proxies to the detection and fatal-error dialogs from the start record's access point and
 * runs one GpsDetectThread_t. run calls search, which asks the dialog for its ports and calls
 * tryPort on each until one answers. A communications error only moves the search on to the next
 * port. Any other error ends the search, is reported to the fatal-error dialog and closes the
 * detection dialog.
 */
#include "xfr/XFR_GpsDetectThread.h"

#include <new>
#include <stdexcept>
#include <typeinfo>

#include "dio/DIO_Exception.h"
#include "dio/DIO_RefKey.h"
#include "dio/DIO_Reference.h"
#include "err/ERR_FatalDialogProxy.h"
#include "ioa/IOA_Channel.h"
#include "iol/IOL_Exception.h"
#include "ios/IOS_SerialLink.h"
#include "win/WIN_StructuredException.h"
#include "xfr/XFR_Proxies.h"

namespace xfr {
namespace {
constexpr uint32_t kBaseRate = 9600;
}

GpsDetectThread_t::GpsDetectThread_t(int stopEvent, GpsDetectDlgIntf_t& dialog, err::FatalDialogIntf_t& fatalDialog)
    : stopEvent_(stopEvent), dialog_(dialog), fatalDialog_(fatalDialog) {}

bool GpsDetectThread_t::tryPort(const std::string& port) {
    try {
        dialog_.searching(port);
        // The stop event goes into the link, so stopping the thread also breaks off the link's
        // waits.
        ios::SerialLink_t link(stopEvent_, port, kBaseRate);
        if (serialLinkHook_) serialLinkHook_(link);
        ioa::Channel_t channel(link);
        const auto& descriptions = channel.productData().descriptions;
        // front() below is read only after this check finds at least one description.
        glo::Check(!descriptions.empty(), GLO_WHERE);
        const std::string& description = descriptions.front();
        if (channel.supportsRegionInfo()) {
            ioa::QuorlRgnInfo_t region;
            bool answered = true;
            try {
                channel.requestRegionInfo(region);
            } catch (const iol::Timeout_t&) {
                answered = false;
            }
            if (answered) {
                dialog_.foundWithRegion(description, region, port);
                return true;
            }
        }
        dialog_.found(description, port);
        return true;
    } catch (const glo::CommunicationsError_t&) {
        return false;
    }
}

void GpsDetectThread_t::search() {
    const std::vector<std::string> ports = dialog_.portList();
    for (const auto& port : ports)
        if (tryPort(port)) return;
    // Reached when every port failed, or when the list was empty.
    dialog_.notFound();
}

void GpsDetectThread_t::run() noexcept {
    // Reports the error, then closes the detection dialog with Cancel so that it does not wait on
    // a search that has ended.
    const auto report = [this](const char* file, int32_t line, const std::string& text) {
        fatalDialog_.report(file, line, text);
        dialog_.close();
    };
    // The outer try keeps a throwing handler from escaping a noexcept function, which would call
    // std::terminate.
    try {
        try {
            search();
        } catch (const glo::Terminate_t&) {
        } catch (const dio::Exception_t& e) {
            err::FatalDialog_t direct(e);  // the way to the dialog is broken: report from here
        } catch (const glo::Exception_t& e) {
            report(e.file, e.line, e.what());
        } catch (const win::StructuredException_t& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::length_error& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::domain_error& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::out_of_range& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::invalid_argument& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::ios_base::failure& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::range_error& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::overflow_error& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::underflow_error& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::bad_alloc& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::bad_cast& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::bad_exception& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::bad_typeid& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::logic_error& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::runtime_error& e) {
            report(GLO_WHERE, e.what());
        } catch (const std::exception& e) {
            report(GLO_WHERE, e.what());
        } catch (...) {
            report(GLO_WHERE, "Unknown error.");
        }
    } catch (...) {
        // A report that fails in turn ends the worker.
    }
}

unsigned GpsDetectThreadProc(dio::Thread_t::StartRecord_t& start) {
    // Installed on this thread before any work starts.
    win::InstallStructuredExceptionTranslator();
    dio::RemoteReference_t detectRef({dio::kDetectDialogInterface, dio::kInstance}, &start.accessPoint);
    dio::RemoteReference_t fatalRef({dio::kFatalDialogInterface, dio::kInstance}, &start.accessPoint);
    ProxyGpsDetectDlg_t dialog(&detectRef);
    err::ProxyFatalDialog_t fatal(&fatalRef);
    // The access point's terminate event is the worker's stop event.
    GpsDetectThread_t worker(start.accessPoint.terminateEvent(), dialog, fatal);
    worker.run();
    // Always returns 0; the outcome reaches the dialogs through the proxies.
    return 0;
}

}  // namespace xfr
