// The capture worker's thread function: the worker's proxies to the dialog that started it, and
// one capture (app::ReceiveThread_t). The value of the start record is the app::ReceiveParams.
#pragma once

#include "dio/DIO_Reference.h"
#include "dio/DIO_Thread.h"
#include "err/ERR_FatalDialogProxy.h"
#include "xfr/XFR_Proxies.h"

namespace app {

// What a capture worker reaches the window thread through: the progress dialog, the message box
// and the fatal-error dialog, each a proxy over its remote reference.
struct WorkerDialogs_t {
    explicit WorkerDialogs_t(dio::UIAccessPoint_t* accessPoint);

    dio::RemoteReference_t progressRef;
    dio::RemoteReference_t boxRef;
    dio::RemoteReference_t fatalRef;
    xfr::ProxyProgressDlg_t progress{&progressRef};
    xfr::ProxyMessageBox_t box{&boxRef};
    err::ProxyFatalDialog_t fatal{&fatalRef};
};

unsigned ReceiveThreadProc(dio::Thread_t::StartRecord_t& start);

}  // namespace app
