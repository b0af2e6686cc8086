// The desktop program's application object: start-up (language library, fault translation,
// locale, organisation name), then the main window, run modally; the program ends with it.
#pragma once

#include <exception>
#include <optional>

#include <QApplication>

#include "glo/GLO_NonCopyable.h"

namespace app {

// Built into the program: without the language library there are no texts to take it from.
extern const char* const kMissingLibraryText;

class Application_t : public QApplication, glo::NonCopyable_t {
public:
    Application_t(int& argc, char** argv);

    // The whole run; returns false, so that the program ends after it.
    bool initInstance();
    // 0 after a normal end; 1 when start-up failed or a fatal error ended the run.
    int exitCode() const { return exitCode_; }

private:
    int exitCode_ = 0;
};

// Answers --version and --help on standard output, without a window; every other argument is
// left alone (the program takes none). Returns the exit status when it answered.
std::optional<int> AnswerCommandLine(int argc, char** argv);

// Sets the C library's locale, every category, from the environment's locale.
void SetRuntimeLocale();

// The start-up guard's report of a failure that escaped start-up or the main window: a
// glo::Exception_t with its own module and line; a fault as module Application line 74, any
// other standard exception line 78 and anything else line 82. Never raises.
void ReportStartupFailure(std::exception_ptr failure) noexcept;

}  // namespace app
