// Every control of every dialog can be found by name, by a screen reader as by desktop
// automation: its caption, its label's text, or a name of its own from the template.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "afx/AFX_Dialog.h"
#include "afx/AFX_GetDlgItem.h"

namespace afx {
namespace {

bool IsControl(QWidget* widget) {
    if (qobject_cast<QComboBox*>(widget->parentWidget())) return false;  // a list's own edit field
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QProgressBar*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
           qobject_cast<QLineEdit*>(widget) || DlgItemId(*widget) == 1003;
}

TEST(Accessibility, EveryControlOfEveryDialogHasAName) {
    for (const int32_t id : {100, 102, 5605, 5807, 5808, 5832}) {
        SCOPED_TRACE(id);
        Dialog_t dialog(id, nullptr);
        int controls = 0;
        for (QWidget* widget : dialog.findChildren<QWidget*>()) {
            if (!IsControl(widget)) continue;
            ++controls;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << widget->metaObject()->className() << " " << DlgItemId(*widget);
        }
        EXPECT_GT(controls, 0);
    }
}

}  // namespace
}  // namespace afx
