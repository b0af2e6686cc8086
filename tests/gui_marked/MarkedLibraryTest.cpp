// Built next to a language library whose every text is marked "[~ ... ~]": every dialog and
// every string the program shows must then carry the mark, so none comes from anywhere else.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "afx/AFX_Dialog.h"
#include "afx/AFX_GetDlgItem.h"
#include "app/APP_SaveScale.h"
#include "glo/GLO_StringResource.h"

namespace {

// Both marks must include their inner space: "[~ OK ~]" passes, while "OK" or "[~OK~]" fails.
bool Marked(const QString& text) { return text.startsWith(QStringLiteral("[~ ")) && text.endsWith(QStringLiteral(" ~]")); }

// Loads each dialog by resource id. It then checks the title, if there is one, plus every label
// text, button text, group title and accessible name.
TEST(MarkedLibrary, EveryTextOfEveryDialogComesFromTheLibrary) {
    for (const int32_t id : {100, 102, 5605, 5807, 5808, 5832}) {
        SCOPED_TRACE(id);
        afx::Dialog_t dialog(id, nullptr);
        if (!dialog.windowTitle().isEmpty()) {
            EXPECT_TRUE(Marked(dialog.windowTitle())) << dialog.windowTitle().toStdString();
        }
        int texts = 0;
        for (QWidget* widget : dialog.findChildren<QWidget*>()) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
            if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
            // Empty texts are skipped but non-empty ones are counted. A dialog with no texts at
            // all then fails instead of passing with nothing checked.
            for (const QString& shown : {text, widget->accessibleName()}) {
                if (shown.isEmpty()) continue;
                ++texts;
                EXPECT_TRUE(Marked(shown)) << shown.toStdString();
            }
        }
        EXPECT_GT(texts, 0);
    }
}

TEST(MarkedLibrary, EveryStringComesFromTheLibrary) {
    // Each string is read straight from the library by its id.
    for (const uint32_t id : {101u, 103u, 104u, 105u, 5602u, 5603u, 5604u, 5608u, 5609u, 5610u, 5809u, 5810u, 5814u, 5815u, 5817u,
                              5818u, 5819u, 5820u, 5821u, 5822u, 5829u, 5830u, 5831u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Marked(QString::fromStdString(glo::StringResource(id, GLO_WHERE))));
    }
}

TEST(MarkedLibrary, TheSaveDialogsScaleComesFromTheLibrary) {
    QFileDialog dialog;
    // The non-native dialog is built from Qt widgets, so the label and list that SaveScale_t adds
    // can be found as child items.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const app::SaveScale_t scale(dialog);
    const auto* label = qobject_cast<QLabel*>(afx::FindDlgItem(dialog, app::SaveScale_t::kLabel));
    const auto* list = qobject_cast<QComboBox*>(afx::FindDlgItem(dialog, app::SaveScale_t::kList));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Marked(label->text())) << label->text().toStdString();
    EXPECT_TRUE(Marked(list->accessibleName())) << list->accessibleName().toStdString();
    // Every entry of the scale list must be marked, not just the list's name.
    for (int i = 0; i < list->count(); ++i) EXPECT_TRUE(Marked(list->itemText(i))) << list->itemText(i).toStdString();
}

}  // namespace
