// Painter state that must be put back: a font chosen for a while.
#pragma once

#include <optional>

#include <QFont>

#include "glo/GLO_NonCopyable.h"

class QPainter;

namespace gdi {

class SmartGdiObj_t {
public:
    virtual ~SmartGdiObj_t() = default;
};

class SmartFont_t : public SmartGdiObj_t, glo::NonCopyable_t {
public:
    // With a font, selects it at once.
    explicit SmartFont_t(QPainter& painter, const std::optional<QFont>& font = std::nullopt);
    // Puts the font that was there before back.
    ~SmartFont_t() override;

    // A second selection while the first is still in force raises glo::Exception_t.
    void select(const QFont& font);

private:
    QPainter& painter_;
    std::optional<QFont> previous_;
};

}  // namespace gdi
