/*
 * Fetches a website's favicon into a private cache file, either directly or on a worker through
 * TKeyvaleFavIconFetch, and reads and writes the accounts' icon columns on a connection or through
 * a vault session. The download tries candidate URLs in order and keeps the first file that isIcon
 * accepts. The fetch object remembers a downloaded file that has not yet been delivered, so
 * stopping or starting again deletes it. Storing reads the file into the FavIcon column and
 * deletes the file.
 */
#include "KeyvaleFavIcons.h"

#include "KeyvaleVaultSession.h"
#include "fzrtFileUtils.h"
#include "fzrtInternetUtils.h"
#include "zrtHTTPDownloader.h"

#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <stdexcept>

QString KeyvaleIconTempFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/Brightfen Software/KeyVale/Icons/");
    // Returns an empty string when the folder cannot be made; KeyvaleDownloadFavIcon treats that
    // as no icon.
    return TzrtFiles::ForcePrivateDirectories(folder) ? folder : QString();
}

QString KeyvaleDownloadFavIcon(const QString& url,
                               const std::function<bool(const QString& path)>& isIcon,
                               int connectTimeoutMs, int timeoutMs, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    QStringList candidates;
    // The URL is lowercased and trimmed before candidates are built from it, including its path.
    BuildFavIconURLsList(url.toLower().trimmed(), candidates);
    if (candidates.isEmpty())
        return QString();
    const QString folder = KeyvaleIconTempFolder();
    if (folder.isEmpty())
        return QString();
    // A UUID gives each download its own name; every candidate overwrites the same file.
    const QString file =
        folder + QStringLiteral("icon-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    TzrtHTTPDownloader downloader;
    downloader.AllowRedirects = true;
    downloader.ConnectTimeoutMs = connectTimeoutMs;
    downloader.TimeoutMs = timeoutMs;
    downloader.CancelFlag = cancel;
    for (const QString& candidate : candidates) {
        if (cancelled())
            break;
        if (!downloader.GetURL(candidate, file))
            continue;
        // A null isIcon accepts any downloaded file. If cancellation arrives after a download, the
        // file is discarded, not returned.
        if (!cancelled() && (!isIcon || isIcon(file)))
            return file;
        // A rejected file is removed before the next candidate is tried.
        QFile::remove(file);
    }
    return QString();
}

TKeyvaleFavIconFetch::TKeyvaleFavIconFetch(QObject* owner) : QObject(owner) {}

TKeyvaleFavIconFetch::~TKeyvaleFavIconFetch()
{
    Stop();
}

void TKeyvaleFavIconFetch::Stop()
{
    // The worker is stopped first, and then any file it downloaded but never delivered is deleted.
    FWorker.Stop();
    if (!FUndelivered->isEmpty())
        TzrtFiles::DeleteFileWithoutError(*FUndelivered);
    FUndelivered->clear();
}

void TKeyvaleFavIconFetch::Start(const QString& url)
{
    // Starting a new fetch first stops the previous one and deletes its undelivered file.
    Stop();
    // Settings are captured by value when the fetch starts. The shared undelivered slot lets Stop
    // find a file the result handler never received.
    FWorker.Start<QString>(
        [url, isIcon = IsIcon, connect = ConnectTimeoutMs, timeout = TimeoutMs,
         undelivered = FUndelivered](const std::atomic<bool>& cancel) {
            *undelivered = KeyvaleDownloadFavIcon(url, isIcon, connect, timeout, &cancel);
            return *undelivered;
        },
        [this](const QString& file) {
            // Once it is delivered, the file belongs to the receiver, so Stop must no longer
            // delete it.
            FUndelivered->clear();
            Q_EMIT Finished(file);
        });
}

std::vector<TKeyvaleIconRow> DatabaseIconRows(TKeyvaleSqlConnection& connection)
{
    std::vector<TKeyvaleIconRow> rows;
    TKeyvaleSqlStatement statement(
        connection, QStringLiteral("SELECT AccountID, URL, length(FavIcon) FROM accounts "
                                   "ORDER BY AccountID"));
    while (statement.Step())
        rows.push_back(
            {static_cast<int>(statement.Int(0)), statement.Text(1), statement.Int(2) > 0});
    return rows;
}

bool DatabaseIconRow(TKeyvaleSqlConnection& connection, int accountID, TKeyvaleIconRow& row)
{
    TKeyvaleSqlStatement statement(
        connection,
        QStringLiteral("SELECT AccountID, URL, length(FavIcon) FROM accounts WHERE AccountID=?"));
    statement.BindInt(1, accountID);
    // Returns false when no account has the id, leaving row unchanged.
    if (!statement.Step())
        return false;
    row = {static_cast<int>(statement.Int(0)), statement.Text(1), statement.Int(2) > 0};
    return true;
}

namespace {

// Runs read on the session's open vault; throws when it has none at hand.
void ReadSessionVault(TKeyvaleVaultSession& session,
                      const std::function<void(TKeyvaleSqlConnection&)>& read)
{
    // ReadVault returning false means the session had no vault to run read on.
    if (!session.Vault().ReadVault(read))
        throw std::runtime_error("No vault is open.");
}

} // namespace

std::vector<TKeyvaleIconRow> DatabaseIconRows(TKeyvaleVaultSession& session)
{
    std::vector<TKeyvaleIconRow> rows;
    ReadSessionVault(session, [&rows](TKeyvaleSqlConnection& connection) {
        rows = DatabaseIconRows(connection);
    });
    return rows;
}

bool DatabaseIconRow(TKeyvaleVaultSession& session, int accountID, TKeyvaleIconRow& row)
{
    bool found = false;
    ReadSessionVault(session, [&](TKeyvaleSqlConnection& connection) {
        found = DatabaseIconRow(connection, accountID, row);
    });
    return found;
}

bool DatabaseWriteAccountIcon(TKeyvaleSqlConnection& connection, int accountID,
                              const QByteArray& icon)
{
    connection.Execute(
        QStringLiteral("UPDATE accounts SET FavIcon=?, FavIconPath=? WHERE AccountID=?"),
        {icon, QString(), static_cast<qint64>(accountID)});
    return connection.Changes() > 0;
}

bool DatabaseStoreIconFile(TKeyvaleSqlConnection& connection, int accountID,
                           const QString& iconFile)
{
    QByteArray bytes;
    {
        QFile file(iconFile);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    // The file is deleted whether or not it could be read. An empty or unreadable file returns
    // false without touching the vault.
    TzrtFiles::DeleteFileWithoutError(iconFile);
    return !bytes.isEmpty() && DatabaseWriteAccountIcon(connection, accountID, bytes);
}

bool DatabaseStoreIconFile(TKeyvaleVaultSession& session, int accountID, const QString& iconFile)
{
    // The write goes through the session's accounts, which hand over the connection to use.
    return session.Accounts().WriteAccountIcon(accountID, [&](TKeyvaleSqlConnection& vault) {
        return DatabaseStoreIconFile(vault, accountID, iconFile);
    });
}
