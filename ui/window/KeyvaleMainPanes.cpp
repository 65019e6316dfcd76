// The window around its grid pane and its account editor: what they ask of the window (the
// menus, the tree's Trash item, the tree panel's width, the dialogs, the page shown) and the
// window's changes that reach both the tree and the grid.

#include "KeyValeSettings.h"
#include "KeyvaleGroup.h"
#include "dialogs/KeyvaleEmailSendForm.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"
#include "window/KeyvaleMainIcons.h"

#include <QBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>

void TfrmKeyvaleMain::ShowTrashEmptied()
{
    // Every view and every category leaves the Trash out, so nothing but the Trash changed:
    // its count is 0 and its grid empty, known without a pass over the vault (which took as
    // long as the delete itself on a large one). All Items shows the same rows as before and,
    // as after a reload, its first row.
    if (QStandardItem* trash = GetGroupTreeItem(kcTrash))
        SetBadgeCount(trash, 0);
    const int shown = FSession.SelectedGroupID();
    if (shown == kcTrash)
        FGridPane->GridClear();
    if (shown == kcTrash || shown == kcAllItems)
        FGridPane->SelectFirstGridRow();
}

void TfrmKeyvaleMain::SetRecycleBinCount(int count)
{
    Q_UNUSED(count); // the Trash item's caption never carries the count
    if (nodeRecycle != nullptr)
        nodeRecycle->setText(QStringLiteral("Trash"));
}

void TfrmKeyvaleMain::pumAccountsPopup(const QPoint& position)
{
    SetMenuStatesAll();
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
    UpdateGroupCounts(false);
    SetMenuStatesAll();
}

void TfrmKeyvaleMain::SetupAccountEditor()
{
    auto* layout = new QVBoxLayout(layContentAccountEdit);
    layout->setContentsMargins(0, 0, 0, 0);
    FAccountEditor =
        new TKeyvaleAccountEditor(FSession, *this, *timerCustomDelete, layContentAccountEdit);
    layout->addWidget(FAccountEditor);
}

TKeyvaleAccount* TfrmKeyvaleMain::EditorSourceAccount()
{
    return FGridPane->GetSelectedRowCount() == 1 ? FGridPane->GetSelectedAccount() : nullptr;
}

const QStandardItemModel& TfrmKeyvaleMain::EditorGroupsModel()
{
    return *FGroupsModel;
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
    IconQueue().Forget(accountID);
    if (fetch)
        RetrieveFavIconLater(accountID, address);
}
