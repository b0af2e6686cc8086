// The save dialog's Scale choice: the picture written 1 to 8 times larger, each pixel a block.
#pragma once

#include <cstdint>

class QComboBox;
class QFileDialog;

namespace app {

class SaveScale_t {
public:
    static constexpr int32_t kLabel = 1020;
    static constexpr int32_t kList = 1021;

    // Adds the label and the list below the dialog's file type, 1x chosen. The dialog must be Qt's
    // own (QFileDialog::DontUseNativeDialog), whose layout is a grid.
    explicit SaveScale_t(QFileDialog& dialog);

    uint32_t scale() const;

private:
    QComboBox* list_ = nullptr;
};

}  // namespace app
