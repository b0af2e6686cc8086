// The detection dialog: runs the detection worker over the ports it was given and shows which
// port it tries and what it found. Its one button cancels while the search runs and closes once
// it is done; after OK, result() is the port found (empty when none was).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "afx/AFX_Dialog.h"
#include "dio/DIO_Thread.h"
#include "err/ERR_FatalDialog.h"
#include "err/ERR_FatalDialogProxy.h"
#include "glo/GLO_NonCopyable.h"
#include "xfr/XFR_GpsDetectDlgIntf.h"
#include "xfr/XFR_Proxies.h"

namespace xfr {

class GpsDetectDlg_t : public afx::Dialog_t, public GpsDetectDlgIntf_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kTemplate = 5808;
    static constexpr int32_t kStatus = 5804;
    static constexpr int32_t kDetail = 5805;
    static constexpr int32_t kButton = 5806;

    // The list is not copied; it must outlive the dialog.
    explicit GpsDetectDlg_t(const std::vector<std::string>& ports, QWidget* parent = nullptr);
    ~GpsDetectDlg_t() override;

    const std::string& result() const { return result_; }

    std::vector<std::string> portList() override;
    void searching(const std::string& port) override;
    void notFound() override;
    void found(const std::string& description, const std::string& port) override;
    void foundWithRegion(const std::string& description, const ioa::QuorlRgnInfo_t& region,
                         const std::string& port) override;
    void close() override;

protected:
    bool onInitDialog() override;
    void onCommand(int32_t id) override;

private:
    void finished();

    err::FatalDialog_t fatalDialog_;
    std::string result_;
    std::unique_ptr<dio::Thread_t> worker_;
    const std::vector<std::string>& ports_;
    err::FatalDialogRef_t fatalRef_{&fatalDialog_};
    GpsDetectDlgRef_t detectRef_{this};
};

}  // namespace xfr
