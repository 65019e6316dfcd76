#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <optional>

class TfrmKeyvaleMain;
class TKeyvaleFavIconFetch;
class QTimer;
class TKeyvaleSqlConnection;

// Fetches the web-site icon of every account of the open vault that has a web address, when
// the settings ask for automatic icons, and stores each icon found as it arrives: what a new
// vault does for its sample accounts. A site that yields no icon changes nothing.
void KeyvaleFetchVaultIcons(TfrmKeyvaleMain& window);

// One account's icon to fetch, with the vault it is meant for.
struct TKeyvaleIconRequest
{
    int AccountID = 0;
    QString URL; // as stored in the account's row when the fetch was asked for
    const TKeyvaleSqlConnection* Vault = nullptr;
    QString VaultFile;
    bool Dropped = false; // the account's icon was set another way since
};

// The window's icon fetches after a save: one site after another on a worker thread, so the
// save returns at once and the window keeps painting. Each icon that arrives is handed to the
// window (TfrmKeyvaleMain::StoreArrivedIcon), which stores and shows it only when the request
// still fits the open vault. An icon that arrives while the session is busy or a transaction is
// open on the vault (an import's, which may last for minutes) waits, and is stored once the
// vault is idle: it must neither ride on that work's commit nor go with its rollback.
class TKeyvaleIconQueue : public QObject
{
    Q_OBJECT

public:
    explicit TKeyvaleIconQueue(TfrmKeyvaleMain& window);
    // Icons still waiting to be stored are deleted from the disk.
    ~TKeyvaleIconQueue() override;

    // Queues a fetch for the account of the open vault; one not stored yet for the same
    // account is dropped.
    void Add(int accountID, const QString& url);
    // Drops the fetches for that account not stored yet.
    void Forget(int accountID);
    bool Idle() const { return !FCurrent && FWaiting.empty() && FArrived.empty(); }

Q_SIGNALS:
    // The last fetch has been stored or dropped.
    void Drained();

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

    TfrmKeyvaleMain& FWindow;
    std::deque<TKeyvaleIconRequest> FWaiting;
    std::optional<TKeyvaleIconRequest> FCurrent;
    std::deque<TArrivedIcon> FArrived;
    TKeyvaleFavIconFetch* FFetch = nullptr;
    QTimer* FStoreRetry = nullptr;
};
