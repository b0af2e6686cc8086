/*
 * Builds the fatal report text. ReportText joins the application name, the UTC time,
 * SystemSummary, SourceLocation and VersionText. IsReleaseBuild decides how much of the version
 * appears.
 */
#include "err/ERR_Report.h"

#include <sstream>

#include "glo/GLO_Char.h"
#include "glo/GLO_Locale.h"
#include "glo/GLO_NoCase.h"
#include "win/WIN_System.h"
#include "win/WIN_TimeStr.h"

namespace err {
namespace {
constexpr uint32_t kEnglishUnitedStates = 1033;
}

bool IsReleaseBuild(const glo::ApplicationInfo_t& info) {
    // Compared without case under the classic locale, so "sqa" counts too.
    return glo::NoCase(info.buildAccount, "SQA", std::locale::classic());
}

std::string VersionText(const glo::ApplicationInfo_t& info) {
    std::ostringstream text;
    text << info.major << "." << info.minor;
    if (!IsReleaseBuild(info))
        text << "." << info.release << "." << info.build << "-Beta\n"
             << info.buildDate << ", " << info.buildTime << " (" << info.buildAccount << ")";
    return text.str();
}

std::string SystemSummary() {
    const win::SystemFacts& system = win::System();
    std::ostringstream text;
    text << "OS: " << (system.systemName.empty() ? "Unknown system" : system.systemName);
    if (!system.release.empty()) text << " " << system.release;
    text << " " << system.version << "\n";
    text << "Processor: " << (system.processor.empty() ? system.architecture : system.processor);
    // Shifting by ten turns bytes into kilobytes: 8589934592 bytes is 8388608 KB.
    text << ", RAM: " << (system.totalMemoryBytes >> 10) << " KB\n";
    return text.str();
}

std::string SourceLocation(const std::string& file, int32_t line) {
    const auto slash = file.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    return glo::ToUpper(name, glo::ProgramTextLocale()) + "-" + std::to_string(line);
}

std::string ReportText(const std::string& file, int32_t line, const std::string& message) {
    const auto& info = glo::ApplicationInfo_t::instance();
    const auto now = win::TimeStr_t::CurrentUtc(kEnglishUnitedStates);
    // The leading newline starts the report on its own line after any lead-in; an empty message
    // adds no line.
    std::string text = "\nApp: " + info.productName;
    text += "\nAt: " + now.dateText() + " " + now.timeText() + " (UTC) \n";
    text += SystemSummary();
    text += SourceLocation(file, line);
    text += "-" + VersionText(info) + "\n";
    if (!message.empty()) text += message + "\n";
    return text;
}

}  // namespace err
