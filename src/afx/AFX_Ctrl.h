// A control object attached to a dialog item: the item is made by the dialog's template, the
// object is a member of the dialog that reaches it by type and may take over its events (the
// way a subclassed control handles its window's messages).
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "afx/AFX_Guard.h"
#include "glo/GLO_Exception.h"

namespace afx {

class CtrlBase_t : public QObject {
public:
    CtrlBase_t() = default;
    CtrlBase_t(const CtrlBase_t&) = delete;
    CtrlBase_t& operator=(const CtrlBase_t&) = delete;
    // Lets go of the item, if it is still there; never raises.
    ~CtrlBase_t() override { detach(); }

    bool attached() const { return !item_.isNull(); }
    QWidget* widget() const { return item_.data(); }

    // Whether the item is of the kind this object handles.
    virtual bool canAttach(QWidget& item) const = 0;

    // From afx::InitControlMember, which checks first; the object then sees the item's events.
    void attach(QWidget& item) {
        item_ = &item;
        item.installEventFilter(this);
        attached(item);
    }
    void detach() {
        if (QWidget* item = item_.data()) item->removeEventFilter(this);
        item_.clear();
    }

protected:
    // An event of the item; true when handled here and not to be seen by the item.
    virtual bool filter(QEvent&) { return false; }
    virtual void attached(QWidget&) {}

    // The item's events reach filter() under the handlers' guard.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != item_.data() || event == nullptr) return false;
        bool handled = false;
        Guarded([&] { handled = filter(*event); });
        return handled;
    }

private:
    QPointer<QWidget> item_;
};

template <class W>
class Ctrl_t : public CtrlBase_t {
public:
    bool canAttach(QWidget& item) const override { return qobject_cast<W*>(&item) != nullptr; }

    // The item; a failed check when nothing is attached.
    W* get() const {
        W* item = qobject_cast<W*>(widget());
        glo::Check(item != nullptr, GLO_WHERE);
        return item;
    }
    W* operator->() const { return get(); }
};

}  // namespace afx
