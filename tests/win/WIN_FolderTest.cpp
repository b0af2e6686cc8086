// Saving into a folder one picture after another: the folder checked before anything is written,
// and a finished file given its name only where no file has it.
#include "win/WIN_Folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "win/ScratchDir.h"
#include "win/WIN_Error.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

using WritableFolder = ScratchDir;

TEST_F(WritableFolder, RefusesWhatCannotTakeANewFileAndNamesTheReason) {
    const std::string file = write("a-file", "x");
    fs::create_directories(dir_ / "closed");
    fs::permissions(dir_ / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string path;
        uint32_t error;  // 0: accepted
        bool rootToo;    // the refusal holds for root as well
    };
    const Case cases[] = {
        {dir_.string(), 0, true},
        {(dir_ / "missing").string(), ENOENT, true},
        {(dir_ / "missing" / "deeper").string(), ENOENT, true},
        {file, ENOTDIR, true},
        {(dir_ / "a-file" / "below").string(), ENOTDIR, true},
        {(dir_ / "closed").string(), EACCES, false},
        // A file system mounted read-only, whoever asks.
        {"/proc/self", EACCES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.error == 0) {
            EXPECT_NO_THROW(win::CheckWritableFolder(c.path));
            continue;
        }
        if (!c.rootToo && ::geteuid() == 0) continue;
        try {
            win::CheckWritableFolder(c.path);
            ADD_FAILURE() << "accepted";
        } catch (const win::FileError_t& e) {
            EXPECT_EQ(e.errorCode, c.error);
        }
    }
}

using NoReplaceRename = ScratchDir;

TEST_F(NoReplaceRename, NamesTheFileOnlyWhereNoFileIsAndNeverTouchesOne) {
    const std::string first = write("first.tmp", "new picture");
    const std::string taken = write("screen-001.png", "older picture");
    EXPECT_FALSE(win::RenameFileNoReplace(first, taken));
    EXPECT_EQ(Read(taken), "older picture");
    EXPECT_EQ(Read(first), "new picture");

    const std::string free = (dir_ / "screen-002.png").string();
    EXPECT_TRUE(win::RenameFileNoReplace(first, free));
    EXPECT_EQ(Read(free), "new picture");
    EXPECT_FALSE(fs::exists(first));

    // A missing source is a failure, not a name that is taken.
    EXPECT_THROW(win::RenameFileNoReplace(first, (dir_ / "screen-003.png").string()), win::FileError_t);
    EXPECT_FALSE(fs::exists(dir_ / "screen-003.png"));
}

}  // namespace
