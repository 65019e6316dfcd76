/*
 * Builds the program's data folder and documents folder under the platform's standard locations,
 * creating any missing folders as private on every call. It also finds the executable path that
 * the backup copies. RecentListFile and FormsDataFile are defined here, empty until the main
 * window's set-up fills them.
 */
#include "KeyvaleGlobal.h"

#include "fzrtFileUtils.h"

#include <QCoreApplication>
#include <QStandardPaths>

QString RecentListFile;
QString FormsDataFile;

namespace {

// Adds '/' after the base if it lacks one and after each component, so a base of
// /home/u/.local/share with two components yields /home/u/.local/share/<first>/<second>/.
QString EnsureFolder(const QString& base, std::initializer_list<const char*> components)
{
    QString path = base;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    for (const char* component : components)
        path += QLatin1String(component) + QLatin1Char('/');
    // The folders hold vaults, their backups and the user's settings: the ones made here are
    // the user's alone.
    TzrtFiles::ForcePrivateDirectories(path);
    return path;
}

} // namespace

QString GetKeyvaleDataFolder()
{
    return EnsureFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                        {"Brightfen Software", "KeyVale"});
}

QString GetKeyvaleDocumentsFolder()
{
    return EnsureFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                        {"Brightfen Software", "KeyVale"});
}

QString ApplicationBundleFromExecutable(const QString& executablePath)
{
    QString result = executablePath;
    result.replace(QStringLiteral("KeyVale.app/Contents/MacOS/KeyVale"),
                   QStringLiteral("KeyVale.app"), Qt::CaseInsensitive);
    return result;
}

QString GetApplicationExecutable()
{
    const QStringList arguments = QCoreApplication::arguments();
    // If the application path comes back empty, the first command-line argument is used instead,
    // and either one passes through the bundle rule.
    const QString self = QCoreApplication::applicationFilePath();
    return ApplicationBundleFromExecutable(
        self.isEmpty() && !arguments.isEmpty() ? arguments.first() : self);
}
