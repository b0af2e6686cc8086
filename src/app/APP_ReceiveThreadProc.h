// The capture worker's thread function: the worker's proxies to the dialog that started it, and
// one capture (app::ReceiveThread_t). The value of the start record is the app::ReceiveParams.
#pragma once

#include "dio/DIO_Thread.h"

namespace app {

unsigned ReceiveThreadProc(dio::Thread_t::StartRecord_t& start);

}  // namespace app
