#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <optional>

class TfrmKeyvaleMain;
class TKeyvaleFavIconFetch;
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
// still fits the open vault.
class TKeyvaleIconQueue : public QObject
{
    Q_OBJECT

public:
    explicit TKeyvaleIconQueue(TfrmKeyvaleMain& window);
    ~TKeyvaleIconQueue() override;

    // Queues a fetch for the account of the open vault; one not stored yet for the same
    // account is dropped.
    void Add(int accountID, const QString& url);
    // Drops the fetches for that account not stored yet.
    void Forget(int accountID);
    bool Idle() const { return !FCurrent && FWaiting.empty(); }

Q_SIGNALS:
    // The last fetch has been stored or dropped.
    void Drained();

private:
    void Next();
    void Arrived(const QString& iconFile);

    TfrmKeyvaleMain& FWindow;
    std::deque<TKeyvaleIconRequest> FWaiting;
    std::optional<TKeyvaleIconRequest> FCurrent;
    TKeyvaleFavIconFetch* FFetch = nullptr;
};
