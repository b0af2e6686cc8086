// A drop-down list wide enough for its longest item.
#pragma once

class QComboBox;

namespace afx {

// The widest item's text plus an average character, plus a vertical scroll bar and two frame
// edges of the style; an empty list gets the scroll bar and the edges only. Returns the width set.
int FitComboDropWidth(QComboBox& combo);

}  // namespace afx
