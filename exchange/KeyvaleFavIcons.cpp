#include "KeyvaleFavIcons.h"

#include "KeyvaleVaultWrite.h"
#include "fzrtFileUtils.h"
#include "fzrtInternetUtils.h"
#include "zrtHTTPDownloader.h"

#include <QFile>
#include <QStandardPaths>
#include <QUuid>

QString KeyvaleIconTempFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/Brightfen Software/KeyVale/Icons/");
    return TzrtFiles::ForcePrivateDirectories(folder) ? folder : QString();
}

QString KeyvaleDownloadFavIcon(const QString& url,
                               const std::function<bool(const QString& path)>& isIcon,
                               int connectTimeoutMs, int timeoutMs, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    QStringList candidates;
    BuildFavIconURLsList(url.toLower().trimmed(), candidates);
    if (candidates.isEmpty())
        return QString();
    const QString folder = KeyvaleIconTempFolder();
    if (folder.isEmpty())
        return QString();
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
        if (!cancelled() && (!isIcon || isIcon(file)))
            return file;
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
    FWorker.Stop();
    if (!FUndelivered->isEmpty())
        TzrtFiles::DeleteFileWithoutError(*FUndelivered);
    FUndelivered->clear();
}

void TKeyvaleFavIconFetch::Start(const QString& url)
{
    Stop();
    FWorker.Start<QString>(
        [url, isIcon = IsIcon, connect = ConnectTimeoutMs, timeout = TimeoutMs,
         undelivered = FUndelivered](const std::atomic<bool>& cancel) {
            *undelivered = KeyvaleDownloadFavIcon(url, isIcon, connect, timeout, &cancel);
            return *undelivered;
        },
        [this](const QString& file) {
            FUndelivered->clear();
            Q_EMIT Finished(file);
        });
}

bool DatabaseStoreIconFile(TKeyvaleVaultSession& session, int accountID, const QString& iconFile)
{
    TKeyvaleVaultWrite write(session); // refused before the file is touched
    QByteArray bytes;
    {
        QFile file(iconFile);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    TzrtFiles::DeleteFileWithoutError(iconFile);
    if (bytes.isEmpty() || !write.StoreAccountIcon(accountID, bytes))
        return false;
    write.Commit();
    return true;
}
