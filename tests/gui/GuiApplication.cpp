// One QApplication for the whole run, on the offscreen platform, with the language library that
// stands beside the test program as the source of every template and string.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <gtest/gtest.h>

#include "afx/AFX_Resources.h"
#include "err/ERR_ErrDlg.h"
#include "glo/GLO_ResourceHandle.h"

namespace {

class GuiApplication : public testing::Environment {
public:
    void SetUp() override {
        // A temporary directory of this test program's own: simulated USB units that other
        // tests run beside it start must not turn up in its unit lists, nor its in theirs.
        const char* shared = std::getenv("TMPDIR");
        std::string pattern = std::string(shared && *shared ? shared : "/tmp") + "/gui-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            private_ = pattern;
            ::setenv("TMPDIR", private_.c_str(), 1);
        }
        app_ = std::make_unique<QApplication>(argc_, argv_);
        glo::ResourceHandle();
        afx::SetResourceHandle();
        err::InstallErrorDialog();
    }
    void TearDown() override {
        app_.reset();
        if (!private_.empty()) std::filesystem::remove_all(private_);
    }

private:
    int argc_ = 1;
    char name_[10] = "gui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::string private_;
};

[[maybe_unused]] testing::Environment* const kGuiApplication = testing::AddGlobalTestEnvironment(new GuiApplication);

}  // namespace
