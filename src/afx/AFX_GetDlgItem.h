// Dialog items by number. Every item of a template carries its number as the dynamic property
// "ctrlId"; a missing item is a programming error (a failed check), as is attaching a control
// object twice.
#pragma once

#include <cstdint>
#include <string>

class QString;
class QWidget;

namespace afx {

class CtrlBase_t;

constexpr const char* kCtrlIdProperty = "ctrlId";
// Marks the top of a dialog, so that a dialog does not find the items of a dialog inside it.
constexpr const char* kDialogProperty = "afxDialog";

// The item of that number inside the dialog, or null.
QWidget* FindDlgItem(const QWidget& dialog, int32_t id);
// The same; a missing item fails glo::Check.
QWidget* GetDlgItem(const QWidget& dialog, int32_t id);
// The number an item carries; 0 when it has none.
int32_t DlgItemId(const QWidget& item);

void InitControlMember(const QWidget& dialog, int32_t id, CtrlBase_t& control);

// The text an item shows: a label's, a button's, an edit field's, a group's or a window's.
void SetItemText(QWidget& item, const QString& text);
QString ItemText(const QWidget& item);

// Texts from the program's own strings (UTF-8).
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

}  // namespace afx
