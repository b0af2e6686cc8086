/*
 * Registers the language library's compiled Qt resources once per process, and maps template and
 * icon numbers to paths inside them. Templates are .ui files under :/lang/dialogs; an icon is a
 * directory of PNG files, each added to one QIcon.
 */
#include "afx/AFX_Resources.h"

#include <cerrno>

#include <QDir>
#include <QResource>

#include "glo/GLO_ResourceHandle.h"
#include "win/WIN_Error.h"

namespace afx {

void SetResourceHandle() {
    static bool registered = false;
    // The flag is set only after Qt accepts the data, so a failed call can be tried again.
    if (registered) return;
    const auto resources = glo::LanguageResources();
    // Qt checks the header's signature and version itself; the data stays mapped for the run.
    if (!QResource::registerResource(resources.data())) throw win::Error_t(GLO_WHERE, ELIBBAD);
    registered = true;
}

QString TemplatePath(int32_t id) { return QStringLiteral(":/lang/dialogs/%1.ui").arg(id); }

QString IconDirectory(int32_t id) { return QStringLiteral(":/lang/icon/%1").arg(id); }

QIcon LoadIcon(int32_t id) {
    QIcon icon;
    const QDir directory(IconDirectory(id));
    for (const QString& name : directory.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(directory.filePath(name));
    return icon;
}

}  // namespace afx
