// Where unhandled failures end: the report is appended to the error log, then shown. How it is
// shown is the program's choice (a dialog, or standard error in the terminal program).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "glo/GLO_Exception.h"

namespace err {

class FatalDialogIntf_t {
public:
    virtual ~FatalDialogIntf_t() = default;
    virtual void report(const std::string& file, int32_t line, const std::string& message) = 0;
};

// What the user is told, besides the report itself.
enum class Explanation {
    LogFailed,  // the log could not be written
    Release,    // a release build
    Normal,
};

struct FatalReport {
    Explanation explanation;
    std::string text;
    std::string logPath;
};

using FatalPresenter = std::function<void(const FatalReport&)>;

// Replaces the presenter for the whole program; the default writes to standard error.
void SetFatalPresenter(FatalPresenter presenter);

class FatalDialog_t : public FatalDialogIntf_t {
public:
    FatalDialog_t() = default;
    // Report at once.
    explicit FatalDialog_t(const glo::Exception_t& failure);
    FatalDialog_t(const char* file, int32_t line, const std::exception& failure);

    void report(const std::string& file, int32_t line, const std::string& message) override;
};

}  // namespace err
