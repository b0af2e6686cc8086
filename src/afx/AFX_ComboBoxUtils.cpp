/*
 * Measures every item of the combo box in its font and sets the drop-down view's minimum width
 * from the widest one. The combo box's own width is left as it is.
 */
#include "afx/AFX_ComboBoxUtils.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>

#include "glo/GLO_Exception.h"

namespace afx {

int FitComboDropWidth(QComboBox& combo) {
    const QFontMetrics metrics(combo.font());
    int widest = 0;
    // The extra average character gives each item some room past its text.
    for (int i = 0; i < combo.count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo.itemText(i)) + metrics.averageCharWidth());
    const QStyle* style = combo.style();
    const int width = widest + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &combo) +
                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &combo);
    QAbstractItemView* view = combo.view();
    glo::Check(view != nullptr, "AFX_ComboBoxUtils", 27);
    view->setMinimumWidth(width);
    return width;
}

}  // namespace afx
