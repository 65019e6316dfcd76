// Calls of the main window into parts that are built elsewhere: the menus and command states,
// the automatic backup and the account editor. Each body here is a stand-in that keeps the
// window working without that part; the part replaces it when it lands (and this file goes
// once it is empty).

#include "KeyvaleMain.h"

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
