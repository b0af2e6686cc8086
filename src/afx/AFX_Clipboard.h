// One change of the clipboard: the data is gathered first and handed over when the object goes,
// in one piece. The clipboard keeps it after the program ends as far as the desktop's clipboard
// manager takes it over (Qt offers it one when the program quits).
#pragma once

#include <memory>
#include <string>

#include "glo/GLO_NonCopyable.h"

class QMimeData;

namespace afx {

class OClipboard_t : glo::NonCopyable_t {
public:
    OClipboard_t();
    // Hands the data to the clipboard, if any was put; failures are ignored.
    ~OClipboard_t();

    // Plain text (UTF-8).
    void putText(const std::string& text);

private:
    std::unique_ptr<QMimeData> data_;
    bool filled_ = false;
};

}  // namespace afx
