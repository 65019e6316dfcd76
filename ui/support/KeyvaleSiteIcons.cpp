// The download and storing of web-site icons.

#include "support/KeyvaleSiteIcons.h"

#include "KeyValeSettings.h"
#include "KeyvaleFavIcons.h"
#include "KeyvaleVaultSession.h"
#include "fzrtFileUtils.h"
#include "support/fzrtUIUtils.h"

#include <QTimer>

#include <exception>
#include <optional>

TKeyvaleSiteIcons::TKeyvaleSiteIcons(TKeyvaleVaultSession& session, QObject* parent)
    : QObject(parent), FSession(session)
{}

// Without force, the settings' AutoRetrieveFavIcons gate the download; with force it always runs.
// The call blocks the calling thread, and KeyvaleFileHoldsImage is handed to it, as the queue's
// constructor hands it to FFetch->IsIcon.
QString TKeyvaleSiteIcons::RetrieveFavIconIfNeeded(const QString& url, bool force)
{
    if (!force && !EnsureKeyValeAppSettings().AutoRetrieveFavIcons)
        return QString();
    return KeyvaleDownloadFavIcon(url, &KeyvaleFileHoldsImage);
}

// The queue is made on first use with this object as its QObject parent, since its constructor
// passes &icons, so it is deleted with this object and never here.
TKeyvaleIconQueue& TKeyvaleSiteIcons::IconQueue()
{
    if (FIconQueue == nullptr)
        FIconQueue = new TKeyvaleIconQueue(*this);
    return *FIconQueue;
}

void TKeyvaleSiteIcons::RetrieveFavIconLater(int accountID, const QString& url)
{
    IconQueue().Add(accountID, url);
}

// Queues nothing when no vault is connected, when the session's work runs in the background or
// when automatic icons are off. Rows with an empty URL are skipped; every other row goes through
// the same queue a save uses.
void TKeyvaleSiteIcons::FetchVaultIcons()
{
    if (!FSession.Vault().Connected() || FSession.Work().InBackground() ||
        !EnsureKeyValeAppSettings().AutoRetrieveFavIcons)
        return;
    for (const TKeyvaleIconRow& row : FSession.Reads().IconRows()) {
        if (!row.URL.isEmpty())
            RetrieveFavIconLater(row.AccountID, row.URL);
    }
}

// Vault and VaultFile stay 0 and empty when no vault is connected or the work runs in the
// background. StoreArrivedIcon refuses any request with Vault 0, so such a fetch is still
// downloaded, but its file is deleted on arrival.
TKeyvaleIconRequest TKeyvaleSiteIcons::Request(int accountID, const QString& url) const
{
    TKeyvaleIconRequest request;
    request.AccountID = accountID;
    request.URL = url;
    if (FSession.Vault().Connected() && !FSession.Work().InBackground()) {
        request.Vault = FSession.Vault().VaultGeneration();
        request.VaultFile = FSession.Vault().FileName();
    }
    return request;
}

bool TKeyvaleSiteIcons::StoreArrivedIcon(const TKeyvaleIconRequest& request,
                                         const QString& iconFile)
{
    // Only into the row it was fetched for: the same vault still open, the account still
    // there with the same web address.
    bool fits = false;
    try {
        if (!request.Dropped && request.Vault != 0 && FSession.Vault().Connected() &&
            !FSession.Work().InBackground() &&
            FSession.Vault().VaultGeneration() == request.Vault &&
            FSession.Vault().FileName() == request.VaultFile) {
            // The row is read afresh, so an account deleted since the request, or one whose URL
            // was edited, gives no match. An exception during the check leaves fits false, and the
            // file is then deleted as for any mismatch.
            const std::optional<TKeyvaleIconRow> row = FSession.Reads().IconRow(request.AccountID);
            fits = row && row->URL == request.URL;
        }
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("StoreArrivedIcon"));
    }
    // On a mismatch the downloaded file is removed here, so callers need not clean it up. When the
    // request fits, the file goes to DatabaseStoreIconFile and is not deleted here.
    if (!fits) {
        TzrtFiles::DeleteFileWithoutError(iconFile);
        return false;
    }
    try {
        // The grid and the details follow the session's AccountsUpdated (Icons).
        if (!DatabaseStoreIconFile(FSession, request.AccountID, iconFile))
            return false;
        FSession.Backup().BackupResetTimer(); // the vault changed, as after a save
        return true;
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("StoreArrivedIcon"));
        return false;
    }
}

namespace {

// How often icons that wait for the vault to be idle look again: an import's transaction ends
// without a signal.
constexpr int kIconStoreRetryMs = 250;

} // namespace

// FFetch and FStoreRetry are QObject children of the queue and go with it. The retry timer is
// single-shot; its timeout calls Next only while icons wait, and Next either stores them or arms
// the timer again.
TKeyvaleIconQueue::TKeyvaleIconQueue(TKeyvaleSiteIcons& icons)
    : QObject(&icons), FIcons(icons), FFetch(new TKeyvaleFavIconFetch(this)),
      FStoreRetry(new QTimer(this))
{
    FFetch->IsIcon = &KeyvaleFileHoldsImage;
    connect(FFetch, &TKeyvaleFavIconFetch::Finished, this, &TKeyvaleIconQueue::Arrived);
    FStoreRetry->setObjectName(QStringLiteral("timerIconStore"));
    FStoreRetry->setSingleShot(true);
    FStoreRetry->setInterval(kIconStoreRetryMs);
    const auto storeWaiting = [this] {
        if (!FArrived.empty())
            Next();
    };
    connect(FStoreRetry, &QTimer::timeout, this, storeWaiting);
    // Once the work that kept the session busy has returned, not in the middle of it.
    connect(&icons.Session().Work(), &TKeyvaleVaultWork::BusyChanged, this,
            [this, storeWaiting](bool busy) {
                if (!busy && !FArrived.empty())
                    QTimer::singleShot(0, this, storeWaiting);
            });
}

// Icons that arrived but were never stored are removed from disk, since no other place holds their
// paths.
TKeyvaleIconQueue::~TKeyvaleIconQueue()
{
    FFetch->Stop();
    for (const TArrivedIcon& icon : FArrived)
        TzrtFiles::DeleteFileWithoutError(icon.File);
}

// Calling Forget first keeps at most one pending request per account: a second Add for account 7
// replaces the first. A fetch starts here only when none is running; otherwise Arrived reaches
// Next later.
void TKeyvaleIconQueue::Add(int accountID, const QString& url)
{
    Forget(accountID);
    FWaiting.push_back(FIcons.Request(accountID, url));
    if (!FCurrent)
        Next();
}

void TKeyvaleIconQueue::Forget(int accountID)
{
    std::erase_if(FWaiting, [accountID](const TKeyvaleIconRequest& request) {
        return request.AccountID == accountID;
    });
    std::erase_if(FArrived, [accountID](const TArrivedIcon& icon) {
        if (icon.Request.AccountID != accountID)
            return false;
        TzrtFiles::DeleteFileWithoutError(icon.File);
        return true;
    });
    // The fetch under way ends by itself; what it brings is thrown away.
    if (FCurrent && FCurrent->AccountID == accountID)
        FCurrent->Dropped = true;
}

// Arrived icons are stored before a new download begins. While FCurrent is set a fetch is running,
// so only one fetch runs at a time.
void TKeyvaleIconQueue::Next()
{
    StoreArrived();
    if (FCurrent)
        return; // Arrived comes back here
    if (!FWaiting.empty()) {
        FCurrent = FWaiting.front();
        FWaiting.pop_front();
        FFetch->Start(FCurrent->URL);
    }
}

// An empty path means the site yielded no icon, and the request simply ends. FCurrent is cleared
// before Next so that Next can start the following fetch.
void TKeyvaleIconQueue::Arrived(const QString& iconFile)
{
    const TKeyvaleIconRequest request = *FCurrent;
    FCurrent.reset();
    if (!iconFile.isEmpty())
        FArrived.push_back({request, iconFile});
    Next();
}

// Icons are stored oldest first. When the vault is not idle, the loop stops with the rest still
// queued and the retry timer armed. An icon leaves the queue whether it was stored or refused,
// because StoreArrivedIcon's result is not read. The timer stops once the queue is empty.
void TKeyvaleIconQueue::StoreArrived()
{
    while (!FArrived.empty()) {
        if (!VaultIdle()) {
            if (!FStoreRetry->isActive())
                FStoreRetry->start();
            return;
        }
        const TArrivedIcon icon = FArrived.front();
        FArrived.pop_front();
        FIcons.StoreArrivedIcon(icon.Request, icon.File);
    }
    FStoreRetry->stop();
}

bool TKeyvaleIconQueue::VaultIdle() const
{
    const TKeyvaleVaultSession& session = FIcons.Session();
    return !session.Work().Busy() && !session.Vault().InTransaction();
}
