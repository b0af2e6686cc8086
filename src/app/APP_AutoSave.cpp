/*
 * Checks file-name patterns, turns a number into a name, and saves a picture under the first
 * numbered name no file has yet. Checking and naming both find the runs of '#' with NumberRuns, so
 * a name is only made from a pattern with exactly one run. Saving encodes the picture once, in the
 * format the pattern's ending picks. WriteThenPlace writes it under a temporary name, and its
 * callback then tries one name after another from `first` up until a rename succeeds.
 */
#include "app/APP_AutoSave.h"

#include <vector>

#include "app/APP_BitmapFile.h"
#include "app/APP_BitmapImage.h"
#include "glo/GLO_Exception.h"
#include "win/WIN_Folder.h"

namespace app {
namespace {

// A stretch of consecutive '#' that starts at index `at` and is `length` characters long.
struct Run {
    size_t at = 0;
    size_t length = 0;
};

// The runs of '#' in the name.
std::vector<Run> NumberRuns(const std::string& pattern) {
    std::vector<Run> runs;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '#') continue;
        // A '#' right after the end of the last run lengthens it, and any other starts a new run:
        // "a##b#" gives {1,2} and {4,1}.
        if (!runs.empty() && runs.back().at + runs.back().length == i)
            ++runs.back().length;
        else
            runs.push_back({i, 1});
    }
    return runs;
}

}  // namespace

NamePatternProblem CheckNamePattern(const std::string& pattern) {
    if (pattern.empty()) return NamePatternProblem::kEmpty;
    if (pattern.find('/') != std::string::npos) return NamePatternProblem::kHasFolder;
    const auto runs = NumberRuns(pattern);
    if (runs.empty()) return NamePatternProblem::kNoNumber;
    if (runs.size() > 1) return NamePatternProblem::kSeveralNumbers;
    return NamePatternProblem::kNone;
}

std::string NumberedName(const std::string& pattern, uint64_t number) {
    glo::Check(CheckNamePattern(pattern) == NamePatternProblem::kNone, GLO_WHERE);
    // The check above has passed, so there is exactly one run.
    const Run run = NumberRuns(pattern).front();
    std::string digits = std::to_string(number);
    // Zeros are only added, never cut: "##" with 5 gives "05", and with 123 gives "123".
    if (digits.size() < run.length) digits.insert(0, run.length - digits.size(), '0');
    return pattern.substr(0, run.at) + digits + pattern.substr(run.at + run.length);
}

SavedPicture SaveNumberedPicture(const std::string& folder, const std::string& pattern, uint64_t first,
                                 std::span<const uint8_t> info, std::span<const uint8_t> bits) {
    glo::Check(CheckNamePattern(pattern) == NamePatternProblem::kNone && first > 0, GLO_WHERE);
    const std::vector<uint8_t> bytes = PictureFileBytes(pattern, info, bits);
    // An empty folder means the current directory, and a trailing slash is not doubled.
    const std::string directory = folder.empty() ? std::string(".") : folder;
    const std::string prefix = directory.back() == '/' ? directory : directory + "/";
    SavedPicture saved;
    // Each taken number is a file that is there: the numbers run out only with the folder.
    WriteThenPlace(directory, bytes, [&](const std::string& temporary) {
        for (uint64_t number = first;; ++number) {
            const std::string path = prefix + NumberedName(pattern, number);
            // A false result means the name is taken, so the loop goes on to the next number.
            if (win::RenameFileNoReplace(temporary, path)) {
                saved = {path, number};
                break;
            }
            // Stops the counter before it would wrap from UINT64_MAX back to 0.
            glo::Check(number < UINT64_MAX, GLO_WHERE);
        }
    });
    return saved;
}

}  // namespace app
