/*
 * Finds dialog items by the number each one carries as a dynamic property, attaches control
 * objects to them, and reads or sets the text an item shows, whatever its widget type. The search
 * goes depth first in child order and returns the first match. It does not descend into a widget
 * marked as a dialog top, so an embedded dialog's items stay its own. Checked lookups and
 * attachment fail glo::Check with a module name and a separate code for each rule.
 */
#include "afx/AFX_GetDlgItem.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>
#include <QWidget>

#include "afx/AFX_Ctrl.h"
#include "glo/GLO_Exception.h"

namespace afx {

namespace {

// A child is tested before its own children, and earlier children before later ones, so with
// duplicate numbers the first in that order wins. A marked nested dialog can itself match by
// number, but it is not searched.
QWidget* Find(const QWidget& parent, int32_t id) {
    for (QObject* child : parent.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr) continue;
        if (DlgItemId(*widget) == id) return widget;
        if (widget->property(kDialogProperty).toBool()) continue;
        if (QWidget* found = Find(*widget, id)) return found;
    }
    return nullptr;
}

}  // namespace

int32_t DlgItemId(const QWidget& item) {
    const QVariant id = item.property(kCtrlIdProperty);
    bool ok = false;
    const int value = id.toInt(&ok);
    // A missing or non-numeric property gives 0, the number meaning none.
    return ok ? value : 0;
}

QWidget* FindDlgItem(const QWidget& dialog, int32_t id) {
    // Refusing 0 keeps the search from returning the first unnumbered widget it meets.
    if (id == 0) return nullptr;
    return Find(dialog, id);
}

QWidget* GetDlgItem(const QWidget& dialog, int32_t id) {
    QWidget* item = FindDlgItem(dialog, id);
    glo::Check(item != nullptr, "AFX_GetDlgItem", 26);
    return item;
}

void InitControlMember(const QWidget& dialog, int32_t id, CtrlBase_t& control) {
    constexpr const char* kModule = "AFX_InitControlMember";
    // Each rule has its own code: already attached, number 0, number -1, item not found, or a
    // widget the control cannot take.
    glo::Check(!control.attached(), kModule, 20);
    glo::Check(id != 0, kModule, 21);
    glo::Check(id != -1, kModule, 22);
    QWidget* item = FindDlgItem(dialog, id);
    glo::Check(item != nullptr, kModule, 24);
    glo::Check(control.canAttach(*item), kModule, 25);
    control.attach(*item);
}

void SetItemText(QWidget& item, const QString& text) {
    // The first type that matches wins. A QAbstractButton covers push, check and radio buttons,
    // and a non-editable combo box falls through to the window title, while ItemText reads any
    // combo box's current text.
    if (auto* label = qobject_cast<QLabel*>(&item))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(&item))
        button->setText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(&item))
        line->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(&item))
        edit->setPlainText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(&item))
        group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(&item); combo != nullptr && combo->isEditable())
        combo->setEditText(text);
    else
        item.setWindowTitle(text);
}

QString ItemText(const QWidget& item) {
    if (const auto* label = qobject_cast<const QLabel*>(&item)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&item)) return button->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(&item)) return line->text();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&item)) return edit->toPlainText();
    if (const auto* group = qobject_cast<const QGroupBox*>(&item)) return group->title();
    if (const auto* combo = qobject_cast<const QComboBox*>(&item)) return combo->currentText();
    return item.windowTitle();
}

// The byte length is passed explicitly, so the whole string is converted, null bytes included.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string FromQString(const QString& text) { return text.toStdString(); }

}  // namespace afx
