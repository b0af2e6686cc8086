// The desktop program's start-up guard, with its own application object, beside a language library
// that lacks the texts of the main window's menu (101 and 104): a handler of the window that fails
// must end in one report, the window closed and the program's status set, not in Qt's event loop.
#include <cerrno>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "../gui/GuiSupport.h"
#include "afx/AFX_GetDlgItem.h"
#include "app/APP_Application.h"
#include "app/APP_MainDialog.h"
#include "err/ERR_ErrDlg.h"
#include "err/ERR_FatalDialog.h"
#include "err/ERR_Report.h"
#include "glo/GLO_ApplicationInfo.h"
#include "glo/GLO_Exception.h"
#include "win/WIN_Error.h"
#include "win/WIN_StructuredException.h"

namespace app {
namespace {

using testing_support::WhenShown;

// The program's own application object, once for the run.
class Program : public testing::Environment {
public:
    static Application_t& application() { return *application_; }

    void SetUp() override {
        application_ = std::make_unique<Application_t>(argc_, argv_);
        testing_support::FailOnExceptionsThroughQt();
    }
    void TearDown() override { application_.reset(); }

private:
    static inline std::unique_ptr<Application_t> application_;
    int argc_ = 1;
    char name_[17] = "gui_nomenu_tests";
    char* argv_[2] = {name_, nullptr};
};

[[maybe_unused]] testing::Environment* const kProgram = testing::AddGlobalTestEnvironment(new Program);

// Counts the close messages a window gets.
class CloseWatch : public QObject {
public:
    int closes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return false;
    }
};

TEST(Startup, AFailingHandlerOfTheMainWindowIsReportedTheWindowClosedAndTheProgramEndsWithStatus1) {
    Application_t& application = Program::application();
    QPointer<MainDialog_t> window;
    CloseWatch closeWatch;
    WhenShown<MainDialog_t>(&application, [&](MainDialog_t* shown) {
        window = shown;
        shown->installEventFilter(&closeWatch);
        // The user asks for the window's menu; its text is not in the library.
        const QPoint at = shown->rect().center();
        QCoreApplication::postEvent(shown, new QContextMenuEvent(QContextMenuEvent::Mouse, at, shown->mapToGlobal(at)));
    });
    std::string details;
    int reports = 0;
    bool windowUpWhileReported = true;
    WhenShown<err::ErrDlg_t>(&application, [&](err::ErrDlg_t* dialog) {
        ++reports;
        details = afx::FromQString(afx::ItemText(*dialog->item(err::ErrDlg_t::kDetails)));
        windowUpWhileReported = window && window->isVisible();
        QTest::keyClick(dialog, Qt::Key_Return);
    });

    EXPECT_FALSE(application.initInstance());

    EXPECT_EQ(application.exitCode(), 1);
    EXPECT_EQ(reports, 1);
    // The report names the string's own place in the window, and why it failed.
    EXPECT_TRUE(std::regex_search(details, std::regex("\nAPP_MAINDIALOG\\.CPP-[0-9]+-"))) << details;
    EXPECT_NE(details.find(win::FormatErrorText(ENOENT)), std::string::npos) << details;
    // The modal run the failure ended is over before the report; the window is then closed.
    EXPECT_FALSE(windowUpWhileReported);
    EXPECT_EQ(closeWatch.closes, 1);
    EXPECT_TRUE(window.isNull());
    for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_FALSE(widget->isVisible()) << widget->objectName().toStdString();
}

TEST(Startup, EachKindOfFailureIsReportedWithItsRowOfTheGuard) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        std::string location;  // in the report
        std::string message;
    };
    const win::StructuredException_t fault(win::FaultRecord{0xC0000094u, 0x1234, false, 0});
    const Case cases[] = {
        {"the system's own", std::make_exception_ptr(glo::Exception_t("IOS_Receiver", 12, "its own words")),
         "IOS_RECEIVER-12", "its own words"},
        {"an operating-system error", std::make_exception_ptr(win::Error_t("WIN_File", 7, ENOSPC)), "WIN_FILE-7",
         win::FormatErrorText(ENOSPC)},
        {"a fault", std::make_exception_ptr(fault), "APPLICATION-74", fault.message},
        {"a standard exception", std::make_exception_ptr(std::runtime_error("out of order")), "APPLICATION-78",
         "out of order"},
        {"anything else", std::make_exception_ptr(42), "APPLICATION-82", ""},
    };
    std::vector<err::FatalReport> shown;
    err::SetFatalPresenter([&](const err::FatalReport& report) { shown.push_back(report); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        ReportStartupFailure(c.failure);
        ASSERT_EQ(shown.size(), 1u);
        const std::string& text = shown.front().text;
        EXPECT_NE(text.find("\n" + c.location + "-"), std::string::npos) << text;
        // The message closes the report; without one it ends with the version line.
        if (c.message.empty())
            EXPECT_TRUE(text.ends_with("-" + err::VersionText(glo::ApplicationInfo_t::instance()) + "\n")) << text;
        else
            EXPECT_TRUE(text.ends_with("\n" + c.message + "\n")) << text;
    }
    // A report that fails itself goes no further: the program is ending anyway.
    err::SetFatalPresenter([](const err::FatalReport&) { throw std::runtime_error("no way to show it"); });
    EXPECT_NO_THROW(ReportStartupFailure(std::make_exception_ptr(std::runtime_error("first"))));
    err::InstallErrorDialog();
}

}  // namespace
}  // namespace app
