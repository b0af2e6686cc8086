// Where the program keeps its own files: a directory no other user can write.
#include "win/WIN_TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "SavedEnvironment.h"
#include "win/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Another user's id, for folders planted by someone else.
constexpr uid_t kOtherUser = 4242;

// The fixture points HOME at a "home" directory inside the scratch directory, so the fallback
// state path stays in the scratch tree. environment_ names the three variables that the cases
// overwrite.
class UserTempDirectory : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
    }

    // A directory below the scratch one with the given mode, and owner when given.
    std::string made(const std::string& name, fs::perms mode, std::optional<uid_t> owner = {}) {
        // Each name is used by only one case, so create_directories makes a fresh directory whose
        // mode is then set exactly, whatever the umask gave it.
        const fs::path path = dir_ / name;
        fs::create_directories(path);
        fs::permissions(path, mode);
        // chown with a group of -1 leaves the group as it is. It fails for an unprivileged user,
        // so the failure is recorded and the test is skipped at the end.
        if (owner && ::chown(path.c_str(), *owner, static_cast<gid_t>(-1)) != 0) noOwnerChange_ = true;
        return path.string();
    }

    const testing_support::SavedEnvironment environment_{"TMPDIR", "XDG_STATE_HOME", "HOME"};
    bool noOwnerChange_ = false;
};

TEST_F(UserTempDirectory, IsTmpdirOnlyWhenNoOtherUserCanWriteIt) {
    using P = fs::perms;
    struct Case {
        const char* name;
        // The directory is made when the case runs, not when the table is built. An empty optional
        // means TMPDIR is unset for that case.
        std::function<std::optional<std::string>()> tmpdir;  // absent: unset
        bool usesTmpdir;
    };
    const Case cases[] = {
        {"own, private", [&] { return made("private", P::owner_all); }, true},
        {"own, readable by others", [&] { return made("readable", P::owner_all | P::group_read | P::others_read); }, true},
        {"with a trailing slash", [&] { return made("slash", P::owner_all) + "/"; }, true},
        {"shared like /tmp", [&] { return made("shared", P::all | P::sticky_bit); }, false},
        {"writable by the group", [&] { return made("group", P::owner_all | P::group_all); }, false},
        {"another user's", [&] { return made("theirs", P::owner_all, kOtherUser); }, false},
        {"missing", [&] { return (dir_ / "missing").string(); }, false},
        {"a file", [&] { return write("file", "x"); }, false},
        {"empty", [] { return std::string(); }, false},
        {"unset", [] { return std::nullopt; }, false},
    };
    // Every refused TMPDIR falls back to this state directory, so it is the default expectation in
    // the loop.
    const std::string state = (dir_ / "state").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tmpdir = c.tmpdir();
        if (tmpdir)
            ::setenv("TMPDIR", tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        std::string expected = state;
        // An accepted TMPDIR comes back without its trailing slash. For example, "<dir_>/slash/"
        // is expected as "<dir_>/slash".
        if (c.usesTmpdir) {
            expected = *tmpdir;
            if (expected.back() == '/') expected.pop_back();
        }
        EXPECT_EQ(win::UserTempDirectory(), expected);
    }
    // The skip comes after the loop, so every other case has still been checked.
    if (noOwnerChange_) GTEST_SKIP() << "not allowed to give a folder to another user here";
}

TEST_F(UserTempDirectory, StateDirectoryIsMadePrivateWhenMissing) {
    struct Case {
        const char* name;
        const char* xdgStateHome;  // null: unset
        std::string expected;
    };
    // An absolute XDG_STATE_HOME is placed under dir_/x, so "/deep/er/state" becomes
    // "<dir_>/x/deep/er/state". A relative or unset value falls back to $HOME/.local/state.
    const Case cases[] = {
        {"XDG_STATE_HOME", "/deep/er/state", (dir_ / "x").string() + "/deep/er/state"},
        {"unset", nullptr, (dir_ / "home/.local/state").string()},
        {"relative, so ignored", "relative/state", (dir_ / "home/.local/state").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unsetenv("TMPDIR");
        if (c.xdgStateHome)
            ::setenv("XDG_STATE_HOME", c.xdgStateHome[0] == '/' ? ((dir_ / "x").string() + c.xdgStateHome).c_str()
                                                               : c.xdgStateHome,
                     1);
        else
            ::unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(win::UserTempDirectory(), c.expected);
        struct stat info {};
        ASSERT_EQ(::stat(c.expected.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Only the last directory's permission bits are checked. They must be exactly 0700, with
        // nothing for the group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

}  // namespace
