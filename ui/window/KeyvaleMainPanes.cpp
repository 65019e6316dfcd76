// The window around its tree, its grid pane and its account editor: what they ask of the window
// (the menus, the tree panel's width, the dialogs, the page shown, the status line) and the
// window's changes that reach both the tree and the grid.

#include "KeyValeSettings.h"
#include "KeyvaleGroup.h"
#include "dialogs/KeyvaleEmailSendForm.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "support/KeyvaleSiteIcons.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvaleStatusLine.h"
#include "window/KeyvaleMain.h"

#include <QBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>

// Connects the main window to its group tree, accounts grid pane and account editor. A tree
// selection change returns the window to the main page, and the chosen group's accounts load into
// the grid. Edit and delete requests from the grid go through RunCommand like any other command.
// The editor takes its source account from the grid and its group list from the tree's model. When
// the editor is left, the grid is re-enabled, and only a save also reselects, repaints and
// restarts the backup timer.
void TfrmKeyvaleMain::TreeSelectionChanging()
{
    FSession.Backup().UserInteractionReset();
    try {
        if (FDisplayMode != TKeyvaleDisplayMode::Main)
            SetDisplayMode(TKeyvaleDisplayMode::Main);
    } catch (const std::exception&) {
        // An exception from the page switch is logged and dropped so that the tree's selection
        // change still completes.
        LogIgnoredException(QStringLiteral("tvGroupsChange"));
    }
}

void TfrmKeyvaleMain::TreeItemSelected(int groupID)
{
    FGridPane->LoadAccountsForGroup(groupID, false);
}

void TfrmKeyvaleMain::TreeKeyActivity()
{
    FSession.Backup().UserInteractionReset();
}

void TfrmKeyvaleMain::pumAccountsPopup(const QPoint& position)
{
    SetMenuStatesAll();
    // Menu states are refreshed first; a menu left with no actions is not shown, and the click
    // position is mapped from the grid viewport to screen coordinates.
    if (!pumAccounts->actions().isEmpty())
        pumAccounts->popup(FGridPane->AccountsGrid()->viewport()->mapToGlobal(position));
}

void TfrmKeyvaleMain::GridEditRequested()
{
    RunCommand(TKeyvaleCommand::AccountEdit);
}

void TfrmKeyvaleMain::GridDeleteRequested()
{
    RunCommand(TKeyvaleCommand::AccountDelete);
}

void TfrmKeyvaleMain::SetGroupsPanelWidth(int width)
{
    FGroupsPanelWidth = width;
    SplitterGroups->setSizes(
        {FGroupsPanelWidth, std::max(SplitterGroups->width() - FGroupsPanelWidth, 1)});
}

void TfrmKeyvaleMain::ApplyPreferences(TKeyvaleViewMode previousViewMode)
{
    FGridPane->ApplyPreferences(previousViewMode);
    FTree->UpdateGroupCounts(false);
    SetMenuStatesAll();
}

void TfrmKeyvaleMain::SetupAccountEditor()
{
    auto* layout = new QVBoxLayout(layContentAccountEdit);
    layout->setContentsMargins(0, 0, 0, 0);
    FAccountEditor = new TKeyvaleAccountEditor(FSession, *this, layContentAccountEdit);
    layout->addWidget(FAccountEditor);
}

TKeyvaleAccount* TfrmKeyvaleMain::EditorSourceAccount()
{
    // The editor only works on exactly one account; with zero or several rows selected it gets
    // nullptr.
    return FGridPane->GetSelectedRowCount() == 1 ? FGridPane->GetSelectedAccount() : nullptr;
}

const QStandardItemModel& TfrmKeyvaleMain::EditorGroupsModel()
{
    return *FTree->Model();
}

void TfrmKeyvaleMain::EditorLeft(bool saved)
{
    SetDisplayMode(TKeyvaleDisplayMode::Main);
    SetMenuStatesAll();
    FGridPane->AccountsGrid()->setEnabled(true);
    if (!saved)
        return;
    FGridPane->DoAccountSelection();
    FGridPane->AccountsGrid()->viewport()->update();
    BackupResetTimer();
}

bool TfrmKeyvaleMain::EditorGeneratePassword(QString& password)
{
    return ShowGeneratePWDialog(this, password, false);
}

void TfrmKeyvaleMain::EditorSendEmail(const QString& address)
{
    ShowKeyValeEmailDialog(this, &FSession, address, QString());
}

void TfrmKeyvaleMain::EditorIconAfterSave(int accountID, const QString& address, bool fetch)
{
    // Any queued icon for the account is dropped, so a fetch starts from the newly saved address.
    FSiteIcons->IconQueue().Forget(accountID);
    if (fetch)
        FSiteIcons->RetrieveFavIconLater(accountID, address);
}

void TfrmKeyvaleMain::SetTimedMessage(const QString& text)
{
    FStatusLine->SetTimedMessage(text);
}
