// The about box: product and version, the legal notice, and for builds not made by the release
// account the build stamp, which a Ctrl-click reveals on any build.
#pragma once

#include "afx/AFX_Dialog.h"
#include "glo/GLO_ApplicationInfo.h"
#include "glo/GLO_NonCopyable.h"

namespace app {

class AboutDialog_t : public afx::Dialog_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kTemplate = 100;
    static constexpr int32_t kProductLine = 1004;
    static constexpr int32_t kNoticeLine = 1005;
    static constexpr int32_t kBuildLine = 1006;

    explicit AboutDialog_t(QWidget* parent = nullptr, const glo::ApplicationInfo_t& info = glo::ApplicationInfo_t::instance())
        : afx::Dialog_t(kTemplate, parent), info_(info) {}

    // "<date>, <time> (<account>)".
    static std::string BuildStamp(const glo::ApplicationInfo_t& info);

protected:
    bool onInitDialog() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const glo::ApplicationInfo_t& info_;
};

}  // namespace app
