// One QApplication for the whole run, on the offscreen platform, with the language library that
// stands beside the test program as the source of every template and string.
#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

#include "GuiSupport.h"
#include "afx/AFX_Resources.h"
#include "err/ERR_ErrDlg.h"
#include "glo/GLO_ResourceHandle.h"

namespace {

class GuiApplication : public testing::Environment {
public:
    void SetUp() override {
        app_ = std::make_unique<QApplication>(argc_, argv_);
        glo::ResourceHandle();
        afx::SetResourceHandle();
        err::InstallErrorDialog();
        testing_support::FailOnExceptionsThroughQt();
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[10] = "gui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const kGuiApplication = testing::AddGlobalTestEnvironment(new GuiApplication);

}  // namespace
