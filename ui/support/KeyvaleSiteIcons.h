#pragma once

// The web-site icons of the open vault's accounts, fetched after a save (or for a new vault's
// sample accounts) off the UI thread, and stored in the account's row through the session as
// each arrives, when the request still fits the open vault. The views show a stored icon on
// the session's signal.

#include <QObject>
#include <QString>

#include <deque>
#include <optional>

class QTimer;
class TKeyvaleFavIconFetch;
class TKeyvaleIconQueue;
class TKeyvaleVaultSession;

// One account's icon to fetch, with the vault it is meant for.
struct TKeyvaleIconRequest
{
    int AccountID = 0;
    QString URL; // as stored in the account's row when the fetch was asked for
    // The session's VaultGeneration when the fetch was asked for; 0 when no vault was open.
    quint64 Vault = 0;
    QString VaultFile;
    bool Dropped = false; // the account's icon was set another way since
};

class TKeyvaleSiteIcons : public QObject
{
    Q_OBJECT

public:
    TKeyvaleSiteIcons(TKeyvaleVaultSession& session, QObject* parent);

    TKeyvaleVaultSession& Session() const { return FSession; }
    // The path of a downloaded icon file for the address (the caller owns and deletes it), or
    // empty; without force only when the settings ask for automatic icons. It blocks until the
    // downloads are over (no event loop runs), so the window's own fetches go through
    // RetrieveFavIconLater or a TKeyvaleFavIconFetch.
    QString RetrieveFavIconIfNeeded(const QString& url, bool force);
    // The icon of a saved account's site, fetched off the UI thread: it is stored in the
    // account's row when it arrives (StoreArrivedIcon).
    void RetrieveFavIconLater(int accountID, const QString& url);
    // The icon of every account of the open vault that has a web address, when the settings
    // ask for automatic icons: what a new vault does for its sample accounts. A site that
    // yields no icon changes nothing.
    void FetchVaultIcons();
    TKeyvaleIconQueue& IconQueue();
    // The request as it stands now for that account of the open vault.
    TKeyvaleIconRequest Request(int accountID, const QString& url) const;
    // Stores an icon that arrived, only when the request still fits: the same vault open, the
    // account there with the same address, its icon not set another way since. Otherwise the
    // file is deleted. True when stored.
    bool StoreArrivedIcon(const TKeyvaleIconRequest& request, const QString& iconFile);

private:
    TKeyvaleVaultSession& FSession;
    TKeyvaleIconQueue* FIconQueue = nullptr; // made on first use
};

// The fetches after a save: one site after another on a worker thread, so the save returns at
// once and the window keeps painting. Each icon that arrives is handed to StoreArrivedIcon. An
// icon that arrives while the session is busy or a transaction is open on the vault (an
// import's, which may last for minutes) waits, and is stored once the vault is idle: it must
// neither ride on that work's commit nor go with its rollback.
class TKeyvaleIconQueue : public QObject
{
    Q_OBJECT

public:
    explicit TKeyvaleIconQueue(TKeyvaleSiteIcons& icons);
    // Icons still waiting to be stored are deleted from the disk.
    ~TKeyvaleIconQueue() override;

    // Queues a fetch for the account of the open vault; one not stored yet for the same
    // account is dropped.
    void Add(int accountID, const QString& url);
    // Drops the fetches for that account not stored yet.
    void Forget(int accountID);
    bool Idle() const { return !FCurrent && FWaiting.empty() && FArrived.empty(); }

private:
    // An icon that arrived, waiting for the vault to be idle.
    struct TArrivedIcon
    {
        TKeyvaleIconRequest Request;
        QString File;
    };

    // Stores what arrived when the vault is idle, then starts the next fetch.
    void Next();
    void Arrived(const QString& iconFile);
    // Stores the icons that arrived, as long as the vault is idle; otherwise looks again later.
    void StoreArrived();
    // Neither busy nor inside a transaction (no vault open counts as idle: the icons are
    // dropped then).
    bool VaultIdle() const;

    TKeyvaleSiteIcons& FIcons;
    std::deque<TKeyvaleIconRequest> FWaiting;
    std::optional<TKeyvaleIconRequest> FCurrent;
    std::deque<TArrivedIcon> FArrived;
    TKeyvaleFavIconFetch* FFetch = nullptr;
    QTimer* FStoreRetry = nullptr;
};
