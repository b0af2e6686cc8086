#include "afx/AFX_Utilities.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QList>
#include <QRadioButton>

#include "afx/AFX_GetDlgItem.h"
#include "glo/GLO_Exception.h"

namespace afx {

namespace {

constexpr const char* kRadioModule = "AFX_GetCheckedRadioButton";

// Falls back to the auto-exclusive radio buttons under the same parent, in child order, when the
// button has no QButtonGroup; a button with neither gets an empty list.
QList<QAbstractButton*> GroupOf(QAbstractButton& button) {
    if (QButtonGroup* group = button.group()) return group->buttons();
    QList<QAbstractButton*> members;
    if (QWidget* parent = button.parentWidget()) {
        for (QObject* child : parent->children()) {
            auto* radio = qobject_cast<QRadioButton*>(child);
            if (radio != nullptr && radio->autoExclusive()) members.push_back(radio);
        }
    }
    return members;
}

}  // namespace

int32_t GetCheckedRadioButton(const QWidget& dialog, int32_t id) {
    auto* start = qobject_cast<QAbstractButton*>(FindDlgItem(dialog, id));
    glo::Check(start != nullptr, kRadioModule, 20);
    if (start->isChecked()) return id;
    const QList<QAbstractButton*> group = GroupOf(*start);
    const qsizetype first = group.indexOf(start);
    // The start must be in its own group, with at least one other member to look at.
    glo::Check(first >= 0 && group.size() > 1, kRadioModule, 25);
    for (qsizetype step = 1; step < group.size(); ++step) {
        // For example, in a group of four with the start at index 2, the steps visit indices 3, 0
        // and 1.
        QAbstractButton* next = group[(first + step) % group.size()];
        if (next->isChecked()) return DlgItemId(*next);
    }
    // Reached only when no button in the group is checked.
    glo::Check(false, kRadioModule, 31);
    return 0;
}

void EnableComboBox(QComboBox& combo, bool enable) { combo.setEnabled(enable && combo.count() > 0); }

bool HandleEnterKey(const QKeyEvent& key, QWidget* focused, QAbstractButton* defaultButton) {
    if (key.type() != QEvent::KeyPress) return false;
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    if (key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    if (focused == nullptr) return false;
    auto* button = qobject_cast<QAbstractButton*>(focused);
    // Radio buttons are left out, so Enter on a focused radio button clicks the default button
    // rather than the radio.
    if (button != nullptr && qobject_cast<QRadioButton*>(button) == nullptr) {
        button->click();
        return true;
    }
    if (defaultButton == nullptr) return false;
    defaultButton->click();
    return true;
}

}  // namespace afx
