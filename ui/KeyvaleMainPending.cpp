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

// --- menus and command states ---------------------------------------------------------------

void TfrmKeyvaleMain::MenuCreateMenus() {}

void TfrmKeyvaleMain::MenuLoadRecentMenuItems() {}

void TfrmKeyvaleMain::MenuLoadAssignToGroupsMenuItems() {}

void TfrmKeyvaleMain::SetMenuStatesAll() {}

void TfrmKeyvaleMain::MenuFileAction(int commandID)
{
    Q_UNUSED(commandID);
}

void TfrmKeyvaleMain::MenuAccountsAction(int commandID)
{
    Q_UNUSED(commandID);
}

// --- automatic backup -----------------------------------------------------------------------

void TfrmKeyvaleMain::BackupResetTimer() {}

// --- account editor and attachments ---------------------------------------------------------

void TfrmKeyvaleMain::PrepareAccountEditing() {}

void TfrmKeyvaleMain::DoAttachFile(const QString& fileName)
{
    Q_UNUSED(fileName);
}

bool TfrmKeyvaleMain::LeaveAccountEditor()
{
    if (FDisplayMode == TKeyvaleDisplayMode::AccountEdit)
        SetDisplayMode(TKeyvaleDisplayMode::Main);
    return true;
}

// --- multiple-password generator -------------------------------------------------------------

void ShowKeyvaleGeneratePWMultiDialog()
{
    NotImplementedYet();
}

// --- import wizard ----------------------------------------------------------------------------

bool ShowKeyvaleImportDialog(const QString& fileName, TKeyValeImportDialogType dialogType)
{
    Q_UNUSED(fileName);
    Q_UNUSED(dialogType);
    NotImplementedYet();
    return false;
}

// --- export and sharing -----------------------------------------------------------------------

void MenusDoExportDialog(TfrmKeyvaleMain& window, TjxmExportFormat format)
{
    Q_UNUSED(window);
    Q_UNUSED(format);
    NotImplementedYet();
}

void MenusDoExportSharedDialog(TfrmKeyvaleMain& window, bool fromCategoryMenu)
{
    Q_UNUSED(window);
    Q_UNUSED(fromCategoryMenu);
    NotImplementedYet();
}

// --- backup dialog and preferences -----------------------------------------------------------

void MenusDoBackupDialog(TfrmKeyvaleMain& window, TKeyvaleBackupDialogMode mode)
{
    Q_UNUSED(window);
    Q_UNUSED(mode);
    NotImplementedYet();
}

void MenuDoOptionsDialog(TfrmKeyvaleMain& window)
{
    Q_UNUSED(window);
    NotImplementedYet();
}

// --- tethering --------------------------------------------------------------------------------

void ShowKeyvaleTetherDialog()
{
    NotImplementedYet();
}
