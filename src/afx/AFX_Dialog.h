// The one place where a template of the language library becomes a window. Every dialog of the
// program derives from it: it loads its template by number, finds items by number, runs modally
// with the results 1 (OK) and 2 (Cancel), serves the workers' calls, and keeps timers by id.
//
// Every handler (initialisation, commands, timers, calls, the event handlers of the dialogs and
// the slots they connect) runs under the guard of afx/AFX_Guard.h.
#pragma once

#include <cstdint>
#include <exception>
#include <map>

#include <QDialog>

#include "afx/AFX_Guard.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_UIServer.h"
#include "dio/DIO_Window.h"

class QEventLoop;

namespace afx {

constexpr int32_t kIdOk = 1;
constexpr int32_t kIdCancel = 2;

class Dialog_t : public QDialog {
public:
    // Loads the template; one the library does not have raises.
    Dialog_t(int32_t templateId, QWidget* parent);
    ~Dialog_t() override;

    // Initialises (the first time), shows and runs the dialog until it ends; returns its result.
    // Raises what a handler raised meanwhile.
    int32_t doModal();
    // For a dialog inside another window: initialises it without a loop of its own.
    void create();
    // Ends the modal run with that result.
    void endDialog(int32_t result);
    bool running() const { return loop_ != nullptr; }
    int32_t templateId() const { return templateId_; }

    // Grows the dialog, never shrinks it, so that texts that changed are shown whole.
    void fitContents();

    // The dialog's item of that number (afx::GetDlgItem: a missing item fails glo::Check).
    QWidget* item(int32_t id) const;
    QWidget* form() const { return form_; }

    // Timers by number; setting a running one restarts it.
    void setTimer(int32_t id, int32_t milliseconds);
    void killTimer(int32_t id);
    bool timerRunning(int32_t id) const { return timers_.count(id) != 0; }

    // The workers' way in: their calls are served against this access point.
    dio::LocalAccessPoint_t& localAccessPoint() { return local_; }
    dio::WindowHandle_t windowHandle() const { return window_.handle(); }

    // Runs a handler under the guard (afx::Guarded).
    template <class F>
    static void guarded(F&& handler) noexcept {
        Guarded(std::forward<F>(handler));
    }

protected:
    // True lets the dialog give the focus to its first control; false: the handler set it.
    virtual bool onInitDialog() { return true; }
    virtual void onOK() { endDialog(kIdOk); }
    virtual void onCancel() { endDialog(kIdCancel); }
    // A button was clicked; 1 and 2 are OK and Cancel.
    virtual void onCommand(int32_t id);
    virtual void onTimer(int32_t) {}

    // Keeps the dialog from showing when the modal run starts, until show() is called.
    void keepHidden(bool hidden) { keepHidden_ = hidden; }

    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;
    void accept() override;
    void reject() override;

private:
    void initialise();
    friend void HandlerFailed(std::exception_ptr failure) noexcept;
    void fail(std::exception_ptr failure);

    int32_t templateId_;
    QWidget* form_ = nullptr;  // owned by the dialog as its child
    bool initialised_ = false;
    bool keepHidden_ = false;
    bool disabledParent_ = false;
    int32_t result_ = kIdCancel;
    QEventLoop* loop_ = nullptr;
    std::exception_ptr failure_;
    std::map<int32_t, int> timers_;  // our number -> Qt's timer id

    dio::LocalAccessPoint_t local_;
    dio::UIServer_t server_{&local_};
    dio::Window_t window_{*this};
};

}  // namespace afx
