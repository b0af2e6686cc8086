#include "app/APP_SaveScale.h"

#include <string>

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "afx/AFX_GetDlgItem.h"
#include "app/APP_BitmapFile.h"
#include "glo/GLO_Exception.h"
#include "glo/GLO_StringReplace.h"
#include "glo/GLO_StringResource.h"

namespace app {

SaveScale_t::SaveScale_t(QFileDialog& dialog) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    glo::Check(grid != nullptr, GLO_WHERE);
    auto* label = new QLabel(afx::ToQString(glo::StringResource(130, GLO_WHERE)), &dialog);
    list_ = new QComboBox(&dialog);
    label->setProperty(afx::kCtrlIdProperty, kLabel);
    list_->setProperty(afx::kCtrlIdProperty, kList);
    label->setBuddy(list_);
    list_->setAccessibleName(afx::ToQString(glo::StringResource(132, GLO_WHERE)));
    const std::string item = glo::StringResource(131, GLO_WHERE);
    for (uint32_t scale = 1; scale <= kMaxScale; ++scale)
        list_->addItem(afx::ToQString(glo::StringReplace(item, std::to_string(scale), GLO_WHERE)), scale);
    list_->setCurrentIndex(0);

    // Under the file type, in its columns: the label with the others, the list as wide as theirs.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(list_, row, 1);
    // Tab reaches it after the file type, before the buttons.
    if (types != nullptr) QWidget::setTabOrder(types, list_);
}

uint32_t SaveScale_t::scale() const { return list_->currentData().toUInt(); }

}  // namespace app
