#pragma once

#include "KeyvaleSqlite.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Fetching web-site icons: the candidate addresses of a site are tried one after the other,
// and the first download that the caller accepts as an icon wins.

// The private folder (mode 0700) where downloaded icons wait until their caller stores them:
// the program's cache folder + "Brightfen Software/KeyVale/Icons/". Empty when it cannot be
// made.
QString KeyvaleIconTempFolder();

// Downloads the icon of the site of URL (lower-cased and trimmed; it needs "://" and a host
// with a dot) into a new file of the private folder and returns its path, or an empty text.
// isIcon judges each downloaded file; a file it refuses (an HTML page sent with status 200)
// is removed and the next candidate is tried. The caller owns the file it gets and deletes
// it. Nothing is left behind on failure.
QString KeyvaleDownloadFavIcon(const QString& url,
                               const std::function<bool(const QString& path)>& isIcon,
                               int connectTimeoutMs = 5000, int timeoutMs = 15000);

// The accounts as the icon update walks them: id, web address and whether an icon is stored.
struct TKeyvaleIconRow
{
    int AccountID = 0;
    QString URL;
    bool HasIcon = false;
};
std::vector<TKeyvaleIconRow> DatabaseIconRows(TKeyvaleSqlConnection& connection);
// The row of that account; false when there is none.
bool DatabaseIconRow(TKeyvaleSqlConnection& connection, int accountID, TKeyvaleIconRow& row);
// Stores the icon's bytes in the account's row and empties its FavIconPath; nothing else of
// the row changes (the modification date included). False when there is no such row.
bool DatabaseWriteAccountIcon(TKeyvaleSqlConnection& connection, int accountID,
                              const QByteArray& icon);
// Stores a downloaded icon file in the account's row (as DatabaseWriteAccountIcon) and
// deletes the file. A file that is missing, empty or unreadable stores nothing, so the
// account keeps the icon it had. True when an icon was stored.
bool DatabaseStoreIconFile(TKeyvaleSqlConnection& connection, int accountID,
                           const QString& iconFile);
