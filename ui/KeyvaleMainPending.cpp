// Calls of the main window into parts that are built elsewhere: the menus and command states,
// the automatic backup, the account editor, web-site icons and the dialogs the menus open. Each
// body here is a stand-in that keeps the window working without that part; the part replaces it
// when it lands (and this file goes once it is empty).

#include "KeyvaleCommandDialogs.h"
#include "KeyvaleMain.h"
#include "KeyvaleUiServices.h"

namespace {

void NotImplementedYet()
{
    ShowMessage(QStringLiteral("Not Implemented Yet."));
}

} // namespace

// --- web-site icons -------------------------------------------------------------------------

QString TfrmKeyvaleMain::RetrieveFavIconIfNeeded(const QString& url, bool force)
{
    Q_UNUSED(url);
    Q_UNUSED(force);
    return QString();
}

// --- e-mail -----------------------------------------------------------------------------------

void ShowEmailSettingsDialog()
{
    NotImplementedYet();
}

bool ShowKeyValeEmailDialog(const QString& toAddress, const QString& attachmentFile)
{
    Q_UNUSED(toAddress);
    Q_UNUSED(attachmentFile);
    NotImplementedYet();
    return false;
}

// --- icon update ------------------------------------------------------------------------------

bool ShowWebsiteUpdateIconsDialog()
{
    NotImplementedYet();
    return false;
}
