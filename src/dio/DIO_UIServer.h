// Runs the workers' calls on the window thread, against the window's local access point.
//
// An exception from the call (a broken rule of the machinery, or the operation itself) leaves
// serve on the window thread for the window's handler to report; a two-way caller is then not
// released and waits for its terminate event. A one-way caller is always released.
#pragma once

#include <cstdint>

class QEvent;

namespace dio {

class Call_t;
class LocalAccessPoint_t;
class Window_t;

class UIServer_t {
public:
    explicit UIServer_t(LocalAccessPoint_t* local);

    // Runs one call taken from the window's queue. A call whose worker has already stopped
    // waiting is not run.
    void serve(Call_t* call);

    // For the window's event handler: when the event is the window's call message, serves the
    // call it announces and returns true.
    bool serve(const QEvent& event, Window_t& window);

private:
    LocalAccessPoint_t* local_;  // not owned
};

}  // namespace dio
