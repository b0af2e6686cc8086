// Small rules that several dialogs share: the checked button of a radio group, a list that can
// only be used when it has something in it, and what Enter does.
#pragma once

#include <cstdint>

class QAbstractButton;
class QComboBox;
class QKeyEvent;
class QWidget;

namespace afx {

// The number of the checked button in the group of the given button. The group is the button's
// button group, else the radio buttons beside it under the same parent, taken in order from it
// and wrapping round. A missing item, a group of one, or a group with nothing checked fails
// glo::Check.
int32_t GetCheckedRadioButton(const QWidget& dialog, int32_t id);

// Enabled only when asked to and when the list holds at least one item.
void EnableComboBox(QComboBox& combo, bool enable);

// Enter (without Ctrl or Shift) clicks the focused push button, or else the default button when
// there is one; returns whether the key was used.
bool HandleEnterKey(const QKeyEvent& key, QWidget* focused, QAbstractButton* defaultButton);

}  // namespace afx
