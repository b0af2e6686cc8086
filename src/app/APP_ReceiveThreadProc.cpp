/*
 * The capture worker's thread function: it builds proxies to the window thread's progress dialog,
 * message box and fatal-error dialog, then runs one capture with the ReceiveParams the start
 * record's value points at.
 */
#include "app/APP_ReceiveThreadProc.h"

#include "app/APP_ReceiveThread.h"
#include "dio/DIO_RefKey.h"
#include "win/WIN_StructuredException.h"

namespace app {

WorkerDialogs_t::WorkerDialogs_t(dio::UIAccessPoint_t* accessPoint)
    : progressRef({dio::kProgressDialogInterface, dio::kInstance}, accessPoint),
      boxRef({dio::kMessageBoxInterface, dio::kInstance}, accessPoint),
      fatalRef({dio::kFatalDialogInterface, dio::kInstance}, accessPoint) {}

unsigned ReceiveThreadProc(dio::Thread_t::StartRecord_t& start) {
    // First, so that structured exceptions on this thread arrive as the win::StructuredException_t
    // that run() catches and reports.
    win::InstallStructuredExceptionTranslator();
    const auto& params = *static_cast<const ReceiveParams*>(start.value);
    WorkerDialogs_t dialogs(&start.accessPoint);
    ReceiveThread_t worker(start.accessPoint.terminateEvent(), dialogs.progress, dialogs.box, dialogs.fatal, params);
    worker.run();
    return 0;
}

}  // namespace app
