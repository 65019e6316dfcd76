// The main window's download of web-site icons.

#include "window/KeyvaleMainIcons.h"

#include "window/KeyvaleMain.h"

void KeyvaleFetchVaultIcons(TfrmKeyvaleMain& window)
{
    window.SiteIcons().FetchVaultIcons();
}
