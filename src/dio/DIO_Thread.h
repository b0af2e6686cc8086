// The worker launcher: a worker thread that talks to one window through its own access point and
// ends when its terminate event is set. Made and destroyed on the window thread.
//
// The procedure gets the start record: the creator's value and the worker's access point, from
// which it builds its remote references and proxies. It should install the structured-exception
// translator first and catch everything it can itself; glo::Terminate_t ends it quietly.
//
// Destruction sets the terminate event (unless the worker has already ended) and waits up to
// 3000 ms for the worker. A worker still running after that is let go: it keeps its start record
// and its handles until it ends, so it never uses anything released here. A value handed over
// as a shared pointer is part of the start record and lives as long as the worker; a plain
// pointer's target is the creator's to keep alive.
#pragma once

#include <cstdint>
#include <memory>

#include "dio/DIO_UIAccessPoint.h"
#include "dio/DIO_Window.h"
#include "glo/GLO_NonCopyable.h"
#include "thr/THR_Event.h"
#include "thr/THR_OsThread.h"

namespace dio {

class Thread_t : glo::NonCopyable_t {
public:
    struct StartRecord_t {
        void* value;
        UIAccessPoint_t accessPoint;
    };
    using Procedure = unsigned (*)(StartRecord_t& start);

    // With startSuspended the procedure runs only after resume().
    Thread_t(Procedure procedure, WindowHandle_t window, uint32_t message, void* value, bool startSuspended = false);
    Thread_t(Procedure procedure, WindowHandle_t window, uint32_t message, std::shared_ptr<void> value,
             bool startSuspended = false);
    ~Thread_t();

    // A failure raises win::Error_t from this module.
    void resume();
    bool ended() const;
    // The creator's own handle of the terminate event.
    int terminateEvent() const;

private:
    struct Shared;
    static unsigned Run(thr::OsThread_t::StartBlock& block);

    std::shared_ptr<Shared> shared_;  // the terminate event, the start record and the value's owner
    std::unique_ptr<thr::OsThread_t> thread_;
};

}  // namespace dio
