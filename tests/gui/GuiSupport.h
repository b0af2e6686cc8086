// Dialogs under test the way a person uses them: real widgets, real events and timers, on the
// offscreen platform. The test thread is the window thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>
#include <gtest/gtest.h>

#include "afx/AFX_Dialog.h"

namespace testing_support {

// Processes events until the condition holds or the time is up; returns the condition.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return condition();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the dialog modally; `during` runs once its loop is going, and a dialog it leaves running
// (a failed assertion returns early) is ended with Cancel. Returns the dialog's result.
inline int32_t RunModal(afx::Dialog_t& dialog, const std::function<void()>& during) {
    QTimer::singleShot(0, &dialog, [&dialog, during] {
        during();
        if (dialog.running()) dialog.endDialog(afx::kIdCancel);
    });
    return dialog.doModal();
}

// The message box on screen now, if any.
inline QMessageBox* OpenMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
    return nullptr;
}

// Acts on the first window of that kind that comes up, from a timer, so that it also works while
// the window runs a modal loop of its own. The returned timer stops once it has acted.
template <class W>
QTimer* WhenShown(QObject* owner, std::function<void(W*)> act) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = dynamic_cast<W*>(widget);
            if (window == nullptr || !window->isVisible()) continue;
            timer->stop();
            act(window);
            timer->deleteLater();
            return;
        }
    });
    timer->start(20);
    return timer;
}

// From now on, fails the running test when an exception reaches Qt's event loop, which Qt tells
// in a warning: every handler of a window must end under the dialogs' guard.
inline void FailOnExceptionsThroughQt() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QStringLiteral("exception thrown from an event handler")))
            ADD_FAILURE() << "An exception went through Qt's event loop:\n" << text.toStdString();
        if (previous != nullptr) previous(type, context, text);
    });
}

// Keeps a picture of the window under build/screenshots/ for anyone to look at.
inline void SaveScreenshot(QWidget& window, const std::string& name) {
    QDir().mkpath(QStringLiteral(GB_SCREENSHOT_DIR));
    window.grab().save(QStringLiteral(GB_SCREENSHOT_DIR "/%1.png").arg(QString::fromStdString(name)));
}

}  // namespace testing_support
