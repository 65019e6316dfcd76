// The category and account commands: add, edit and delete a category; delete, assign and
// duplicate the grid's accounts; empty the Trash; import; sort the grid; fetch the icons anew.

#include "commands/KeyvaleAccountCommands.h"

#include "KeyValeSettings.h"
#include "commands/KeyvaleCommandContext.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleGroupAddEditForm.h"
#include "dialogs/KeyvaleImportForm.h"
#include "dialogs/KeyvaleWebsiteIconsUpdateForm.h"
#include "support/KeyvaleGroupItemRoles.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleCategoryTree.h"
#include "views/KeyvaleGridPane.h"
#include "views/KeyvaleStatusLine.h"

#include <QProgressBar>
#include <QStandardItem>

#include <optional>

namespace {

// Counts the rows written on the progress bar while many accounts are written; the bar itself
// shows while the session writes them (it is busy). The bar is repainted at once instead of
// letting other events run: a command must not start while the rows of this one are half
// written.
class TSelectionProgress
{
public:
    TSelectionProgress(QProgressBar& bar, int count) : FBar(bar), FShown(count > 10)
    {
        if (!FShown)
            return;
        FBar.setRange(0, count);
        FBar.setValue(0);
        FBar.repaint();
    }

    void Step(int done)
    {
        if (!FShown)
            return;
        FBar.setValue(done);
        FBar.repaint();
    }

private:
    QProgressBar& FBar;
    bool FShown;
};

// The tree's item of the category that collects orphaned accounts, or any item that is no
// real category (views, checks, the Trash): these cannot be edited or deleted.
bool IsFixedTreeItem(const QStandardItem& item, const TKeyvaleVaultSession& session)
{
    const int id = item.data(GroupIdRole).toInt();
    return id < 2 || session.Categories().IsUnspecifiedGroup(id);
}

// Texts the program shows, used in more than one place.
const QString kCategoryWord = QStringLiteral("Category");

} // namespace

// --- category commands ---------------------------------------------------------------------

void DoGroupAddEdit(TKeyvaleCommandContext& context, TKeyvaleGroupAddEditMode mode)
{
    if (!context.DatabaseConnected())
        return;
    QString name;
    int groupID = -1;
    int parentID = -1;
    if (mode == TKeyvaleGroupAddEditMode::gmEdit) {
        const QStandardItem* item = context.Tree().SelectedTreeItem();
        if (item == nullptr)
            return;
        if (IsFixedTreeItem(*item, context.Session())) {
            ShowMessage(QStringLiteral("The \"") + item->text() + QStringLiteral("\" ") +
                        kCategoryWord + QStringLiteral(" can't be edited."));
            return;
        }
        name = item->text();
        groupID = item->data(GroupIdRole).toInt();
        parentID = item->parent() != nullptr ? item->parent()->data(GroupIdRole).toInt() : -1;
    }
    TKeyvaleVaultSession& session = context.Session();
    ShowGroupAddEditDialog(
        context.DialogParent(), mode, {name, groupID, parentID}, session, &session,
        KeyvaleAfterDialog(context, [&context, mode](std::optional<TKeyvaleGroupChoice> choice) {
            if (!choice)
                return;
            // The session writes the category and reads the categories again; the tree is
            // built from them with the counts the session holds as it hears of them.
            TKeyvaleVaultSession& vault = context.Session();
            int written = choice->GroupID;
            if (mode == TKeyvaleGroupAddEditMode::gmAdd)
                written = vault.Categories().AddGroup(choice->Name, choice->ParentID);
            else
                vault.Categories().EditGroup(written, choice->Name, choice->ParentID);
            // The focus belongs on the category just added or renamed, current and selected in
            // the tree, also when the command came from the menu bar: the user goes on with
            // what was just made, as after a click on it.
            context.Tree().SelectAndFocusGroup(written);
            context.BackupResetTimer();
        }));
}

void DoGroupDelete(TKeyvaleCommandContext& context)
{
    if (!context.DatabaseConnected())
        return;
    const QStandardItem* item = context.Tree().SelectedTreeItem();
    if (item == nullptr) {
        ShowMessage(QStringLiteral("Please select a Category to delete."));
        return;
    }
    if (IsFixedTreeItem(*item, context.Session())) {
        ShowMessage(QStringLiteral("The \"") + item->text() + QStringLiteral("\" ") +
                    kCategoryWord + QStringLiteral(" can't be deleted."));
        return;
    }
    if (MessageDlg(QStringLiteral("Do you wish to delete the Category \"%1\"?\n\nAny account "
                                  "entries assigned to this Category will be moved to the "
                                  "Category \"Unspecified\".")
                       .arg(item->text()),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
        return;

    // The tree, following the session, shows the category's parent (or All Items) instead.
    const int moved = context.Session().Categories().DeleteGroup(item->data(GroupIdRole).toInt());
    if (moved > 0) {
        // The note stays for half a second without holding up the window meanwhile.
        context.StatusLine().ShowStatusNote(
            moved == 1 ? QStringLiteral("1 Account moved to unspecfied!")
                       : QString::number(moved) + QStringLiteral(" Accounts moved to unspecfied!"));
    }
    context.BackupResetTimer();
}

// --- account commands ----------------------------------------------------------------------

void MenuDoAccountDelete(TKeyvaleCommandContext& context)
{
    if (!context.DatabaseConnected() || context.Grid().GetSelectedRowCount() == 0)
        return;
    bool toTrash = false;
    bool go = true;
    if (context.SelectedGroupID() != kcTrash && EnsureKeyValeAppSettings().DeleteToBin)
        toTrash = true;
    else
        go = MessageDlg(QStringLiteral("Do you wish to permanently delete the selected accounts?"),
                        TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                        TModalResult::mrNo) == TModalResult::mrYes; // no undo: Return keeps them
    // The grid and the counts follow the session's AccountsUpdated.
    if (go)
        DeleteSelectedAccounts(context, toTrash);
    context.BackupResetTimer();
}

void MenuDoEmptyRecycleBin(TKeyvaleCommandContext& context)
{
    if (!context.DatabaseConnected())
        return;
    if (MessageDlg(QStringLiteral("Do you wish to empty the Trash?\n\nAll accounts in the Trash "
                                  "will be permanently deleted."),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                   TModalResult::mrNo) != TModalResult::mrYes)
        return;
    // The grid and the counts follow the session's AccountsUpdated; the backup timer is left as
    // it is.
    EmptyTrashWithoutAsking(context);
}

void AssignToGroupMenuItemClick(TKeyvaleCommandContext& context, int groupID)
{
    context.RunCommand(TKeyvaleCommand::AccountAssign, {QString(), groupID});
}

void AssignSelectedAccountsToGroup(TKeyvaleCommandContext& context, int groupID)
{
    AssignAccountsWithProgress(context, context.Grid().GetSelectedAccounts(), groupID);
}

void AssignAccountsWithProgress(TKeyvaleCommandContext& context,
                                const std::vector<TKeyvaleAccount*>& accounts, int groupID)
{
    // A failure writes nothing and leaves the accounts as they were: the grid has nothing to
    // follow, and the failure reaches the user through the command's caller.
    TSelectionProgress progress(*context.StatusLine().ProgressBar(),
                                static_cast<int>(accounts.size()));
    context.Session().Accounts().AssignAccountsToGroup(
        accounts, groupID, [&progress](int done) { progress.Step(done); });
}

void DeleteSelectedAccounts(TKeyvaleCommandContext& context, bool deleteToRecycleBin)
{
    DeleteAccountsWithProgress(context, context.Grid().GetSelectedAccounts(), deleteToRecycleBin);
}

void DeleteAccountsWithProgress(TKeyvaleCommandContext& context,
                                const std::vector<TKeyvaleAccount*>& accounts,
                                bool deleteToRecycleBin)
{
    // As AssignAccountsWithProgress: a failure leaves the rows, and the grid, as they were.
    TSelectionProgress progress(*context.StatusLine().ProgressBar(),
                                static_cast<int>(accounts.size()));
    context.Session().Accounts().DeleteAccounts(accounts, deleteToRecycleBin,
                                                [&progress](int done) { progress.Step(done); });
}

int EmptyTrashWithoutAsking(TKeyvaleCommandContext& context)
{
    return context.Session().Accounts().EmptyTrash();
}

void DuplicateSelectedAccount(TKeyvaleCommandContext& context)
{
    const TKeyvaleAccount* source = context.Grid().GetSelectedAccount();
    if (source == nullptr)
        return;
    // The copy takes its place in the grid, selected with its details shown, and the counts
    // move, on the session's AccountsUpdated.
    context.Session().Accounts().DuplicateAccount(*source);
}

// --- import, sort --------------------------------------------------------------------------

TKeyvaleImportTarget KeyvaleImportTargetOf(TKeyvaleCommandContext& context)
{
    TKeyvaleImportTarget target;
    target.Session = &context.Session();
    return target;
}

void RunImport(TKeyvaleCommandContext& context, TKeyValeImportDialogType type)
{
    // The tree, the grid and the counts follow the session's AccountsUpdated.
    ShowKeyvaleImportDialog(
        context.DialogParent(), KeyvaleImportTargetOf(context), QString(), type, &context.Session(),
        KeyvaleAfterDialog(context, [&context](bool) { context.BackupResetTimer(); }));
}

void SortAccounts(TKeyvaleCommandContext& context, bool ascending)
{
    context.Grid().SetSortDirection(ascending);
}

// --- web-site icons ------------------------------------------------------------------------

void ShowWebsiteUpdateIconsDialog(TKeyvaleCommandContext& context,
                                  std::function<void(bool completed)> done)
{
    std::vector<int> selected;
    for (const TKeyvaleAccount* account : context.Grid().GetSelectedAccounts()) {
        if (account != nullptr)
            selected.push_back(account->AccountID);
    }
    // Each icon written was shown in the grid and the details through the session's
    // AccountsUpdated; the selection stays as after any other edit.
    ShowWebsiteUpdateIconsDialog(context.DialogParent(), context.Session(), std::move(selected),
                                 &context.Session(),
                                 KeyvaleAfterDialog(context, [&context, done](bool completed) {
                                     if (completed)
                                         context.BackupResetTimer();
                                     if (done)
                                         done(completed);
                                 }));
}
