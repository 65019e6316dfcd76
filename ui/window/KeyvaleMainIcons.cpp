// The main window's download of web-site icons.

#include "window/KeyvaleMainIcons.h"

#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <exception>

void TfrmKeyvaleMain::ShowAccountIcons(const QList<int>& ids)
{
    // The icons are stored: what goes wrong in showing them is logged, not taken for a failed
    // write.
    try {
        for (const int id : ids) {
            const int shown = FGridPane->AccountsModel()->RowOfAccountID(id);
            if (shown >= 0)
                FGridPane->AccountsModel()->SetAccountIcon(
                    shown, FSession.AccountIcon(id).value_or(QByteArray()));
        }
        if (FDisplayMode == TKeyvaleDisplayMode::Main &&
            ids.contains(FGridPane->GetSelectedAccountID()))
            FGridPane->DoAccountSelection();
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("ShowAccountIcons"));
    }
}

void KeyvaleFetchVaultIcons(TfrmKeyvaleMain& window)
{
    window.SiteIcons().FetchVaultIcons();
}
