// Hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised by the faulting thread's own code
// become a C++ exception on that thread, so a worker reports them like any other failure. A
// SIGSEGV in the guard area below the thread's stack is a stack overflow.
// Only threads that called InstallStructuredExceptionTranslator translate; on any other thread
// the signal keeps its default action.
//
// The faulting code must be built with -fnon-call-exceptions for the exception to unwind out
// of it; the build does that for all of the system's code.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace win {

// The system's description of a fault: the signal information and the machine context.
struct ExceptionPointers {
    const void* signalInfo;
    const void* context;
};

// The fault, in the platform-neutral terms of its report.
struct FaultRecord {
    uint32_t code;            // e.g. 0xC0000005 access violation, 0xC0000094 divide by zero
    uintptr_t programAddress; // the faulting instruction
    bool write;               // access violation: a write rather than a read
    uintptr_t dataAddress;    // access violation: the address touched
};

class StructuredException_t : public std::exception {
public:
    StructuredException_t(uint32_t exceptionCode, const ExceptionPointers* exceptionPointers);
    // Built from an already decoded fault; the pointers stay null.
    explicit StructuredException_t(const FaultRecord& fault);

    const char* what() const noexcept override { return message.c_str(); }

    uint32_t code;
    const ExceptionPointers* pointers;  // valid only while the translator runs
    std::string message;
};

// The report text for a fault.
std::string StructuredExceptionText(const FaultRecord& fault);

// Makes faults on the calling thread raise StructuredException_t; also gives the thread its
// alternate signal stack, so that a stack overflow is reported too. Call it first thing on
// every thread that should report its faults, the window thread included.
void InstallStructuredExceptionTranslator();

// Gives the calling thread an alternate signal stack for the rest of its life (kept when it
// already has one large enough). A fault of a thread that has run out of stack can only be
// handled there; without one the process dies without a word.
void InstallAlternateSignalStack();

}  // namespace win
