/*
 * Tests the fatal-error report. VersionText gives the full version and build line or, for one
 * build account, just "2.0". SourceLocation turns a path and line into an upper-cased "FILE-LINE"
 * tag. ReportText assembles the report. FatalDialog_t appends each report to Glimmerbox.log in an
 * owner-only folder and hands it to the presenter set with SetFatalPresenter. The fixture collects
 * what is presented in shown_, and refusing an unsafe log folder must still present the report,
 * marked LogFailed.
 */
#include "err/ERR_FatalDialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "SavedEnvironment.h"
#include "err/ERR_Report.h"

namespace err {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, because the iterator range is empty.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Report, VersionTextOfReleaseAndOtherBuilds) {
    glo::ApplicationInfo_t info;
    info.buildDate = "Dec  5 2026";
    info.buildTime = "14:03:59";
    info.buildAccount = "ada";
    EXPECT_EQ(VersionText(info), "2.0.5.0-Beta\nDec  5 2026, 14:03:59 (ada)");
    info.buildAccount = "sQa";
    // With the account "sQa", only major and minor are shown, with no build line.
    EXPECT_EQ(VersionText(info), "2.0");
}

TEST(Report, SourceLocationDropsTheDirectoryAndUpperCases) {
    // Both "/" and "\" count as directory separators, and a name with no directory is kept whole.
    EXPECT_EQ(SourceLocation("src/app/Abc_Def.cpp", 42), "ABC_DEF.CPP-42");
    EXPECT_EQ(SourceLocation("ReceiveThread", 363), "RECEIVETHREAD-363");
    EXPECT_EQ(SourceLocation("C:\\work\\x.cpp", 1), "X.CPP-1");
}

TEST(Report, TextHasItsPartsInOrder) {
    const std::string text = ReportText("dir/Abc_Def.cpp", 7, "");
    // Expected shape: a leading newline, then App, a 12-hour UTC time, OS, processor and RAM in
    // KB, then the location tag joined to the version, and an optional message line.
    const std::regex shape(
        "\nApp: Glimmerbox\nAt: [0-9]{1,2}/[0-9]{1,2}/[0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2} [AP]M \\(UTC\\) \n"
        "OS: [^\n]*\nProcessor: [^\n]*, RAM: [0-9]+ KB\nABC_DEF.CPP-7-2\\.0[^\n]*\n(.*\n)?");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    // No message: the report ends with the version, without an empty line.
    EXPECT_NE(text.substr(text.size() - 2), "\n\n");
    const std::string withMessage = ReportText("a.cpp", 1, "It broke.");
    // The size check keeps the substr below within range.
    ASSERT_GT(withMessage.size(), 12u);
    EXPECT_EQ(withMessage.substr(withMessage.size() - 12), ")\nIt broke.\n");
}

class FatalDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named by process id and test name, so parallel runs and separate tests
        // never share a log.
        temp_ = fs::temp_directory_path() /
                ("gb-err-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(temp_);
        ::setenv("TMPDIR", temp_.c_str(), 1);
        // Reports are recorded here rather than shown.
        SetFatalPresenter([this](const FatalReport& report) { shown_.push_back(report); });
    }
    void TearDown() override {
        // The presenter is cleared, so no later report reaches this fixture's vector after the
        // fixture is gone.
        SetFatalPresenter(nullptr);
        fs::remove_all(temp_);
    }

    const testing_support::SavedEnvironment environment_{"TMPDIR", "XDG_STATE_HOME"};
    fs::path temp_;
    std::vector<FatalReport> shown_;
};

TEST_F(FatalDialogTest, ReportsAreAppendedToAPrivateLog) {
    FatalDialog_t dialog;
    dialog.report("x/First.cpp", 1, "first");
    // A temporary dialog built from an exception reports at once, which makes the second entry in
    // shown_.
    FatalDialog_t(glo::Exception_t("IOS_Receiver", 2, "second"));
    ASSERT_EQ(shown_.size(), 2u);
    const fs::path log = temp_ / "Glimmerbox" / "Glimmerbox.log";
    EXPECT_EQ(shown_[0].logPath, log.string());
    EXPECT_EQ(shown_[1].explanation, Explanation::Normal);
    // The log holds both texts in order, appended, with nothing in between.
    EXPECT_EQ(ReadFile(log), shown_[0].text + shown_[1].text);
    EXPECT_NE(shown_[1].text.find("IOS_RECEIVER-2-"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((temp_ / "Glimmerbox").c_str(), &info), 0);
    // The folder is owner-only, and the log grants nothing to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(FatalDialogTest, UnsafeOrMissingDirectoryStillShowsTheReport) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const fs::path elsewhere = temp_ / "elsewhere";
    // The cases in turn: no folder can be made, under either TMPDIR or XDG_STATE_HOME; the folder
    // is a symlink; the folder is writable by all; the log is a symlink to a planted target.
    const Case cases[] = {
        {"no directory of the user's to be had", [&] {
             ::setenv("TMPDIR", (temp_ / "missing" / "deeper").c_str(), 1);
             std::ofstream(temp_ / "file") << "x";
             ::setenv("XDG_STATE_HOME", (temp_ / "file" / "state").c_str(), 1);
         }},
        {"directory is a link", [&] {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, temp_ / "Glimmerbox");
         }},
        {"directory open to others", [&] {
             fs::create_directories(temp_ / "Glimmerbox");
             fs::permissions(temp_ / "Glimmerbox", fs::perms::all);
         }},
        {"log is a link", [&] {
             fs::create_directories(temp_ / "Glimmerbox");
             fs::permissions(temp_ / "Glimmerbox", fs::perms::owner_all);
             fs::create_directories(elsewhere);
             fs::create_symlink(elsewhere / "planted", temp_ / "Glimmerbox" / "Glimmerbox.log");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty temp_ and TMPDIR pointing at it, because the first case
        // moves TMPDIR away.
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        ::setenv("TMPDIR", temp_.c_str(), 1);
        shown_.clear();
        c.arrange();
        FatalDialog_t().report("a.cpp", 1, "lost");
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].explanation, Explanation::LogFailed);
        EXPECT_NE(shown_[0].text.find("lost\n"), std::string::npos);
        // Nothing may be written through either symlink.
        EXPECT_FALSE(fs::exists(elsewhere / "Glimmerbox.log"));
        EXPECT_FALSE(fs::exists(elsewhere / "planted"));
    }
}

// Reads the running program's own record; 11 and 8 characters match the "Dec  5 2026" and
// "14:03:59" forms used above.
TEST(ApplicationInfo, ReadsTheProgramsOwnVersionRecord) {
    const auto& info = glo::ApplicationInfo_t::instance();
    EXPECT_EQ(info.fileVersionText, "2.0.5.0");
    EXPECT_EQ(info.buildDate.size(), 11u);
    EXPECT_EQ(info.buildTime.size(), 8u);
    EXPECT_FALSE(info.buildAccount.empty());
}

}  // namespace
}  // namespace err
