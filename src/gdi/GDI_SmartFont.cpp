/*
 * Puts a font on a painter for the object's lifetime, one selection per object, and restores the
 * earlier font if the painter is still painting.
 */
#include "gdi/GDI_SmartFont.h"

#include <QPainter>

#include "glo/GLO_Exception.h"

namespace gdi {

SmartFont_t::SmartFont_t(QPainter& painter, const std::optional<QFont>& font) : painter_(painter) {
    if (font) select(*font);
}

SmartFont_t::~SmartFont_t() {
    if (previous_ && painter_.isActive()) painter_.setFont(*previous_);
}

void SmartFont_t::select(const QFont& font) {
    if (previous_) throw glo::Exception_t(GLO_WHERE, "A font is already selected");
    previous_ = painter_.font();
    painter_.setFont(font);
}

}  // namespace gdi
