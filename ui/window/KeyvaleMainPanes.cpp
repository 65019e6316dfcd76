// The window around its grid pane: what the pane asks of the window (the menus, the tree's
// Trash item, the tree panel's width) and the window's changes that reach both the tree and
// the grid.

#include "KeyValeSettings.h"
#include "KeyvaleGroup.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <QMenu>
#include <QSplitter>
#include <QStandardItem>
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
