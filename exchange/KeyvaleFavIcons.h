#pragma once

#include "KeyvaleWorker.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class TKeyvaleVaultSession;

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
// it. Nothing is left behind on failure. It blocks until the candidates are done and runs no
// event loop; a set cancel flag ends it early with an empty text.
QString KeyvaleDownloadFavIcon(const QString& url,
                               const std::function<bool(const QString& path)>& isIcon,
                               int connectTimeoutMs = 5000, int timeoutMs = 15000,
                               const std::atomic<bool>* cancel = nullptr);

// The same download off the caller's thread: Start returns at once and Finished follows on
// the object's thread with the file (empty when no icon was found or the fetch was
// cancelled), which the receiver owns and deletes. IsIcon runs on the worker thread. A new
// Start, Stop and the destructor drop a fetch under way (its file is deleted, Finished does
// not come); they wait for its thread, which ends within about a second of the request.
class TKeyvaleFavIconFetch : public QObject
{
    Q_OBJECT

public:
    explicit TKeyvaleFavIconFetch(QObject* owner = nullptr);
    ~TKeyvaleFavIconFetch() override;

    std::function<bool(const QString& path)> IsIcon;
    int ConnectTimeoutMs = 5000;
    int TimeoutMs = 15000;

    void Start(const QString& url);
    bool Busy() const { return FWorker.Running(); }
    void Stop();

Q_SIGNALS:
    void Finished(const QString& iconFile);

private:
    // The file of a fetch whose outcome was not delivered yet; the worker writes it before it
    // hands the outcome over, Stop reads it after the thread has ended.
    std::shared_ptr<QString> FUndelivered = std::make_shared<QString>();
    TKeyvaleWorker FWorker{this};
};

// Stores a downloaded icon file as the account's web-site icon in the session's open vault, through
// one TKeyvaleVaultWrite (busy meanwhile, refused on a read-only vault; AccountsUpdated (Icons)
// tells the views once it is stored), and deletes the file. Nothing else of the row changes, the
// modification date included. A file that is missing, empty or unreadable stores nothing, so
// the account keeps the icon it had. True when an icon was stored.
bool DatabaseStoreIconFile(TKeyvaleVaultSession& session, int accountID, const QString& iconFile);
