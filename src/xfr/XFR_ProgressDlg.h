// The modal dialog in front of a worker: a bar, a status line, two detail lines and Cancel. It
// serves the worker's calls to itself, to a message box and to the fatal-error dialog. With a
// show delay it stays unseen and appears only if the work is not half done when the delay ends.
#pragma once

#include <cstdint>
#include <memory>

#include <QProgressBar>
#include <QRect>

#include "afx/AFX_Ctrl.h"
#include "afx/AFX_Dialog.h"
#include "err/ERR_FatalDialog.h"
#include "err/ERR_FatalDialogProxy.h"
#include "glo/GLO_NonCopyable.h"
#include "xfr/XFR_MessageBox.h"
#include "xfr/XFR_ProgressDlgIntf.h"
#include "xfr/XFR_Proxies.h"

namespace xfr {

class ProgressDlg_t : public afx::Dialog_t, public ProgressDlgIntf_t, glo::NonCopyable_t {
public:
    static constexpr int32_t kTemplate = 5807;
    static constexpr int32_t kBar = 5800;
    static constexpr int32_t kLine1 = 5801;
    static constexpr int32_t kLine2 = 5802;
    static constexpr int32_t kLabel = 5803;
    static constexpr int32_t kShowTimer = 1;

    ProgressDlg_t(QWidget* parent, uint32_t showDelay, bool indefinite);
    ~ProgressDlg_t() override;

    void setItemText(int32_t item, const std::string& text) override;
    void setPos(int32_t position) override;
    void setTitle(const std::string& text) override;
    void hideBar() override;
    void disableCancel() override;
    void enableCancel() override;
    void finish() override;
    void close() override;

    bool finished() const { return finished_; }
    bool cancelDisabled() const { return cancelDisabled_; }
    int32_t position() const;

protected:
    // Stops the dialog's worker; the dialog is about to end.
    virtual void stopWorker() = 0;
    virtual void shrinkAway();
    virtual void showCentered();

    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    void onTimer(int32_t id) override;

private:
    void setCloseBox(bool present);

    const bool indefinite_;
    std::unique_ptr<afx::Ctrl_t<QProgressBar>> bar_;
    bool finished_ = false;
    bool cancelDisabled_ = false;
    err::FatalDialog_t fatalDialog_;
    MessageBox_t messageBox_;
    err::FatalDialogRef_t fatalRef_{&fatalDialog_};
    MessageBoxRef_t messageBoxRef_{&messageBox_};
    std::unique_ptr<ProgressDlgRef_t> progressRef_;
    QRect initialRect_;
    const uint32_t showDelay_;
};

}  // namespace xfr
