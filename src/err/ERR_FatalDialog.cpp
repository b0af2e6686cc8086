/*
 * Appends each fatal report to the error log, then hands it to one program-wide presenter. The
 * presenter is standard error until SetFatalPresenter replaces it, and gPresenterLock guards it.
 */
#include "err/ERR_FatalDialog.h"

#include <iostream>
#include <mutex>

#include "err/ERR_LogStream.h"
#include "err/ERR_Report.h"
#include "glo/GLO_ApplicationInfo.h"

namespace err {
namespace {

std::mutex gPresenterLock;

void PresentOnStandardError(const FatalReport& report) {
    std::cerr << "Glimmerbox ended with an unexpected error." << report.text;
    if (report.explanation == Explanation::LogFailed)
        std::cerr << "The error log could not be written.\n";
    else
        std::cerr << "The report was added to the error log " << report.logPath << "\n";
}

FatalPresenter& Presenter() {
    static FatalPresenter presenter = PresentOnStandardError;
    return presenter;
}

}  // namespace

void SetFatalPresenter(FatalPresenter presenter) {
    std::lock_guard lock(gPresenterLock);
    // An empty function restores the standard-error default, so the presenter is never empty.
    Presenter() = presenter ? std::move(presenter) : PresentOnStandardError;
}

FatalDialog_t::FatalDialog_t(const glo::Exception_t& failure) { report(failure.file, failure.line, failure.what()); }

FatalDialog_t::FatalDialog_t(const char* file, int32_t line, const std::exception& failure) {
    report(file, line, failure.what());
}

void FatalDialog_t::report(const std::string& file, int32_t line, const std::string& message) {
    const auto& info = glo::ApplicationInfo_t::instance();
    BasicLogStream_t log(info.productName);
    FatalReport result{Explanation::Normal, ReportText(file, line, message), log.path()};
    log.write(result.text);
    // Closed before the check, since a failed close also marks the log not good.
    log.close();
    // A log failure outranks a release build.
    if (!log.good())
        result.explanation = Explanation::LogFailed;
    else if (IsReleaseBuild(info))
        result.explanation = Explanation::Release;
    // Copied under the lock and called outside it, so a blocking presenter such as a modal dialog
    // does not hold the lock, and one that calls SetFatalPresenter cannot deadlock.
    FatalPresenter presenter;
    {
        std::lock_guard lock(gPresenterLock);
        presenter = Presenter();
    }
    presenter(result);
}

}  // namespace err
