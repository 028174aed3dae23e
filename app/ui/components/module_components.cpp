/*
 * Finds a component's file by trying each family folder of the compiled-in resources.
 */
#include "ui/components/module_components.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace module_components {

QUrl root()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/TessalyAi/ui/"));
}

QUrl url(const QString& component)
{
    // The module's resources are fixed for the life of the program.
    static const QStringList families =
        QDir(QLatin1Char(':') + root().path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Folders come sorted by name, and the first that holds the file wins.
    for (const QString& family : families) {
        const QUrl url = root().resolved(QUrl(family + QLatin1Char('/') + component + QStringLiteral(".qml")));
        if (QFile::exists(QLatin1Char(':') + url.path()))
            return url;
    }
    return {};
}

}  // namespace module_components
