/*
 * Turns a numbered UI template into a running dialog, and sends every handler failure to the
 * innermost modal run. The constructor loads the form, lays it out and wires each numbered button
 * to onCommand. doModal pushes the dialog onto a process-wide stack of modal runs, initialises it
 * once, and spins a nested QEventLoop until endDialog exits it. Handlers run through guarded, so
 * an exception reaches HandlerFailed, which hands it to the top of that stack through fail. fail
 * stores the first failure and ends the run, and doModal raises it again after cleanup. With no
 * run on the stack, the failure is shown at once in a fatal report.
 */
#include "afx/AFX_Dialog.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <vector>

#include <QAbstractButton>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>
#include <QUiLoader>
#include <QVBoxLayout>

#include "afx/AFX_GetDlgItem.h"
#include "afx/AFX_Resources.h"
#include "err/ERR_FatalDialog.h"
#include "glo/GLO_Exception.h"
#include "win/WIN_Error.h"
#include "win/WIN_StructuredException.h"

namespace afx {

namespace {

// The dialogs running modally, innermost last; window thread only.
std::vector<Dialog_t*>& ModalRuns() {
    // A function-local static, so the stack is built on first use whatever the order in which
    // namespace-scope objects are initialised.
    static std::vector<Dialog_t*> runs;
    return runs;
}

// Shows a failure that no modal run can take: rethrowing it picks the report constructor that
// matches its type, from glo::Exception_t down to anything at all, which gets a bare
// glo::Exception_t carrying this file's position.
void ReportNow(std::exception_ptr failure) noexcept {
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const glo::Exception_t& e) {
            err::FatalDialog_t report(e);
        } catch (const win::StructuredException_t& e) {
            err::FatalDialog_t report("AFX_Dialog.cpp", __LINE__, e);
        } catch (const std::exception& e) {
            err::FatalDialog_t report("AFX_Dialog.cpp", __LINE__, e);
        } catch (...) {
            err::FatalDialog_t report(glo::Exception_t("AFX_Dialog.cpp", __LINE__));
        }
    } catch (const std::exception& e) {
        // The report itself failed (its time could not be formatted, its dialog failed): there is
        // nowhere left to show it.
        std::cerr << "Glimmerbox: an error could not be reported: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "Glimmerbox: an error could not be reported.\n";
    }
}

}  // namespace

Dialog_t::Dialog_t(int32_t templateId, QWidget* parent) : QDialog(parent), templateId_(templateId) {
    // Marks this widget as a dialog top, so that an item search in an enclosing dialog stops here
    // and does not reach this dialog's items.
    setProperty(kDialogProperty, true);
    QFile file(TemplatePath(templateId));
    // A template that the registered resources lack surfaces as ENOENT, before the loader is ever
    // used.
    if (!file.open(QIODevice::ReadOnly)) throw win::Error_t(GLO_WHERE, ENOENT);
    QUiLoader loader;
    // The loaded form is not set up to retranslate itself on language-change events.
    loader.setLanguageChangeEnabled(false);
    // The form becomes a child of the dialog, so Qt deletes it with the dialog.
    form_ = loader.load(&file, this);
    if (form_ == nullptr)
        throw glo::Exception_t(GLO_WHERE, "Dialog template " + std::to_string(templateId) +
                                              " cannot be read: " + loader.errorString().toStdString());
    setWindowTitle(form_->windowTitle());
    if (form_->layout() != nullptr) {
        // A template laid out by layouts: the dialog takes the sizes the layouts ask for.
        // The form brings no margins of its own; the dialog keeps the style's.
        auto* layout = new QVBoxLayout(this);
        form_->layout()->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(form_);
    } else {
        // A template placed by positions: the dialog starts at the template's size.
        form_->move(0, 0);
        resize(form_->size());
    }
    // Only buttons that carry a nonzero number are wired. Each click calls onCommand with that
    // number under the guard, so an exception in a handler does not reach Qt's loop.
    for (auto* button : form_->findChildren<QAbstractButton*>()) {
        const int32_t id = DlgItemId(*button);
        if (id == 0) continue;
        connect(button, &QAbstractButton::clicked, this, GuardedSlot([this, id] { onCommand(id); }));
    }
}

Dialog_t::~Dialog_t() {
    // A dialog destroyed while it still blocks its owner by hand gives the owner's window its
    // input back.
    if (disabledParent_ && parentWidget() != nullptr) parentWidget()->window()->setEnabled(true);
    auto& runs = ModalRuns();
    // Removes this dialog from the stack of modal runs, so HandlerFailed cannot pick a deleted
    // dialog.
    std::erase(runs, this);
}

QWidget* Dialog_t::item(int32_t id) const { return GetDlgItem(*this, id); }

void Dialog_t::initialise() {
    // Both doModal and create come here, so onInitDialog runs once per dialog even across several
    // modal runs.
    if (initialised_) return;
    initialised_ = true;
    guarded([&] {
        if (onInitDialog()) {
            // The first control in the tab order that takes the focus gets it.
            if (QWidget* first = form_->nextInFocusChain(); first != nullptr && first != form_) {
                QWidget* candidate = first;
                // The focus chain is circular: the walk stops when it returns to the first widget
                // or meets a null link, so a form with no enabled tab-focusable control leaves the
                // focus where it was.
                do {
                    if (candidate->focusPolicy() & Qt::TabFocus && candidate->isEnabled()) {
                        candidate->setFocus(Qt::OtherFocusReason);
                        break;
                    }
                    candidate = candidate->nextInFocusChain();
                } while (candidate != first && candidate != nullptr);
            }
        }
    });
}

int32_t Dialog_t::doModal() {
    // A dialog runs one modal loop at a time; calling doModal again while it runs fails the check.
    glo::Check(loop_ == nullptr, GLO_WHERE);
    // The result reported unless endDialog sets another.
    result_ = kIdCancel;
    // Clears a failure left over from an earlier run, because fail keeps only the first failure it
    // sees.
    failure_ = nullptr;
    QEventLoop loop;
    loop_ = &loop;
    // From here until EndRun removes it, this dialog is the innermost run and takes every handler
    // failure in the program.
    ModalRuns().push_back(this);
    setWindowModality(Qt::ApplicationModal);
    // The run ends alike however it ends: also when something unguarded raised through the loop.
    struct EndRun {
        Dialog_t& dialog;
        // Runs whether the block is left normally or by an exception escaping initialise or exec,
        // so the stack entry, the loop pointer and the owner's enabled state are restored in
        // either case.
        ~EndRun() {
            std::erase(ModalRuns(), &dialog);
            dialog.loop_ = nullptr;
            dialog.hide();
            if (dialog.disabledParent_) {
                dialog.parentWidget()->window()->setEnabled(true);
                dialog.disabledParent_ = false;
            }
        }
    };
    {
        const EndRun end{*this};
        initialise();
        // onInitDialog may already have ended the run with endDialog, which clears loop_, or may
        // have failed. In that case the loop never starts, and the result or failure stands.
        if (loop_ != nullptr && !failure_) {
            if (!keepHidden_) {
                show();
            } else if (parentWidget() != nullptr) {
                // Unseen, the dialog cannot block its owner by being modal; it is blocked by hand.
                parentWidget()->window()->setEnabled(false);
                disabledParent_ = true;
            }
            // Blocks here while events, this dialog's handlers among them, are dispatched, until
            // endDialog calls exit.
            loop.exec(QEventLoop::DialogExec);
        }
    }
    // The failure is cleared as it is taken, so the next run starts clean. It reaches the caller
    // only after the dialog is hidden and its owner is enabled again.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return result_;
}

// There is no loop and no stack entry here, so a failure in this dialog's handlers goes to
// whichever modal run is innermost.
void Dialog_t::create() { initialise(); }

void Dialog_t::fitContents() {
    QLayout* own = layout();
    if (own == nullptr) return;
    // Activating first makes the layout recompute, so sizeHint reflects texts changed since the
    // last layout pass.
    own->activate();
    // For example, a hint of 300x200 with the dialog at 400x150 gives 400x200. If the layout
    // trades height for width, the height is then raised to what it needs at 400 wide.
    QSize wanted = sizeHint().expandedTo(size());
    if (own->hasHeightForWidth()) wanted.setHeight(std::max(wanted.height(), own->totalHeightForWidth(wanted.width())));
    if (wanted != size()) resize(wanted);
}

void Dialog_t::endDialog(int32_t result) {
    result_ = result;
    // Outside a run, as after create, this only hides the dialog. Clearing loop_ after exit makes
    // running() false at once and makes a second endDialog in the same run only update the result.
    if (loop_ != nullptr) {
        loop_->exit(0);
        loop_ = nullptr;
    }
    hide();
}

void Dialog_t::fail(std::exception_ptr failure) {
    // Keeps the first failure of a run; a later one, raised while the loop is still unwinding, is
    // dropped.
    if (!failure_) failure_ = failure;
    endDialog(kIdCancel);
}

void HandlerFailed(std::exception_ptr failure) noexcept {
    auto& runs = ModalRuns();
    // The innermost run takes the failure. Its doModal raises it for its caller, whose own guard
    // passes it outwards in turn.
    if (!runs.empty()) {
        runs.back()->fail(failure);
        return;
    }
    ReportNow(failure);
}

void Dialog_t::onCommand(int32_t id) {
    // Only OK and Cancel have built-in meanings; other numbers do nothing unless a derived dialog
    // overrides this.
    if (id == kIdOk) onOK();
    if (id == kIdCancel) onCancel();
}

void Dialog_t::setTimer(int32_t id, int32_t milliseconds) {
    // One number maps to one Qt timer, so any running timer of that number is stopped before the
    // new one starts.
    killTimer(id);
    const int qtId = startTimer(milliseconds);
    // startTimer returns 0 when Qt could not start a timer.
    glo::Check(qtId != 0, GLO_WHERE);
    timers_[id] = qtId;
}

void Dialog_t::killTimer(int32_t id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    QObject::killTimer(found->second);
    timers_.erase(found);
}

bool Dialog_t::event(QEvent* event) {
    // Calls from workers arrive as events of the window's own message type. They are served under
    // the guard and not passed on to QDialog.
    if (dio::Window_t::IsCallMessage(*event, window_.message())) {
        guarded([&] { server_.serve(*event, window_); });
        return true;
    }
    return QDialog::event(event);
}

void Dialog_t::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : timers_) {
        if (qtId == event->timerId()) {
            // The number is copied before the handler runs, because onTimer may call setTimer or
            // killTimer and erase the map entry that id refers to.
            const int32_t ours = id;
            guarded([&] { onTimer(ours); });
            return;
        }
    }
    QDialog::timerEvent(event);
}

void Dialog_t::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Ctrl+Enter and Alt+Enter go to QDialog. Otherwise the first visible default button takes the
    // key, and a disabled one swallows it without a click; with no such button the key means OK.
    if (enter && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // A focused push button takes Enter itself; otherwise the default button, else OK.
        for (auto* button : form_->findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible()) {
                if (button->isEnabled()) button->click();
                return;
            }
        }
        guarded([&] { onOK(); });
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape goes the same guarded way as Qt's own reject, ending through onCancel.
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Dialog_t::resizeEvent(QResizeEvent* event) {
    // A form placed by positions has no layout to follow the dialog, so it is sized by hand; a
    // laid-out form is resized by the dialog's layout.
    if (form_->layout() == nullptr) form_->resize(size());
    QDialog::resizeEvent(event);
}

void Dialog_t::done(int result) {
    // Qt's own ways to end a dialog lead to the handlers.
    if (result == QDialog::Accepted)
        accept();
    else
        reject();
}

// The result comes from onOK through endDialog, not from QDialog's own accepted or rejected code.
void Dialog_t::accept() {
    guarded([&] { onOK(); });
}

void Dialog_t::reject() {
    guarded([&] { onCancel(); });
}

}  // namespace afx
