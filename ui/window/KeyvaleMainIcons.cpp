// The main window's download of web-site icons.

#include "window/KeyvaleMainIcons.h"

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleFavIcons.h"
#include "fzrtFileUtils.h"
#include "support/fzrtUIUtils.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <QTimer>

#include <exception>

QString TfrmKeyvaleMain::RetrieveFavIconIfNeeded(const QString& url, bool force)
{
    if (!force && !EnsureKeyValeAppSettings().AutoRetrieveFavIcons)
        return QString();
    return KeyvaleDownloadFavIcon(url, &KeyvaleFileHoldsImage);
}

TKeyvaleIconQueue& TfrmKeyvaleMain::IconQueue()
{
    if (FIconQueue == nullptr)
        FIconQueue = new TKeyvaleIconQueue(*this);
    return *FIconQueue;
}

void TfrmKeyvaleMain::RetrieveFavIconLater(int accountID, const QString& url)
{
    IconQueue().Add(accountID, url);
}

bool TfrmKeyvaleMain::StoreArrivedIcon(const TKeyvaleIconRequest& request, const QString& iconFile)
{
    // Only into the row it was fetched for: the same vault still open, the account still
    // there with the same web address.
    TKeyvaleSqlConnection* connection = DatabaseConnection();
    TKeyvaleIconRow row;
    bool fits = false;
    try {
        fits = !request.Dropped && connection != nullptr && connection == request.Vault &&
               DatabaseFileName() == request.VaultFile &&
               DatabaseIconRow(*connection, request.AccountID, row) && row.URL == request.URL;
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("StoreArrivedIcon"));
    }
    if (!fits) {
        TzrtFiles::DeleteFileWithoutError(iconFile);
        return false;
    }
    try {
        if (!DatabaseStoreIconFile(*connection, request.AccountID, iconFile))
            return false;
        const std::optional<QByteArray> icon =
            DatabaseReadAccountIcon(*connection, request.AccountID);
        const int shown = FAccountsModel->RowOfAccountID(request.AccountID);
        if (shown >= 0)
            FAccountsModel->SetAccountIcon(shown, icon.value_or(QByteArray()));
        if (FDisplayMode == TKeyvaleDisplayMode::Main &&
            GetSelectedAccountID() == request.AccountID)
            DoAccountSelection();
        return true;
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("StoreArrivedIcon"));
        return false;
    }
}

void KeyvaleFetchVaultIcons(TfrmKeyvaleMain& window)
{
    TKeyvaleSqlConnection* connection = window.DatabaseConnection();
    if (connection == nullptr || !EnsureKeyValeAppSettings().AutoRetrieveFavIcons)
        return;
    for (const TKeyvaleIconRow& row : DatabaseIconRows(*connection)) {
        if (!row.URL.isEmpty())
            window.RetrieveFavIconLater(row.AccountID, row.URL);
    }
}

TKeyvaleIconQueue::TKeyvaleIconQueue(TfrmKeyvaleMain& window)
    : QObject(&window), FWindow(window), FFetch(new TKeyvaleFavIconFetch(this))
{
    FFetch->IsIcon = &KeyvaleFileHoldsImage;
    connect(FFetch, &TKeyvaleFavIconFetch::Finished, this, &TKeyvaleIconQueue::Arrived);
}

TKeyvaleIconQueue::~TKeyvaleIconQueue()
{
    FFetch->Stop();
}

void TKeyvaleIconQueue::Add(int accountID, const QString& url)
{
    Forget(accountID);
    TKeyvaleIconRequest request;
    request.AccountID = accountID;
    request.URL = url;
    request.Vault = FWindow.DatabaseConnection();
    request.VaultFile = FWindow.DatabaseFileName();
    FWaiting.push_back(request);
    if (!FCurrent)
        Next();
}

void TKeyvaleIconQueue::Forget(int accountID)
{
    std::erase_if(FWaiting, [accountID](const TKeyvaleIconRequest& request) {
        return request.AccountID == accountID;
    });
    // The fetch under way ends by itself; what it brings is thrown away.
    if (FCurrent && FCurrent->AccountID == accountID)
        FCurrent->Dropped = true;
}

void TKeyvaleIconQueue::Next()
{
    if (FWaiting.empty()) {
        Q_EMIT Drained();
        return;
    }
    FCurrent = FWaiting.front();
    FWaiting.pop_front();
    FFetch->Start(FCurrent->URL);
}

void TKeyvaleIconQueue::Arrived(const QString& iconFile)
{
    const TKeyvaleIconRequest request = *FCurrent;
    FCurrent.reset();
    if (!iconFile.isEmpty())
        FWindow.StoreArrivedIcon(request, iconFile);
    Next();
}
