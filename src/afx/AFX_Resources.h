// The language library as the source of every template and icon the windows load.
#pragma once

#include <cstdint>

#include <QIcon>
#include <QString>

namespace afx {

// Makes the loaded language library (glo::ResourceHandle) the source of templates and icons.
// A library whose compiled resources Qt refuses raises win::Error_t.
void SetResourceHandle();

// Where a template or an icon of that number is found.
QString TemplatePath(int32_t id);
QString IconDirectory(int32_t id);

// The icon of that number at every size the library has; a null icon when it has none.
QIcon LoadIcon(int32_t id);

}  // namespace afx
