/*
 * Runs each body on a new std::thread after installing the fault translator; an exception escaping
 * the body is printed with the thread's name to standard error before the process aborts.
 */
#include "thr/THR_Thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "win/WIN_StructuredException.h"

namespace thr {

namespace {

[[noreturn]] void EndWith(const char* name, const char* what) {
    std::fprintf(stderr, "%s: the %s thread failed: %s\n", program_invocation_short_name, name, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::thread StartThread(const char* name, std::function<void()> body) {
    // The name is kept as a pointer, so its text must outlive the thread.
    return std::thread([name, body = std::move(body)] {
        win::InstallStructuredExceptionTranslator();
        try {
            body();
        } catch (const std::exception& e) {
            EndWith(name, e.what());
        } catch (...) {
            EndWith(name, "unknown error");
        }
    });
}

}  // namespace thr
