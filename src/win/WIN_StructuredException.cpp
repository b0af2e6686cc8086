#include "win/WIN_StructuredException.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iomanip>
#include <mutex>
#include <sstream>

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace win {
namespace {

struct CodeText {
    uint32_t code;
    const char* text;
};

constexpr uint32_t kAccessViolation = 0xC0000005;

constexpr CodeText kCodeTexts[] = {
    {0x80000001, "Guard page at "},
    {0x80000002, "Data type misalignment at "},
    {0x80000003, "Breakpoint at "},
    {0x80000004, "Single step at "},
    {0xC0000006, "In page error at "},
    {0xC0000008, "Invalid handle at "},
    {0xC000001D, "Illegal instruction at "},
    {0xC0000025, "Non-continuable exception at "},
    {0xC0000026, "Invalid disposition at "},
    {0xC000008C, "Array bounds exceeded at "},
    {0xC000008D, "Float denormal operand at "},
    {0xC000008E, "Float divide by zero at "},
    {0xC000008F, "Float inexact result at "},
    {0xC0000090, "Float invalid operation at "},
    {0xC0000091, "Float overflow at "},
    {0xC0000092, "Float stack check at "},
    {0xC0000093, "Float underflow at "},
    {0xC0000094, "Integer divide by zero at "},
    {0xC0000095, "Integer overflow at "},
    {0xC0000096, "Privileged instruction at "},
    {0xC00000FD, "Stack overflow at "},
};

constexpr uint32_t kStackOverflow = 0xC00000FD;

// Where a fault of the calling thread means that its stack ran out: the lowest page of the
// stack and, below it, the guard pages (for the main thread, the gap the kernel keeps below its
// growing stack). Empty until the thread installs its alternate stack.
thread_local uintptr_t tOverflowFrom = 0;
thread_local uintptr_t tOverflowTo = 0;

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

void NoteStackBounds() {
    if (tOverflowTo) return;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    size_t size = 0, guard = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && pthread_attr_getguardsize(&attributes, &guard) == 0) {
        constexpr size_t kKernelGap = 1024 * 1024;  // 256 pages
        const auto lowest = reinterpret_cast<uintptr_t>(low);
        const uintptr_t below = std::max(guard, kKernelGap) + PageSize();
        tOverflowFrom = lowest > below ? lowest - below : 0;
        tOverflowTo = lowest + PageSize();
    }
    pthread_attr_destroy(&attributes);
}

bool IsStackOverflow(const siginfo_t& info) {
    const auto address = reinterpret_cast<uintptr_t>(info.si_addr);
    return address >= tOverflowFrom && address < tOverflowTo;
}

uint32_t CodeForSignal(const siginfo_t& info) {
    switch (info.si_signo) {
    case SIGSEGV:
        return IsStackOverflow(info) ? kStackOverflow : kAccessViolation;
    case SIGBUS:
        return info.si_code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
        return (info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG) ? 0xC0000096
                                                                           : 0xC000001D;
    case SIGFPE:
        switch (info.si_code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    default:
        return 0xE0000000u | static_cast<uint32_t>(info.si_signo);
    }
}

FaultRecord DecodeFault(uint32_t code, const ExceptionPointers* pointers) {
    FaultRecord fault{code, 0, false, 0};
    if (!pointers || !pointers->signalInfo) return fault;
    const auto& info = *static_cast<const siginfo_t*>(pointers->signalInfo);
    const auto* context = static_cast<const ucontext_t*>(pointers->context);
    fault.programAddress = reinterpret_cast<uintptr_t>(info.si_addr);
    if (info.si_signo == SIGSEGV || info.si_signo == SIGBUS) {
        fault.dataAddress = reinterpret_cast<uintptr_t>(info.si_addr);
#if defined(__x86_64__)
        if (context) {
            fault.programAddress = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
            fault.write = (context->uc_mcontext.gregs[REG_ERR] & 0x2) != 0;  // page-fault W bit
        }
#elif defined(__aarch64__)
        if (context) fault.programAddress = static_cast<uintptr_t>(context->uc_mcontext.pc);
#else
        (void)context;
#endif
    }
    return fault;
}

thread_local bool tTranslating = false;

[[noreturn]] void RaiseDefault(int signo) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
    raise(signo);
    _exit(128 + signo);
}

void Translate(int signo, siginfo_t* info, void* context) {
    // Only a fault of the thread's own code (not a kill from outside) can be unwound.
    if (!tTranslating || info->si_code <= 0) RaiseDefault(signo);
    const ExceptionPointers pointers{info, context};
    throw StructuredException_t(CodeForSignal(*info), &pointers);
}

// The handler formats the report and starts the unwinding on this stack; both need more room
// than the system's minimum. A guard page below it stops a handler that runs out of it too.
constexpr size_t kAlternateStackSize = 128 * 1024;

// The thread's own alternate stack, given back when the thread ends; the one it had before
// (none, or a smaller one of a sanitizer's) is put back first, for whoever owns that.
struct AlternateStack {
    void* mapping = nullptr;
    size_t mappedSize = 0;
    stack_t previous{};
    ~AlternateStack() {
        if (!mapping) return;
        if (previous.ss_flags & SS_DISABLE) previous = stack_t{nullptr, SS_DISABLE, 0};
        sigaltstack(&previous, nullptr);
        munmap(mapping, mappedSize);
    }
};
thread_local AlternateStack tAlternateStack;

void InstallHandlers() {
    struct sigaction action {};
    action.sa_sigaction = Translate;
    // SA_NODEFER: the handler leaves by unwinding, never by returning, so the signal must not
    // stay blocked afterwards. SA_ONSTACK: a thread out of stack can still run it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signo, &action, nullptr);
}

}  // namespace

std::string StructuredExceptionText(const FaultRecord& fault) {
    std::ostringstream text;
    text << std::hex;
    if (fault.code == kAccessViolation) {
        text << (fault.write ? "Write" : "Read") << " access violation at data address 0x"
             << fault.dataAddress << ",\n";
    } else {
        const char* known = nullptr;
        for (const auto& entry : kCodeTexts)
            if (entry.code == fault.code) known = entry.text;
        if (known)
            text << known;
        else
            text << "Exception: 0x" << std::uppercase << fault.code << " at ";
    }
    text << "program address 0x" << std::uppercase << std::setfill('0')
         << std::setw(sizeof(void*) * 2) << fault.programAddress << ".";
    return text.str();
}

StructuredException_t::StructuredException_t(uint32_t exceptionCode, const ExceptionPointers* exceptionPointers)
    : code(exceptionCode),
      pointers(exceptionPointers),
      message(StructuredExceptionText(DecodeFault(exceptionCode, exceptionPointers))) {}

StructuredException_t::StructuredException_t(const FaultRecord& fault)
    : code(fault.code), pointers(nullptr), message(StructuredExceptionText(fault)) {}

void InstallAlternateSignalStack() {
    NoteStackBounds();
    if (tAlternateStack.mapping) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAlternateStackSize)
        return;
    // When any of this fails the thread runs on as before: its faults are still reported, a
    // stack overflow is not.
    const size_t mappedSize = kAlternateStackSize + PageSize();
    void* mapping = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    const stack_t stack{static_cast<char*>(mapping) + PageSize(), 0, kAlternateStackSize};
    if (mprotect(mapping, PageSize(), PROT_NONE) != 0 || sigaltstack(&stack, &current) != 0) {
        munmap(mapping, mappedSize);
        return;
    }
    tAlternateStack.mapping = mapping;
    tAlternateStack.mappedSize = mappedSize;
    tAlternateStack.previous = current;
}

void InstallStructuredExceptionTranslator() {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    InstallAlternateSignalStack();
    tTranslating = true;
}

}  // namespace win
