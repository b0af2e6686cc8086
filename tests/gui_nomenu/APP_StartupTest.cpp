// The desktop program's start-up guard, with its own application object, beside a language library
// that lacks the texts of the main window's menu (101 and 104): a handler of the window that fails
// must end in one report, the window closed and the program's status set, not in Qt's event loop.
#include <cerrno>
#include <memory>
#include <regex>
#include <string>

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
#include "win/WIN_Error.h"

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

}  // namespace
}  // namespace app
