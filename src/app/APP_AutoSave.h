// Every capture saved at once, without a question: into a chosen folder, under a name with a
// number that grows, never over a file that is there already.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace app {

// What is wrong with a name pattern: it must be a file name (no folder) with one run of '#'
// where the number goes, e.g. "screen-###.png".
enum class NamePatternProblem { kNone, kEmpty, kHasFolder, kNoNumber, kSeveralNumbers };
NamePatternProblem CheckNamePattern(const std::string& pattern);

// The name for that number: the run of '#' becomes the number with at least as many digits,
// zeros in front ("###", 7: "007"; 1234: "1234"). The pattern must be sound.
std::string NumberedName(const std::string& pattern, uint64_t number);

struct SavedPicture {
    std::string path;
    uint64_t number = 0;
};

// Writes the picture into the folder under the first number from `first` on whose name no file
// has, in the format the name's ending asks for (".png" a PNG, anything else a Windows bitmap).
// The file is written whole under a temporary name first and only then given its name, and only
// where no file has that name, so that neither an existing file nor a half-written picture is
// ever seen under it. Failures raise (win::FileError_t and the like); nothing is left behind.
SavedPicture SaveNumberedPicture(const std::string& folder, const std::string& pattern, uint64_t first,
                                 std::span<const uint8_t> info, std::span<const uint8_t> bits);

}  // namespace app
