// Painter state that must be put back: the pen and the brush chosen while drawing. The first
// selection of each remembers what it replaced; the destructor puts that back.
#pragma once

#include <optional>

#include <QBrush>
#include <QPen>

#include "glo/GLO_NonCopyable.h"

class QPainter;

namespace gdi {

class ObjectSelector_t : glo::NonCopyable_t {
public:
    explicit ObjectSelector_t(QPainter& painter) : painter_(painter) {}
    ~ObjectSelector_t();

    // A painter that is not painting raises win::Error_t.
    void select(const QPen& pen);
    void select(const QBrush& brush);

private:
    void checkActive(int line) const;

    QPainter& painter_;
    std::optional<QPen> previousPen_;
    std::optional<QBrush> previousBrush_;
};

}  // namespace gdi
