// The main window's download of a web site's icon.

#include "window/KeyvaleMainIcons.h"

#include "KeyValeSettings.h"
#include "KeyvaleFavIcons.h"
#include "window/KeyvaleMain.h"

#include <QCoreApplication>
#include <QImageReader>

#include <exception>

namespace {

// A download counts as an icon only when it decodes as an image: a site that answers every
// address with its HTML error page and status 200 must not end up as the account's icon.
bool FileHoldsImage(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

} // namespace

QString TfrmKeyvaleMain::RetrieveFavIconIfNeeded(const QString& url, bool force)
{
    if (!force && !EnsureKeyValeAppSettings().AutoRetrieveFavIcons)
        return QString();
    return KeyvaleDownloadFavIcon(url, &FileHoldsImage);
}

void KeyvaleFetchVaultIcons(TfrmKeyvaleMain& window)
{
    TKeyvaleSqlConnection* connection = window.DatabaseConnection();
    if (connection == nullptr)
        return;
    for (const TKeyvaleIconRow& row : DatabaseIconRows(*connection)) {
        if (row.URL.isEmpty())
            continue;
        const QString icon = window.RetrieveFavIconIfNeeded(row.URL, false);
        QCoreApplication::processEvents();
        if (icon.isEmpty())
            continue;
        try {
            DatabaseStoreIconFile(*connection, row.AccountID, icon);
        } catch (const std::exception&) {
            window.LogIgnoredException(QStringLiteral("KeyvaleFetchVaultIcons"));
        }
    }
}
