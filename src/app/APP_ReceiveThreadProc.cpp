#include "app/APP_ReceiveThreadProc.h"

#include "app/APP_ReceiveThread.h"
#include "dio/DIO_RefKey.h"
#include "dio/DIO_Reference.h"
#include "err/ERR_FatalDialogProxy.h"
#include "win/WIN_StructuredException.h"
#include "xfr/XFR_Proxies.h"

namespace app {

unsigned ReceiveThreadProc(dio::Thread_t::StartRecord_t& start) {
    win::InstallStructuredExceptionTranslator();
    const auto& params = *static_cast<const ReceiveParams*>(start.value);
    dio::RemoteReference_t progressRef({dio::kProgressDialogInterface, dio::kInstance}, &start.accessPoint);
    dio::RemoteReference_t boxRef({dio::kMessageBoxInterface, dio::kInstance}, &start.accessPoint);
    dio::RemoteReference_t fatalRef({dio::kFatalDialogInterface, dio::kInstance}, &start.accessPoint);
    xfr::ProxyProgressDlg_t progress(&progressRef);
    xfr::ProxyMessageBox_t box(&boxRef);
    err::ProxyFatalDialog_t fatal(&fatalRef);
    ReceiveThread_t worker(start.accessPoint.terminateEvent(), progress, box, fatal, params);
    worker.run();
    return 0;
}

}  // namespace app
